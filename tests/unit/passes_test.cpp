// The converter's cases, each on every kernel this machine runs (model/tested_kernels.h):
// the kernel is the first part of each name.
#include "convert/passes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "convert/kernels.h"
#include "letter.h"
#include "model/tested_kernels.h"
#include "runtime/errors.h"

namespace {

// Gathers the converter's pieces in the order they arrive. A test declares it outside the call, so
// what had been put out before an exception can still be checked afterwards.
class StringSink : public ByteSink {
 public:
  // The size decides how much is taken, so a NUL among the bytes would show up in a comparison
  // instead of cutting the text short.
  void Put(const char* data, std::size_t size) override { text.append(data, size); }
  std::string text;
};

// Converts the whole input at the default buffer sizes. The length goes along with the pointer, so
// bytes after a NUL do reach the converter, and it has to stop at the NUL itself.
std::string Convert(const TestedKernel& kernel, const std::string& input) {
  StringSink sink;
  ConvertTextOn(kernel.stream, input.data(), input.size(), sink);
  return sink.text;
}

// The cases of one behaviour on each kernel.
class Converter : public ::testing::TestWithParam<TestedKernel> {
 protected:
  // The leading `::` is needed: without it the name would find this member, which takes one
  // argument, and the call would not compile.
  std::string Convert(const std::string& input) { return ::Convert(GetParam(), input); }
};

// GoogleTest builds the test names from what the lambda returns, so each kernel needs a name of
// its own, made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kernels, Converter, ::testing::ValuesIn(TestedKernels()),
                         [](const auto& info) { return BlockCodeName(info.param.code); });

// A table's rows on each kernel, named "AVX2_Row".
template <class Row>
using OnKernels = ::testing::TestWithParam<std::tuple<TestedKernel, Row>>;

// Serves each table whose row type has a `name`. GoogleTest refuses duplicate test names, so two
// rows of one table must not share one.
template <class Row>
std::string KernelAndRow(const ::testing::TestParamInfo<std::tuple<TestedKernel, Row>>& info) {
  return std::string(BlockCodeName(std::get<0>(info.param).code)) + "_" +
         std::get<1>(info.param).name;
}

using letter::kHeader;
using letter::kTrailer;

// The body must bring its own last line end; without it, its last line would run into the first
// line of the trailer.
std::string Body(const std::string& body) { return kHeader + body + kTrailer; }

TEST_P(Converter, TheWorkedLetter) {
  std::string text = Convert(letter::kInput);
  EXPECT_EQ(text, letter::kText);
  // Pins the size of the expected text too, so that a change to the letter's constants cannot pass
  // unnoticed along with a matching change in the output.
  EXPECT_EQ(text.size(), 73u);
}

// One row: `body` stands between header and trailer, `text` is the whole output expected for it.
struct Case {
  const char* name;
  std::string body;
  std::string text;
};

// GoogleTest finds this through the argument's namespace, so it has to stay in the same one as
// Case. A failure then shows the row's name and not a dump of its members.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A fixture apart from Converter, because its parameter is a pair of kernel and row, not a kernel
// alone.
class Passes : public OnKernels<Case> {};

TEST_P(Passes, GiveTheText) {
  const auto& [kernel, row] = GetParam();
  EXPECT_EQ(Convert(kernel, Body(row.body)), row.text);
}

