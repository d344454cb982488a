// The tool's side of the comparison, kept apart from the literal passes so that the
// model includes nothing of the converter.
#include <string>

#include "convert/kernels.h"
#include "convert/passes.h"
#include "model/literal_passes.h"
#include "model/tested_kernels.h"
#include "runtime/errors.h"

namespace {

class StringSink : public ByteSink {
 public:
  void Put(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

// On `kernel`, or on the tool's choice where it is null.
Outcome Run(KernelStream kernel, std::string_view file, std::size_t input_buffer,
            std::size_t output_buffer) {
  StreamSizes sizes = kStreamSizes;
  if (input_buffer != 0) sizes.input = input_buffer;
  if (output_buffer != 0) sizes.output = output_buffer;
  StringSink sink;
  try {
    if (kernel == nullptr) {
      ConvertText(file.data(), file.size(), sink, sizes);
    } else {
      ConvertTextOn(kernel, file.data(), file.size(), sink, sizes);
    }
  } catch (const Exception& error) {
    return Outcome{std::string(error.ClassName()) + ": " + error.Message(), ""};
  }
  return Outcome{"", sink.text};
}

}  // namespace

Outcome ToolPasses(std::string_view file, std::size_t input_buffer, std::size_t output_buffer) {
  return Run(nullptr, file, input_buffer, output_buffer);
}

Outcome ToolPassesOn(const TestedKernel& kernel, std::string_view file, std::size_t input_buffer,
                     std::size_t output_buffer) {
  return Run(kernel.stream, file, input_buffer, output_buffer);
}
