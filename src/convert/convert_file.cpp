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

// A small file needs no buffer of the full size. But the size at the open is only what
// the system said then: the file may be larger by the time it is read, so no buffer is
// made smaller than kLeastBuffer (or the full size where that is less).
constexpr std::size_t kLeastBuffer = 64 * 1024;

std::size_t BufferFor(std::uint64_t input_size, std::size_t full) {
  if (input_size >= full) return full;
  // One byte beyond the file: the read that finds its end goes into the same buffer.
  return std::max(static_cast<std::size_t>(input_size) + 1, std::min(full, kLeastBuffer));
}

StreamSizes SizesFor(std::uint64_t input_size) {
  return {BufferFor(input_size, kStreamSizes.input), BufferFor(input_size, kStreamSizes.output)};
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
