// The tool's side of the comparison, kept apart from the literal passes so that the
// model includes nothing of the converter.
#include <string>

#include "convert/passes.h"
#include "model/literal_passes.h"
#include "runtime/errors.h"

namespace {

class StringSink : public ByteSink {
 public:
  void Put(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

}  // namespace

Outcome ToolPasses(std::string_view file) {
  std::string block(file);
  StringSink sink;
  try {
    ConvertText(&block[0], block.size(), sink);
  } catch (const Exception& error) {
    return Outcome{std::string(error.ClassName()) + ": " + error.Message(), ""};
  }
  return Outcome{"", sink.text};
}
