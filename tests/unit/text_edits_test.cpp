#include "convert/text_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace {

using namespace std::string_literals;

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
                      Edit{"\\i1\\i0 \xE4 ", "\\i0 ", "\\i1\xE4 "}, Edit{"xy", "", "xy"},
                      // the first byte inside the text as well
                      Edit{"\\f1 \\f1 \\b0\\b0 ", "\\f1 \\b0", " "},
                      Edit{"\\li0\\fi0 \\li0\\fi0 \\ul1 \\ul1 x", "\\li0\\fi0 \\ul1 ", "x"},
                      Edit{"a\0b\0a\0\0"s, "a\0"s, "b\0\0"s}));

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

// The removals done one at a time, each search from the first byte again; `lowest`
// receives the least offset that one of them was at.
std::string RemovedOneByOne(std::string line, const std::string& text, std::size_t& lowest) {
  lowest = line.size();
  for (std::size_t at = line.find(text); at != std::string::npos; at = line.find(text)) {
    lowest = std::min(lowest, at);
    line.erase(at, text.size());
  }
  return line;
}

// DeleteAllFrom on `line` gives what the removals one by one give, and counts the bytes
// in front that none of them reached as untouched.
void ExpectRemovedOneByOne(const std::string& line, const std::string& text) {
  const std::size_t first = line.find(text);
  ASSERT_NE(first, std::string::npos) << line;
  std::size_t lowest = 0;
  const std::string expected = RemovedOneByOne(line, text, lowest);
  std::string edited = line;
  std::size_t untouched = 0;
  edited.resize(DeleteAllFrom(&edited[0], edited.size(), text, first, untouched));
  EXPECT_EQ(edited, expected) << "text \"" << text << "\" in \"" << line << "\"";
  EXPECT_EQ(untouched, lowest) << "text \"" << text << "\" in \"" << line << "\"";
}

std::string Repeated(const std::string& piece, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += piece;
  return repeated;
}

// `depth` occurrences of `text` nested in each other, split after its first `k` bytes:
// each removal forms the next one across the gap.
std::string Nested(const std::string& text, std::size_t k, std::size_t depth) {
  return Repeated(text.substr(0, k), depth) + Repeated(text.substr(k), depth);
}

struct LongLine {
  const char* name;
  std::string text;
  std::string line;
};

void PrintTo(const LongLine& row, std::ostream* out) { *out << row.name; }

class DeleteAllFromLongLines : public ::testing::TestWithParam<LongLine> {};

TEST_P(DeleteAllFromLongLines, RemovesWhatRemovalsOneByOneRemove) {
  ExpectRemovedOneByOne(GetParam().line, GetParam().text);
}

const std::string kItalicOff = "\\i0 ";
const std::string kFontSize = "\\fs24 ";
const std::string kFontBold = "\\f1 \\b0";  // its first byte also inside it
const std::string kIndents = "\\li0\\fi0 \\ul1 ";

// Runs of 0 to 19 bytes between the occurrences: shorter and longer than a block.
std::string RunsAroundABlock() {
  std::string line = "\\a";
  for (std::size_t run = 0; run < 40; ++run) line += std::string(run % 20, 'x') + kFontSize;
  return line;
}

// Nested at every split of the text.
std::string CascadesSplitAnywhere() {
  std::string line = "\\a";
  for (std::size_t k = 1; k < kFontSize.size(); ++k) line += Nested(kFontSize, k, 9) + "x";
  return line;
}

// Occurrences that begin just before, at and after the end of a block from the last one.
std::string OccurrencesAtBlockBorders() {
  std::string line = "\\a";
  for (std::size_t offset : {14, 15, 16, 17, 30, 31, 32, 33}) {
    line += std::string(offset, 'x') + kFontSize + std::string(32 - offset % 16, 'y');
  }
  return line;
}

