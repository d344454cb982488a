#include "runtime/command_line.h"

#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::string>;

TEST(SplitCommandLine, SplitsAtControlBytesOutsideQuotes) {
  const std::pair<std::string, Items> cases[] = {
      {"rtflines.exe", {}},
      {"rtflines.exe brief.rtf", {"brief.rtf"}},
      {"\"C:\\Program Files\\rtflines.exe\" brief.rtf", {"brief.rtf"}},
      {"rtflines \"mit blank.rtf\"", {"mit blank.rtf"}},
      {"rtflines a\"b c\"d", {"ab cd"}},
      {"rtflines \"\"", {}},
      {"rtflines \"\" brief.rtf", {"brief.rtf"}},
      {"rtflines \"\"\"\"x", {"x"}},
      {"rtflines\t a \x01 b\x1F" "c  ", {"a", "b", "c"}},
      {"rtflines \xE4rger.rtf", {"\xE4rger.rtf"}},
      {"rtflines \"offen bis zum Ende", {"offen bis zum Ende"}},
      {"rtflines \"", {}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(SplitCommandLine(line), expected) << line;
}

TEST(SplitCommandLine, TakesLongItemsWhole) {
  std::string name(5000, 'n');
  EXPECT_EQ(SplitCommandLine("rtflines " + name), Items{name});
}

}  // namespace
