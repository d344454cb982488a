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

}  // namespace
