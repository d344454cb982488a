#include "convert/output_name.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputName, ReplacesTheExtensionOfTheLastPart) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Texte\\brief.rtf", "C:\\Texte\\brief.txt"},
      {"brief", "brief.txt"},
      {"brief.", "brief.txt"},
      {"a.b.rtf", "a.b.txt"},
      {"C:\\alt.dir\\brief", "C:\\alt.dir\\brief.txt"},
      {"alt.dir/brief", "alt.dir/brief.txt"},  // '/' separates folders too
      {"../brief", "../brief.txt"},
      {"./brief.rtf", "./brief.txt"},
      {"C:brief", "C:brief.txt"},
      {".rtf", ".txt"},
      {"brief.txt", "brief.txt"},
      {"", ".txt"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(OutputName(input), expected) << input;
}

// On Windows a name is UTF-16 in WTF-8, where no byte of a character beyond ASCII is a
// dot, a backslash or a colon: the rule sees the characters as they are.
TEST(OutputName, TakesTheNamesOfWindowsCharacterByCharacter) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\xC5\x81\xC3\xB3" "d\xC5\xBA\\brief.rtf", "C:\\xC5\x81\xC3\xB3" "d\xC5\xBA\\brief.txt"},
      {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.txt"},
      {"x.dir\xE8\xA1\xA8", "x.txt"},  // U+8868, whose code page 932 form ends in 0x5C
      {"a\xED\xA0\x80.rtf", "a\xED\xA0\x80.txt"},  // a lone surrogate
      {"\xF0\x9F\x98\x80.rtf", "\xF0\x9F\x98\x80.txt"},  // a surrogate pair
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(OutputName(input), expected) << input;
}

}  // namespace