// The rows pin the order of the edits as well as their results. In "\a\i\i1 0 x" taking out "\i1 "
// forms "\i0 ", which stays, because the off switches have gone before the on switches; in "\i\i0
// 0 " the removal forms another off switch, which the same rule still takes. A first-only rule
// counts per joined line: "\a\par x" continued by "y\par z" loses one "\par " and gives "\axy\par
// z". A line left without a backslash at its start joins the line above, and an emptied one is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, Passes,
    ::testing::Combine(::testing::ValuesIn(TestedKernels()), ::testing::Values(
        Case{"NoBody", "", ""},
        Case{"OnlyEmptyAndEmptiedLines", "\r\n\\i0 \r\n\\i1 \\i0 \r\n", ""},
        Case{"ContinuationsJoinInOrder", "\\a\r\nb\r\n\r\nc\r\n\\d\r\ne\r\n", "\\abc\r\n\\de\r\n"},
        Case{"ItalicSwitchBeforeText", "\\a\r\n\\i1 Text\r\n", "\\aText\r\n"},
        Case{"ItalicSwitchBeforeControl", "\\a\r\n\\i1 \\b x\r\n", "\\a\r\n\\b x\r\n"},
        Case{"OnOffFormedAfterOffPass", "\\a\\i\\i1 0 x\r\n", "\\a\\i0 x\r\n"},
        Case{"FormedSwitchesVanish", "\\a\r\n\\i\\i0 0 \r\n", "\\a\r\n"},
        // Nestings of each every-occurrence rule, each removal forming the next.
        Case{"NestedItalicOnVanishes", "\\a\\i\\i\\i1 1 1 x\r\n", "\\ax\r\n"},
        Case{"NestedFontSizeVanishes", "\\a\\f\\f\\fs24 s24 s24 x\r\n", "\\ax\r\n"},
        Case{"NestingCutShortStays", "\\a\\f\\f\\fs24 s24 x\\i\\i1 y\r\n", "\\a\\fx\\iy\r\n"},
        Case{"SecondParagraphStays", "\\a\\par \\par x\r\n", "\\a\\par x\r\n"},
        Case{"UnderlineParagraphThenParagraph", "\\a\\par \\ul0 \\par x\r\n", "\\ax\r\n"},
        Case{"OnlyParagraphGivesEmptyLine", "\\par \r\n\\b\r\n", "\r\n\\b\r\n"},
        Case{"AllFontSizesGo", "\\fs24 a\\fs24 \\fs24 b\r\n", "ab\r\n"},
        Case{"FirstFontBoldOnly", "\\f1 \\b0a\\f1 \\b0\r\n", " a\\f1 \\b0\r\n"},
        Case{"IndentsFirstOnly", "\\li0\\fi0 \\ul1 a\\li0\\fi0 \\ul1 \r\n", "a\\li0\\fi0 \\ul1 \r\n"},
        Case{"CaseMatters", "\\PAR \\I0 x\r\n", "\\PAR \\I0 x\r\n"},
        Case{"HighBytesPass", "\\'e4 \xE4\xF6\xFC\xDF\r\n", "\\'e4 \xE4\xF6\xFC\xDF\r\n"},
        Case{"LoneCrAndLoneLf", "\\a\rb\n\\c\r\n", "\\ab\r\n\\c\r\n"},
        Case{"LfCrAddsAnEmptyLine", "\\a\n\r\\b\r\n", "\\a\r\n\\b\r\n"},
        // Lines that need no edit pass in runs; each way a run can end.
        Case{"PlainRunToTheTrailer", "\\a\r\n\\b\r\n\\c\r\n\\d\r\n", "\\a\r\n\\b\r\n\\c\r\n\\d\r\n"},
        Case{"PlainRunThenContinuation", "\\a\r\n\\b\r\n\\c\r\nd\r\ne\r\n", "\\a\r\n\\b\r\n\\cde\r\n"},
        Case{"PlainRunThenEmptyLine", "\\a\r\n\\b\r\n\r\nd\r\n", "\\a\r\n\\bd\r\n"},
        Case{"PlainRunThenLoneLf", "\\a\r\n\\b\r\n\\c\nd\r\n", "\\a\r\n\\b\r\n\\cd\r\n"},
        Case{"PlainRunThenLoneCr", "\\a\r\n\\b\r\n\\c\r\r\nd\r\n", "\\a\r\n\\b\r\n\\cd\r\n"},
        Case{"PlainRunThenLiteral", "\\a\r\n\\b\r\n\\c\\par x\r\n\\fs24 \r\n", "\\a\r\n\\b\r\n\\cx\r\n\r\n"},
        Case{"PlainRunThenFormedParagraph", "\\a\r\n\\b\r\n\\pa\r\nr y\r\n", "\\a\r\n\\b\r\ny\r\n"},
        Case{"PlainRunAcrossBlocks", "\\a\r\n\\bbbbbbbbbbbbbbbbbbb\r\n\\ccccccccccccccc\r\n\\d\r\n\\e\\i1 x\r\n",
             "\\a\r\n\\bbbbbbbbbbbbbbbbbbb\r\n\\ccccccccccccccc\r\n\\d\r\n\\ex\r\n"},
        // Whole lines in one loop: the shapes it settles itself, and where it leaves a
        // line to the steps.
        Case{"FontSwitchBeforeControlWords", "\\a\\f1 \\fs24 Text \\f1 \\cf2 mehr\r\n",
             "\\a\\f1 Text \\f1 \\cf2 mehr\r\n"},
        Case{"FontSizeRemovalFormsBold", "\\a\\f1 \\b\\fs24 0x\r\n", "\\a x\r\n"},
        Case{"FontSizeRemovalCompletesBold", "\\a\\f1 \\fs24 \\b0\r\n", "\\a \r\n"},
        Case{"ItalicRemovalFormsFontSize", "\\a\\fs2\\i0 4 x\r\n", "\\ax\r\n"},
        Case{"ParagraphFormedByARemoval", "\\a\\pa\\i0 r x\r\n", "\\ax\r\n"},
        Case{"BoldFormedByARemoval", "\\a\\f1 \\i1 \\b0x\r\n", "\\a x\r\n"},
        Case{"FormedParagraphAfterTheFirstStays", "\\a\\par \\pa\\i0 r x\r\n", "\\a\\par x\r\n"},
        Case{"FontSizeFormedTwiceOnABackslash", "\\a\\\\f\\i0 s24 fs24 x\r\n", "\\ax\r\n"},
        Case{"FontSizeFormedTwiceAfterTheReplacements",
             "\\a\\ul0 \\par \\par \\f1 \\b0\\li0\\fi0 \\ul1 \\\\f\\i1 s24 fs24 x\r\n", "\\a x\r\n"},
        Case{"ItalicFormedByTwoRemovals", "\\a\\i\\i1 \\i1 1 x\r\n", "\\ax\r\n"},
        Case{"FontSizeFormedByTwoRemovals", "\\a\\fs2\\i\\i1 1 4 x\r\n", "\\ax\r\n"},
        Case{"FontSizeFormedAfterAFontSwitch", "\\a\\f1 \\fs2\\i0 4 \\b0 x\r\n", "\\a  x\r\n"},
        Case{"FirstReplacedByAFormingRemoval", "\\a\\fs24\\ul0 \\par  \\ul0 \\par x\r\n",
             "\\a\\ul0 x\r\n"},
        Case{"ParagraphFormedAfterABackslash", "\\a\\\\ul0 \\par par x\r\n", "\\ax\r\n"},
        Case{"EscapedBackslashBeforeRemoval", "\\a\\\\a\\\\i0 b\r\n", "\\a\\\\a\\b\r\n"},
        Case{"BackslashCompletedAfterRemoval", "\\a\\\\i0 i0 x\r\n", "\\ax\r\n"},
        Case{"RemovalAtTheLineStartJoins", "\\a\r\n\\i0 x\r\n", "\\ax\r\n"},
        Case{"FormedRemovalAtTheLineStartJoins", "\\a\r\n\\i\\i1 1 x\r\n", "\\ax\r\n"},
        Case{"ParagraphCutByAnOutputLine", "\\a\\pa\r\n\\b r\r\n", "\\a\\pa\r\n\\b r\r\n"},
        Case{"ParagraphFormedOverEmptyLines", "\\a\\pa\r\n\r\n\nr x\r\n", "\\ax\r\n"},
        Case{"ParagraphCutByAnOutputLineAfterEmptyLines", "\\a\\pa\r\n\r\r\n\\b x\r\n",
             "\\a\\pa\r\n\\b x\r\n"},
        Case{"ParagraphFormedByJoinAfterRemoval", "\\a\\pa\r\n\\i0 r x\r\n", "\\ax\r\n"},
        Case{"ParagraphFormedByJoinAfterRemovals", "\\a\\pa\r\n\\\\i0 i0 r x\r\n", "\\ax\r\n"},
        Case{"FirstParagraphOfAJoinedLineOnly", "\\a\\par x\r\ny\\par z\r\n", "\\axy\\par z\r\n"},
        Case{"ParagraphFormedByReplacementStays", "\\a\\pa\\par r x\r\n", "\\a\\par x\r\n"},
        Case{"PartialsAcrossBackslashes",
             "\\a\\ul0 \\ul0 \\par x\\li0\\fi0 \\ul \\li0\\fi0 \\ul1 y\r\n",
             "\\a\\ul0 x\\li0\\fi0 \\ul y\r\n"},
        Case{"ReplacedFirstForgottenAfterPlainLines",
             "\\ul0 \\par \r\n\\ \r\n\\i0 x\\ul0 \\par \r\n", "\r\n\\ x\r\n"},
        Case{"CleanUpHeldOverALineEndGivenBack", "\\i0 \\a\\f1 \r\n\\b x\r\n", "\\a\\f1 \r\n\\b x\r\n"},
        Case{"FirstReplacedKeptOverAContinuation", "\\a\\par x\r\ny\\i\\i0 0 \\par w\r\n",
             "\\axy\\par w\r\n"},
        // Lines the loop leaves (partial occurrences stacked on partial ones, rows of
        // backslashes), converted by the edits in turn.
        Case{"NestedPartialsThenEdits", "\\a\\i1\\i1\\i1 x\\fs2\\fs24 y\\par z\\par w\r\n",
             "\\a\\i1\\i1x\\fs2yz\\par w\r\n"},
        Case{"NestedRemovalsFormedOneAfterTheOther", "\\a\\i\\i\\i0 0 0 x\\fs2\\fs2\\i1 4 4 y\r\n",
             "\\axy\r\n"},
        Case{"NestingLineEmptiedIsDropped", "\\a\r\n\\i\\i\\i1 1 1 \r\n\\b\r\n", "\\a\r\n\\b\r\n"},
        Case{"NestingLineJoinedKeepsTheFirstReplaced", "\\a\\par x\r\ny\\i\\i\\i1 1 z\\par w\r\n",
             "\\axy\\iz\\par w\r\n"},
        Case{"HeldPastAnEmptiedLineBeforeAnOutputLine", "\\a\\i\\i x\\pa\r\n\\i0 \r\n\\b y\r\n",
             "\\a\\i\\i x\\pa\r\n\\b y\r\n"},
        Case{"HeldFormedWithALineJoinedAfterARemoval", "\\a\\i\\i x\\pa\r\n\\i0 r y\r\n", "\\a\\i\\i xy\r\n"},
        Case{"HeldFormedWithAJoinedLine", "\\a\\i\\i x\\fs2\r\n4 y\r\n", "\\a\\i\\i xy\r\n"},
        Case{"RowOfBackslashesBeforeARemoval", "\\a\\\\\\\\\\\\i0 x\r\n", "\\a\\\\\\\\\\x\r\n"},
        Case{"EmptyLinesAndLoneLineEnds", "\\a\\par x\n\r\n\\b\\par y\r\r\\c\\fs24\n",
             "\\ax\r\n\\by\r\n\\c\\fs24\r\n"})),
    KernelAndRow<Case>);

