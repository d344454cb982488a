/*
 * Feeds whole command lines to SplitCommandLine and compares the items it returns. The program
 * name at the front is never among them, even when it is quoted and holds a blank.
 */
#include "runtime/command_line.h"

#include <gtest/gtest.h>

namespace {

using Items = std::vector<std::string>;

TEST(SplitCommandLine, SplitsAtControlBytesOutsideQuotes) {
  // Quotes group without becoming part of an item, so a"b c"d is one item. An empty pair yields no
  // item, and an unclosed quote runs to the end of the line.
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

// A Windows command line is UTF-16 held in WTF-8: every byte of a character beyond ASCII
// is 0x80 or above, so no such character is a separator or a quote.
TEST(SplitCommandLine, TakesTheCharactersOfAWindowsLineWhole) {
  // The bytes ED A0 80 in the last case are a lone surrogate, which WTF-8 can hold and strict
  // UTF-8 cannot; they must come through unchanged.
  const std::pair<std::string, Items> cases[] = {
      {"rtflines \"\xC5\x81\xC3\xB3" "d\xC5\xBA .rtf\" x", {"\xC5\x81\xC3\xB3" "d\xC5\xBA .rtf", "x"}},
      {"rtflines \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.rtf", {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.rtf"}},
      {"rtflines \xE8\xA1\xA8\\\xE8\xA1\xA8", {"\xE8\xA1\xA8\\\xE8\xA1\xA8"}},
      {"rtflines a\xED\xA0\x80\"\xF0\x9F\x98\x80 b\"", {"a\xED\xA0\x80\xF0\x9F\x98\x80 b"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(SplitCommandLine(line), expected) << line;
}

TEST(SplitCommandLine, TakesLongItemsWhole) {
  std::string name(5000, 'n');
  EXPECT_EQ(SplitCommandLine("rtflines " + name), Items{name});
}

}  // namespace
