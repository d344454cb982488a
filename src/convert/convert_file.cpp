#include "convert/convert_file.h"

#include <algorithm>
#include <optional>

#include "convert/output_name.h"
#include "convert/passes.h"
#include "runtime/file_io.h"
#include "runtime/input_file.h"

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(InputFile& file) : file_(file) {}
  std::size_t Read(char* into, std::size_t capacity) override { return file_.Read(into, capacity); }
  void ReadAgainFrom(std::uint64_t offset) override { file_.ReadFrom(offset); }

 private:
  InputFile& file_;
};

class FileSink : public ByteSink {
 public:
  explicit FileSink(ReplacementFile& file) : file_(file) {}
  void Put(const char* data, std::size_t size) override { file_.Write(data, size); }

 private:
  ReplacementFile& file_;
};

// A small file needs no more buffer than it has bytes: the read that finds its end then
// goes into the same buffer.
StreamSizes SizesFor(std::uint64_t input_size) {
  StreamSizes sizes = kStreamSizes;
  if (input_size < sizes.input) sizes.input = static_cast<std::size_t>(input_size) + 1;
  if (input_size < sizes.output) sizes.output = static_cast<std::size_t>(input_size) + 1;
  return sizes;
}

}  // namespace

void ConvertFile(const std::string& name) {
  const std::string output_name = OutputName(name);
  ReplacementFile output(output_name);
  {
    // The input is closed before the output takes its place, which may be the input's.
    InputFile input(name);
    FileSource source(input);
    FileSink sink(output);
    ConvertStream(source, sink, SizesFor(input.size()));
  }
  output.Commit();
}
