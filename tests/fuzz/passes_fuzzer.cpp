// libFuzzer target: the converter must give what the literal passes give, on any bytes,
// with its own buffers and with tiny ones.
// An input whose first byte is odd is taken as it stands; otherwise its bytes steer the
// generator of files made of the converter's literals, which reaches deep layouts sooner.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/generated_file.h"
#include "model/literal_passes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string file;
  if (size > 0 && (data[0] & 1) != 0) {
    file.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  } else {
    ByteChoices choices(data, size);
    file = GeneratedFile(choices);
  }
  Outcome expected = LiteralPasses(file);
  // The tool's buffers, then buffers of a few bytes, so that every border between pieces
  // falls somewhere else from one input to the next.
  const std::size_t input_buffer = 1 + size % 29;
  const std::size_t output_buffer = 1 + size % 7;
  for (std::size_t input : {std::size_t{0}, input_buffer}) {
    Outcome actual = ToolPasses(file, input, input == 0 ? 0 : output_buffer);
    if (!(actual == expected)) {
      std::fprintf(stderr,
                   "file:    \"%s\"\nbuffers: %zu/%zu\ntool:    \"%s%s\"\nliteral: \"%s%s\"\n",
                   Escaped(file).c_str(), input, input == 0 ? 0 : output_buffer,
                   Escaped(actual.error).c_str(), Escaped(actual.text).c_str(),
                   Escaped(expected.error).c_str(), Escaped(expected.text).c_str());
      std::abort();
    }
  }
  return 0;
}