TEST_P(Converter, ANulEndsTheInput) {
  // The line before the NUL is the last line: it and the one above are the trailer.
  using namespace std::string_literals;
  // The `s` suffix keeps the bytes from the NUL on; a plain literal would be cut there when it is
  // made into a string.
  EXPECT_EQ(Convert(kHeader + "\\a\r\n\\b\r\n\\c\r\nx\0\\d\r\n\\e\r\n"s + kTrailer),
            "\\a\r\n\\b\r\n");
  // The NUL is the very last byte here. The body lines are \a, \b and x, the last two count as the
  // trailer, and \a remains. Without the suffix the same text would come out with no NUL in the
  // input at all.
  EXPECT_EQ(Convert(kHeader + "\\a\r\n\\b\r\nx\0"s), "\\a\r\n");
}

// If the NUL were missed, the lines after it would become the end of the input, and \b and the
// long line would appear in the output instead of being dropped as the trailer.
TEST_P(Converter, ANulEndsTheInputWhereverItStands) {
  // A NUL at each place of a piece read after the first ten lines, where it is sought
  // apart from the line starts, across the blocks it is sought in.
  using namespace std::string_literals;
  // The 600 successive lengths below exceed the 512 bytes of the input buffer, so the NUL moves
  // through more than a whole buffer's length, one byte at a time.
  constexpr StreamSizes kSizes = {512, 256};
  for (std::size_t length = 500; length < 1100; ++length) {
    const std::string input = kHeader + "\\a\r\n\\b\r\n\\c" + std::string(length, 'x') +
                              "\0\\d\r\n\\e\r\n\\f\r\n"s + kTrailer;
    StringSink sink;
    ConvertTextOn(GetParam().stream, input.data(), input.size(), sink, kSizes);
    EXPECT_EQ(sink.text, "\\a\r\n") << length;
  }
}