// Lines long enough for the block-wise steps, with the edges where they change over.
INSTANTIATE_TEST_SUITE_P(
    Table, DeleteAllFromLongLines,
    ::testing::Values(
        LongLine{"DenseOccurrences", kFontSize, "\\a" + Repeated("x" + kFontSize, 40)},
        LongLine{"AdjacentOccurrences", kFontSize, "\\a" + Repeated(kFontSize, 40) + "b"},
        LongLine{"RunsAroundABlock", kFontSize, RunsAroundABlock()},
        LongLine{"OccurrencesAtBlockBorders", kFontSize, OccurrencesAtBlockBorders()},
        LongLine{"OccurrencesEndingTheData", kFontSize, Repeated("ab" + kFontSize, 30)},
        LongLine{"StraddleBetweenDenseOccurrences", kFontSize,
                 Repeated("x" + kFontSize, 10) + "\\fs\\fs24 24 " + Repeated("x" + kFontSize, 10)},
        LongLine{"CascadeDeeperThanABlock", kItalicOff, "\\a" + Nested(kItalicOff, 2, 40) + "b"},
        LongLine{"CascadeAmidDenseOccurrences", kItalicOff,
                 Repeated("y" + kItalicOff, 12) + Nested(kItalicOff, 3, 12) +
                     Repeated("z" + kItalicOff, 12)},
        LongLine{"CascadesSplitAnywhere", kFontSize, CascadesSplitAnywhere()},
        LongLine{"CascadeReachingTheFront", kItalicOff, Nested(kItalicOff, 1, 30)},
        LongLine{"CascadeEndingTheData", kItalicOff, Repeated("x", 30) + Nested(kItalicOff, 2, 30)},
        LongLine{"CascadeOfAFirstByteInside", kFontBold, "\\a" + Nested(kFontBold, 4, 20) + "b"},
        LongLine{"CascadeOfALongText", kIndents, "\\a" + Nested(kIndents, 5, 12) + "b"},
        LongLine{"CascadesOfABorderedText", "abcab",
                 "x" + Nested("abcab", 3, 20) + Nested("abcab", 2, 20)},
        LongLine{"OverlappingOccurrences", "aa", "b" + Repeated("a", 71) + Repeated("ba", 20)},
        LongLine{"NulBytes", "\0\\\0"s, Repeated("\0\\\0\0x"s, 20)}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixed seeds: a failure comes back on every run. The texts are the literals and others
// with what the literals lack: a border, a byte repeated, more than a word.
TEST(DeleteAllFrom, RemovesWhatRemovalsOneByOneRemoveOnGeneratedLines) {
  const std::string kTexts[] = {kItalicOff, kFontSize, kFontBold, kIndents,  "\\par ",
                                "aa",       "aba",     "abcab",   "abcdefgh", "abcdefghi",
                                "a",        "\0\\\0"s};
  std::mt19937 engine(4);
  for (int round = 0; round < 20000 && !::testing::Test::HasFailure(); ++round) {
    const std::string& text = kTexts[engine() % std::size(kTexts)];
    const std::string bytes = text + "xy";
    std::string line = text;
    const unsigned pieces = engine() % 100;
    for (unsigned i = 0; i < pieces; ++i) {
      const unsigned kind = engine() % 6;
      const std::size_t a = engine() % text.size();
      const std::size_t b = engine() % 12;
      if (kind == 0) {
        line += Nested(text, a + 1, b);
      } else if (kind <= 2) {
        line += text.substr(a, b);
      } else {
        line += bytes[b % bytes.size()];
      }
    }
    std::rotate(line.begin(), line.begin() + engine() % line.size(), line.end());
    if (line.find(text) != std::string::npos) ExpectRemovedOneByOne(line, text);
  }
}

TEST(ReplaceAt, ShrinksTheBlock) {
  char block[] = "\\f1 \\b0 Text";
  std::size_t size = ReplaceAt(block, sizeof block - 1, 0, 7, " ");
  EXPECT_EQ(std::string(block, size), "  Text");
}

}  // namespace
