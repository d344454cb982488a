#include "model/generated_file.h"

#include <iterator>
#include <string_view>
#include <vector>

namespace {

// The literals, pieces of them that removals can bring together, look-alikes that must
// stay, and ordinary text.
const std::vector<std::string_view> kAllPieces = {
    "\\i0 ", "\\i1 ", "\\ul0 \\par ", "\\par ", "\\fs24 ", "\\f1 \\b0", "\\li0\\fi0 \\ul1 ",
    "\\i", "\\i\\i", "0 ", "1 ", "\\pa", "r ", "\\", "\\ul0 ", "\\par", "\\fs", "24 ",
    "\\f1 ", "\\b0", "\\li0\\fi0 ", "\\ul1 ", "\\f", " ", "0", "\\PAR ", "\\I0 ", "\\fs24",
    "Text", "x", "ab", "\\'e4", "\xE4\xF6\xFC", "\xFF\x80", "{", "}", "\\b ", "\\pard",
};

// Small families of one literal's pieces: drawn from alone, they nest into cascades of
// occurrences that each removal forms anew. The last holds no literal at all, so that
// lines keep their length and the output, longer by each CR, catches up with the input.
const std::vector<std::string_view> kFamilies[] = {
    {"\\i", "\\i\\i", "0 ", "1 ", "\\i0 ", "\\i1 ", "x"},
    {"\\ul0 ", "\\par ", "\\pa", "r ", "\\ul0 \\par ", "\\", "par ", "\\ul0 \\pa"},
    {"\\fs24 ", "\\fs", "24 ", "\\f", "s24 ", "\\fs2", "4 ", "\\i0 "},
    {"\\f1 \\b0", "\\f1 ", "\\b0", " ", "\\f1 \\b0\\b0", "\\f", "1 \\b0"},
    {"\\li0\\fi0 \\ul1 ", "\\li0", "\\fi0 ", "\\ul1 ", "\\li0\\fi0 ", "\\", "\\par "},
    {"x", "ab", "\\b ", "{", "}", "\\'e4", "\xE4"},
};

const std::vector<std::string_view> kMixedLineEnds = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\n\r"};
const std::vector<std::string_view> kCrLfLineEnds = {"\r\n"};
const std::vector<std::string_view> kLfLineEnds = {"\n"};
const std::vector<std::string_view> kCrLineEnds = {"\r"};

// What one file is made of.
struct Style {
  const std::vector<std::string_view>* pieces;
  const std::vector<std::string_view>* line_ends;
  const std::vector<std::string_view>* header_line_ends;
  bool empty_header_lines;  // so that the output can catch up with the unread input
};

std::string_view Pick(Choices& choices, const std::vector<std::string_view>& from) {
  return from[choices.Next(static_cast<unsigned>(from.size()))];
}

std::string Line(Choices& choices, const Style& style) {
  std::string line;
  switch (choices.Next(4)) {
    case 0: break;  // begins with whatever piece comes first
    case 1: line += "x"; break;  // a continuation
    default: line += "\\a"; break;
  }
  // Now and then a line with more literals than a line's list holds.
  const unsigned count = choices.Next(16) == 0 ? 24 + choices.Next(40) : choices.Next(9);
  for (unsigned pieces = count; pieces > 0; --pieces) {
    // Now and then one piece many times over, so that partial occurrences of one kind
    // stack deeper than a few, and so many removals complete them. (Not on 0, which
    // used-up choices give.)
    const std::string_view piece = Pick(choices, *style.pieces);
    for (unsigned times = choices.Next(24) == 1 ? 16 + choices.Next(64) : 1; times > 0; --times) {
      line += piece;
    }
    // A line end or a NUL inside a line now and then, so that lines break anywhere.
    unsigned odd = choices.Next(40);
    if (odd == 0) line += Pick(choices, kMixedLineEnds);
    if (odd == 1 && choices.Next(4) == 0) line += '\0';
  }
  return line;
}

Style ChooseStyle(Choices& choices) {
  Style style{&kAllPieces, &kMixedLineEnds, &kCrLfLineEnds, false};
  if (choices.Next(3) == 0) style.pieces = &kFamilies[choices.Next(std::size(kFamilies))];
  switch (choices.Next(6)) {
    case 0: style.line_ends = style.header_line_ends = &kLfLineEnds; break;
    case 1: style.line_ends = style.header_line_ends = &kCrLineEnds; break;
    default: break;
  }
  style.empty_header_lines = choices.Next(4) == 0;
  return style;
}

}  // namespace

std::string GeneratedFile(Choices& choices) {
  const Style style = ChooseStyle(choices);
  unsigned header = choices.Next(4) == 0 ? choices.Next(12) : 8;
  unsigned body = choices.Next(8) == 0 ? choices.Next(300) : choices.Next(16);
  unsigned trailer = choices.Next(4) == 0 ? choices.Next(4) : 2;
  std::string file;
  for (unsigned i = 0; i < header; ++i) {
    bool odd = choices.Next(8) == 0;
    if (odd) {
      file += Line(choices, style);
      file += Pick(choices, kMixedLineEnds);
    } else {
      if (!style.empty_header_lines) file += "H" + std::to_string(i);
      file += Pick(choices, *style.header_line_ends);
    }
  }
  for (unsigned i = 0; i < body; ++i) {
    // Mostly a body that begins as it should, so that the later passes get their turn.
    if (i == 0 && choices.Next(8) != 0) file += "\\a";
    file += Line(choices, style);
    file += Pick(choices, *style.line_ends);
  }
  for (unsigned i = 0; i < trailer; ++i) {
    file += Line(choices, style);
    if (i + 1 < trailer || choices.Next(2) == 0) file += Pick(choices, *style.line_ends);
  }
  return file;
}
