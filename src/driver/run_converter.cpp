#include "driver/run_converter.h"

#include <string>
#include <vector>

#include "convert/convert_file.h"
#include "platform/platform.h"
#include "runtime/command_line.h"
#include "runtime/console.h"
#include "runtime/io_error.h"
#include "runtime/texts.h"

namespace {

std::string FileMessage(const std::string& file_name, std::string_view suffix) {
  std::string message(texts::kFilePrefix);
  message.append(platform::EchoName(file_name)).append(suffix);
  return message;
}

}  // namespace

void RunConverter(bool& without_arguments) {
  const std::vector<std::string> arguments = ArgumentItems();
  without_arguments = arguments.empty();
  std::string file_name = arguments.empty() ? std::string() : arguments.front();
  if (arguments.empty()) {
    console::WriteLine(texts::kAskForName);
    IOTest();
    console::Write(texts::kNamePrompt);
    console::Flush();
    IOTest();
    file_name = platform::NameFromTypedLine(console::ReadLine());
    IOTest();
  }
  if (platform::IsExistingNonDirectory(file_name)) {
    console::WriteLine(FileMessage(file_name, texts::kBeingConverted));
    IOTest();
    ConvertFile(file_name);
    console::WriteLine(texts::kDone);
    IOTest();
  } else {
    console::WriteLine(FileMessage(file_name, texts::kNotFound));
    IOTest();
  }
}
