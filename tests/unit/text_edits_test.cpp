#include "convert/text_edits.h"

#include <gtest/gtest.h>

namespace {

struct Edit {
  std::string line;
  std::string text;
  std::string expected;
};

class DeleteAllCases : public ::testing::TestWithParam<Edit> {};

TEST_P(DeleteAllCases, RemovesEveryOccurrenceAlsoFormedOnes) {
  std::string line = GetParam().line;
  DeleteAll(line, GetParam().text);
  EXPECT_EQ(line, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeleteAllCases,
    ::testing::Values(Edit{"\\a\\i\\i0 0 b", "\\i0 ", "\\ab"},  // a removal forms the next
                      Edit{"\\i\\i0 0 ", "\\i0 ", ""},
                      Edit{"\\i\\i\\i0 0 0 x", "\\i0 ", "x"},
                      Edit{"\\i0 Anfang", "\\i0 ", "Anfang"}, Edit{"Ende\\i0 ", "\\i0 ", "Ende"},
                      Edit{"a\\fs24 b\\fs24 \\fs24 c", "\\fs24 ", "abc"},
                      Edit{"\\I0 \\i0", "\\i0 ", "\\I0 \\i0"}, Edit{"", "\\i0 ", ""},
                      Edit{"aaaa", "aa", ""}, Edit{"abab", "aba", "b"},
                      Edit{"\\i1\\i0 \xE4 ", "\\i0 ", "\\i1\xE4 "}, Edit{"xy", "", "xy"}));

class ReplaceFirstCases : public ::testing::TestWithParam<Edit> {};

TEST_P(ReplaceFirstCases, ReplacesOnlyTheFirstOccurrence) {
  std::string line = GetParam().line;
  ReplaceFirst(line, GetParam().text, "#");
  EXPECT_EQ(line, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplaceFirstCases,
    ::testing::Values(Edit{"\\par \\par ", "\\par ", "#\\par "}, Edit{"a\\par ", "\\par ", "a#"},
                      Edit{"\\par a", "\\par ", "#a"}, Edit{"\\PAR ", "\\par ", "\\PAR "},
                      Edit{"\\pa\\par r ", "\\par ", "\\pa#r "}, Edit{"", "\\par ", ""},
                      Edit{"x", "", "x"}));

TEST(DeleteAllFrom, StartsAtTheFirstOccurrenceAndReachesBackOverIt) {
  char block[] = "x\\i\\i0 0 a\\i0 b";
  std::size_t untouched = 0;
  std::size_t kept = DeleteAllFrom(block, sizeof block - 1, "\\i0 ", 3, untouched);
  EXPECT_EQ(std::string(block, kept), "xab");
  EXPECT_EQ(untouched, 1u);
}

TEST(ReplaceAt, ShrinksTheBlock) {
  char block[] = "\\f1 \\b0 Text";
  std::size_t size = ReplaceAt(block, sizeof block - 1, 0, 7, " ");
  EXPECT_EQ(std::string(block, size), "  Text");
}

}  // namespace
