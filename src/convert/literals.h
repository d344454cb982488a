// The literals that the passes edit, and the scan that finds lines and the literals in
// them in one go.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

/// The literals, in the order of the passes that edit them.
enum Literal : int {
  kItalicOff,
  kItalicOn,
  kUnderlineOffParagraph,
  kParagraph,
  kFontSize24,
  kFontOneBoldOff,
  kIndentsUnderlineOn,
  kLiteralCount
};

/// The bytes of each literal. Each begins with a backslash, and none begins inside
/// another except "\par " inside "\ul0 \par ".
inline constexpr std::array<std::string_view, kLiteralCount> kLiteralText = {
    "\\i0 ", "\\i1 ", "\\ul0 \\par ", "\\par ", "\\fs24 ", "\\f1 \\b0", "\\li0\\fi0 \\ul1 "};

/// Where each literal first occurs in a stretch of bytes.
struct Occurrences {
  unsigned found = 0;  // bit l set: literal l occurs, first at first[l]
  std::array<std::size_t, kLiteralCount> first;

  bool Has(Literal literal) const { return (found >> literal & 1u) != 0; }
  /// Records an occurrence unless an earlier one is recorded.
  void Note(Literal literal, std::size_t at) {
    if (Has(literal)) return;
    found |= 1u << literal;
    first[literal] = at;
  }
  void Forget(Literal literal) { found &= ~(1u << literal); }
};

/// The longest literal's length less one: how far before a junction an occurrence that
/// reaches over it can begin.
inline constexpr std::size_t kLiteralReach = kLiteralText[kIndentsUnderlineOn].size() - 1;

/// The bits of Occurrences::found for the literals from `begin` to before `end`.
constexpr unsigned LiteralBits(Literal begin, Literal end) {
  return (1u << end) - (1u << begin);
}

/// Scans data[from, to) up to its first CR or LF and returns the position of that byte,
/// or `to`. Every literal that begins at a backslash before it is noted in `occurrences`;
/// a literal may reach up to `bound`.
std::size_t ScanLine(const char* data, std::size_t from, std::size_t to, std::size_t bound,
                     Occurrences& occurrences);