TEST_P(Converter, LinesEndedByLfAloneNeverOutgrowTheOutputBuffer) {
  // Each LF alone becomes CR LF, so the output outgrows the bytes taken: with a small
  // output buffer, a removal far into the line after them copies up to the buffer's end
  // (the address sanitizer sees a copy past it).
  constexpr StreamSizes kSizes = {4096, 256};
  // The ranges lead the output across the 256-byte limit from both sides. Twenty short lines give
  // 87 bytes of text, and with "\b" and 150 letters 239, still below it; forty give 174, and with
  // "\b" and 260 letters 436.
  for (int alone = 20; alone <= 40; ++alone) {
    for (std::size_t length = 150; length <= 260; ++length) {
      std::string lines;
      std::string text;
      for (int i = 0; i < alone; ++i) {
        lines += i % 3 == 0 ? "\\ab\n" : "\\a\n";
        text += i % 3 == 0 ? "\\ab\r\n" : "\\a\r\n";
      }
      // The switch stands near the end of the line, so a long stretch before it has to be copied
      // when it is removed.
      lines += "\\b" + std::string(length, 'x') + "\\i0 y\r\n";
      text += "\\b" + std::string(length, 'x') + "y\r\n";
      const std::string input = kHeader + lines + kTrailer;
      StringSink sink;
      ConvertTextOn(GetParam().stream, input.data(), input.size(), sink, kSizes);
      // Stops at the first mismatch, since one fault could otherwise be reported for each of the
      // 2331 combinations.
      ASSERT_EQ(sink.text, text) << alone << " lines, " << length;
    }
  }
}

