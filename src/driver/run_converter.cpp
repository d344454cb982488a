#include "driver/run_converter.h"

#include <string>
#include <string_view>
#include <utility>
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

// A name copied from a file manager or dropped into the window comes typed in quotes
// (Explorer's "Als Pfad kopieren", a terminal's quoting of a dragged file), which are
// then no part of it: a name in one pair of quotes, none of that kind between them, is
// taken without them unless it is a file as typed. No Windows name holds a quote, so
// there the quotes always go.
std::string WithoutWrappingQuotes(std::string name) {
  const bool wrapped = name.size() >= 2 &&
                       platform::NameQuotes().find(name.front()) != std::string_view::npos &&
                       name.find(name.front(), 1) == name.size() - 1;
  if (wrapped && !platform::IsExistingNonDirectory(name)) return name.substr(1, name.size() - 2);
  return name;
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
    file_name = WithoutWrappingQuotes(std::move(file_name));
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
