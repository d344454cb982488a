#include "convert/convert_file.h"

#include "convert/output_name.h"
#include "convert/passes.h"
#include "runtime/file_io.h"

namespace {

class FileSink : public ByteSink {
 public:
  explicit FileSink(ReplacementFile& file) : file_(file) {}
  void Put(const char* data, std::size_t size) override { file_.Write(data, size); }

 private:
  ReplacementFile& file_;
};

}  // namespace

void ConvertFile(const std::string& name) {
  const std::string output_name = OutputName(name);
  FileBytes input = LoadFile(name);
  ReplacementFile output(output_name);
  FileSink sink(output);
  ConvertText(input.data.get(), input.size, sink);
  output.Commit();
}