// The last two lines, "\par " and "}", are the trailer. Were the closing CR LF to open an empty
// line, that line and "}" would be taken for it, and the "\par " line would reach the output.
TEST_P(Converter, AFinalLineEndAddsNoLine) {
  std::string lines = kHeader + "\\a\r\n\\par \r\n}";
  EXPECT_EQ(Convert(lines), "\\a\r\n");
  EXPECT_EQ(Convert(lines + "\r\n"), "\\a\r\n");
}

TEST_P(Converter, OutputLongerThanTheInputComesOutWhole) {
  // LF line ends become CR LF: the text outgrows the block it is built in.
  std::string input;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    // The backslash makes each number a line of its own; without it the line would be a
    // continuation and join the one above.
    std::string line = "\\" + std::to_string(i);
    input += line + "\n";
    if (i >= 8 && i < 100000 - 2) expected += line + "\r\n";
  }
  EXPECT_EQ(Convert(input), expected);
}

// A source that counts how often each byte is read.
class CountingSource : public ByteSource {
 public:
  // `reads_` takes its size from the member, not from the parameter, which has been moved from by
  // then. This needs `data_` to be declared before `reads_`.
  explicit CountingSource(std::string data) : data_(std::move(data)), reads_(data_.size()) {}
  // Gives as much as fits and returns 0 once the data is used up. The highest count is kept up to
  // date here, so that most() needs no search.
  std::size_t Read(char* into, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, data_.size() - at_);
    std::memcpy(into, data_.data() + at_, n);
    for (std::size_t i = at_; i < at_ + n; ++i) most_ = std::max(most_, ++reads_[i]);
    at_ += n;
    furthest_ = std::max(furthest_, at_);
    return n;
  }
  // Only the position goes back. The counts stay, so a byte given again is counted a second time.
  void ReadAgainFrom(std::uint64_t offset) override {
    EXPECT_LE(offset, furthest_) << "only what has been read is read again";
    at_ = static_cast<std::size_t>(offset);
  }
  /// The most times any one byte was read.
  int most() const { return most_; }

 private:
  std::string data_;
  // One counter for each byte of `data_`, at the same index.
  std::vector<int> reads_;
  std::size_t at_ = 0;
  // One past the last byte ever given. It does not fall when `at_` is set back, and so bounds what
  // may be asked for again.
  std::size_t furthest_ = 0;
  int most_ = 0;
};

