// The converter against the literal passes: first the model itself on the worked letter
// and the failure rows, then the two side by side on generated files.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "letter.h"
#include "model/generated_file.h"
#include "model/literal_passes.h"
#include "model/tested_kernels.h"

namespace {

using namespace std::string_literals;

using letter::kHeader;
const std::string kIndexError = "EStringListError: Der Index der Liste \xFC" "berschreitet das Maximum (";

TEST(LiteralPasses, GiveTheWorkedLetter) {
  EXPECT_EQ(LiteralPasses(letter::kInput), (Outcome{"", letter::kText}));
}

struct Row {
  const char* name;
  std::string file;
  Outcome outcome;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class LiteralRows : public ::testing::TestWithParam<Row> {};

TEST_P(LiteralRows, GiveWhatTheRulesSay) {
  EXPECT_EQ(LiteralPasses(GetParam().file), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiteralRows,
    ::testing::Values(
        Row{"NoLines", "", {kIndexError + "0)", ""}},
        Row{"SevenLines", "1\n2\n3\n4\n5\n6\n7\n", {kIndexError + "0)", ""}},
        Row{"NineLines", kHeader + "\\a\r\n", {kIndexError + "-1)", ""}},
        Row{"TenLines", kHeader + "\\a\r\n\\b", {"", ""}},
        Row{"LeadingContinuation", kHeader + "\r\nText\r\n\\b\r\n\\c\r\n}\r\n", {kIndexError + "-1)", ""}},
        Row{"EmptiedThenContinuation", kHeader + "\\i1 \r\nText\r\n\\c\r\n}\r\n", {kIndexError + "-1)", ""}},
        Row{"FormedSwitchesVanish", kHeader + "\\a\r\n\\i\\i0 0 \r\n\\c\r\n}\r\n", {"", "\\a\r\n"}},
        Row{"NulEndsTheInput", kHeader + "\\a\r\n\\b\r\n\\c\0\\d\r\n\\e\r\n"s, {"", "\\a\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

class ToolPasses : public ::testing::TestWithParam<TestedKernel> {};

INSTANTIATE_TEST_SUITE_P(Kernels, ToolPasses, ::testing::ValuesIn(TestedKernels()),
                         [](const auto& info) { return BlockCodeName(info.param.code); });

// Fixed seeds: a failure names the seed and the file, and comes back on every run.
TEST_P(ToolPasses, EqualTheLiteralPassesOnGeneratedFiles) {
  constexpr std::uint32_t kFiles = 40000;
  int differences = 0;
  for (std::uint32_t seed = 1; seed <= kFiles && differences < 5; ++seed) {
    SeededChoices choices(seed);
    std::string file = GeneratedFile(choices);
    Outcome expected = LiteralPasses(file);
    // The tool's buffers, then buffers of a few bytes, so that lines, literals, partial
    // occurrences and the trailer fall across the borders between pieces everywhere;
    // for every fourth file also the tool's input buffer with an output buffer of a few
    // bytes, so that a run taken from a whole line is longer than the output's room.
    const std::size_t input_buffer = 1 + seed % 41;
    const std::size_t output_buffer = 1 + seed % 13;
    std::vector<std::pair<std::size_t, std::size_t>> sizes = {{0, 0}, {input_buffer, output_buffer}};
    if (seed % 4 == 0) sizes.emplace_back(0, output_buffer);
    for (const auto& [input, output] : sizes) {
      Outcome actual = ToolPassesOn(GetParam(), file, input, output);
      if (!(actual == expected)) {
        ++differences;
        ADD_FAILURE() << "seed " << seed << ", buffers " << input << "/" << output << ", file \""
                      << Escaped(file) << "\"\n  tool:    " << ::testing::PrintToString(actual)
                      << "\n  literal: " << ::testing::PrintToString(expected);
      }
    }
  }
}

}  // namespace
