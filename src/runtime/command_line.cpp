/*
 * Yields the program's arguments: a command line held as one string is cut up by a reader that
 * only moves forward, while items already split are returned as they are.
 */
#include "runtime/command_line.h"

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) {
  unsigned char code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

class ItemReader {
 public:
  explicit ItemReader(std::string_view line) : line_(line) {}

  // Skips separators and empty quoted pairs, then takes one item; empty at the end.
  std::string Next() {
    for (;;) {
      while (pos_ < line_.size() && IsSeparator(line_[pos_])) ++pos_;
      // At the end of the line pos_ equals its size, which compare accepts and finds unequal, so
      // the loop ends.
      if (line_.compare(pos_, 2, "\"\"") != 0) break;
      pos_ += 2;
    }
    std::string item;
    bool quoted = false;
    // Quotes only switch the splitting off and on: a"b c"d gives ab cd, and an unclosed quote runs
    // to the end.
    for (; pos_ < line_.size(); ++pos_) {
      char c = line_[pos_];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && IsSeparator(c)) {
        break;
      } else {
        item += c;
      }
    }
    return item;
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  ItemReader reader(command_line);
  reader.Next();  // the program's own name
  std::vector<std::string> items;
  // Next passes over empty pairs, so an empty item means the line is used up.
  for (std::string item = reader.Next(); !item.empty(); item = reader.Next()) {
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<std::string> ArgumentItems() {
  const platform::NativeCommandLine& command_line = platform::CommandLine();
  if (command_line.is_whole_line) return SplitCommandLine(command_line.whole_line);
  return command_line.items;
}