// A long line has 1002 bytes before its line end: far more than the 64-byte buffer, just more than
// 997, while 1500 hold one such line but not two.
TEST_P(Converter, LinesLongerThanTheBufferAreReadAgainOnlyWhenTheyAreBody) {
  const std::string body_line = "\\a" + std::string(1000, 'x');
  const std::string trailer_line = "\\t" + std::string(1000, 'y');
  struct Layout {
    std::string input;
    std::string text;
  };
  std::string long_and_short;  // each long line followed by a short one
  // All these lines start with a backslash and hold nothing to remove, so the text equals the
  // input. The short line after each long one shows whether reading goes on at the right byte.
  for (int i = 0; i < 6; ++i) long_and_short += body_line + "\r\n\\b\r\n";
  std::string long_and_short_text;
  for (int i = 0; i < 6; ++i) long_and_short_text += body_line + "\r\n\\b\r\n";
  for (const Layout& layout : {
           // The second long line and "}" are the trailer here, so one long line comes out. In the
           // next two layouts the long lines are themselves the trailer and must not appear.
           Layout{kHeader + body_line + "\r\n" + body_line + "\r\n}\r\n", body_line + "\r\n"},
           Layout{kHeader + trailer_line + "\r\n" + trailer_line, ""},
           Layout{kHeader + "\\b\r\n" + trailer_line + "\r\n" + trailer_line, "\\b\r\n"},
           Layout{kHeader + long_and_short + kTrailer, long_and_short_text},
           Layout{kHeader + long_and_short + "\\c\r\n" + body_line + "\r\n" + body_line,
                  long_and_short_text + "\\c\r\n"},
       }) {
    for (StreamSizes sizes : {StreamSizes{64, 16}, StreamSizes{997, 16}, StreamSizes{1500, 7}}) {
      // Made anew for each pair of sizes, as the position and the counts would carry over into the
      // next run.
      CountingSource source(layout.input);
      StringSink sink;
      GetParam().stream(source, sink, sizes, nullptr);
      EXPECT_EQ(sink.text, layout.text);
      // Two readings are allowed for each byte, the first and one repeat. A converter that went
      // back over the same line once per buffer would exceed this with the 64-byte one.
      EXPECT_LE(source.most(), 2) << "a byte read a third time, buffer " << sizes.input;
    }
  }
}

// One row: `input` is the whole file, header included, and `index` is the number the error message
// ends with.
struct Failure {
  const char* name;
  std::string input;
  std::string index;
};

void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

class Failures : public OnKernels<Failure> {};

TEST_P(Failures, RaiseTheListIndexErrorBeforeAnyOutput) {
  const auto& [kernel, row] = GetParam();
  // Also with buffers so small that the output would go out line by line.
  for (StreamSizes sizes : {kStreamSizes, StreamSizes{3, 1}}) {
    // Declared outside the try block, so that the check after the catch can still see whether
    // anything was put out.
    StringSink sink;
    const std::string& input = row.input;
    try {
      ConvertTextOn(kernel.stream, input.data(), input.size(), sink, sizes);
      // Reached only when the conversion returns normally. It records a failure without throwing,
      // so the check of the sink still follows.
      ADD_FAILURE() << "no error raised";
    } catch (const EStringListError& error) {
      // The literal is split after \xFC because the letters "be" are hexadecimal digits and would
      // otherwise be read as part of the escape.
      EXPECT_EQ(error.Message(),
                "Der Index der Liste \xFC" "berschreitet das Maximum (" + row.index + ")");
    }
    EXPECT_EQ(sink.text, "");
  }
}

// Each line starts with a backslash, so none joins another, and the final line end adds none: the
// count is exactly the number of lines the converter sees.
std::string Lines(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += "\\x\r\n";
  return lines;
}

// Fewer than eight lines give index 0; eight or nine give -1, and so does a continuation with no
// output line before it to join. "\i1 " is emptied and dropped, which leaves "Text" with nothing
// above it, and "\i0 Text" turns into a continuation itself once the switch is gone. In the row
// with a NUL, the five lines after it would make twelve in all; index 0 shows that they do not
// count.
INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Combine(
        ::testing::ValuesIn(TestedKernels()),
        ::testing::Values(Failure{"NoBytes", "", "0"}, Failure{"SevenLines", Lines(7), "0"},
                          Failure{"SevenLinesThenNul", Lines(7) + std::string(1, '\0') + Lines(5), "0"},
                          Failure{"EightLines", Lines(8), "-1"}, Failure{"NineLines", Lines(9), "-1"},
                          Failure{"LeadingContinuation", Body("\r\nText\r\n\\x\r\n"), "-1"},
                          Failure{"EmptiedThenContinuation", Body("\\i1 \r\nText\r\n"), "-1"},
                          Failure{"ContinuationAfterSwitch", Body("\\i0 Text\r\n"), "-1"})),
    KernelAndRow<Failure>);

}  // namespace
