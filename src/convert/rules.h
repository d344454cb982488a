// The edits of the conversion, declared once and in order. Everything the streaming
// code relies on is worked out from this table at compile time, and every assumption it
// makes of the table is checked here. Adding an edit: the checklist in CONTRIBUTING.md.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

/// What an edit applies to: each input line (the filter, before the join) or each output
/// line (the clean-up, after it).
enum class Scope { kInputLine, kOutputLine };

/// What an edit does to its literal: DeleteAll removes every occurrence, also those that
/// a removal forms; ReplaceFirst replaces only the first occurrence.
enum class Edit { kDeleteAll, kReplaceFirst };

/// One edit of `literal`; ReplaceFirst puts `replacement` in its place.
struct Rule {
  Scope scope;
  std::string_view literal;
  Edit edit;
  std::string_view replacement;

  constexpr bool deletes_all() const { return edit == Edit::kDeleteAll; }
};

/// The edits in the order they run: each sees the line as the ones before it left it.
inline constexpr Rule kRules[] = {
    {Scope::kInputLine, "\\i0 ", Edit::kDeleteAll, ""},
    {Scope::kInputLine, "\\i1 ", Edit::kDeleteAll, ""},
    {Scope::kOutputLine, "\\ul0 \\par ", Edit::kReplaceFirst, ""},
    {Scope::kOutputLine, "\\par ", Edit::kReplaceFirst, ""},
    {Scope::kOutputLine, "\\fs24 ", Edit::kDeleteAll, ""},
    {Scope::kOutputLine, "\\f1 \\b0", Edit::kReplaceFirst, " "},
    {Scope::kOutputLine, "\\li0\\fi0 \\ul1 ", Edit::kReplaceFirst, ""},
};

inline constexpr std::size_t kRuleCount = std::size(kRules);

namespace rules {

constexpr std::size_t CountOf(std::string_view text, char byte) {
  std::size_t count = 0;
  for (char c : text) count += c == byte;
  return count;
}

constexpr std::size_t InputLineRules() {
  std::size_t count = 0;
  while (count < kRuleCount && kRules[count].scope == Scope::kInputLine) ++count;
  return count;
}

constexpr bool ScopesInOrder() {
  for (std::size_t i = InputLineRules(); i < kRuleCount; ++i) {
    if (kRules[i].scope != Scope::kOutputLine) return false;
  }
  return true;
}

constexpr int BitWidth(std::size_t value) { return value == 0 ? 0 : 1 + BitWidth(value >> 1); }

/// The longest partial occurrence that a step of an every-occurrence rule can hold.
constexpr std::size_t LongestPartial() {
  std::size_t longest = 0;
  for (const Rule& rule : kRules) {
    if (rule.deletes_all() && rule.literal.size() - 1 > longest) longest = rule.literal.size() - 1;
  }
  return longest;
}

constexpr bool All(bool (*holds)(const Rule&)) {
  for (const Rule& rule : kRules) {
    if (!holds(rule)) return false;
  }
  return true;
}

/// KMP's table for one literal: fall[j] is the longest proper border of literal[0, j).
template <std::size_t kRule>
constexpr auto Borders() {
  constexpr std::string_view text = kRules[kRule].literal;
  std::array<std::uint8_t, text.size() + 1> fall{};
  std::size_t k = 0;
  for (std::size_t j = 1; j < text.size(); ++j) {
    while (k > 0 && text[j] != text[k]) k = fall[k];
    if (text[j] == text[k]) ++k;
    fall[j + 1] = static_cast<std::uint8_t>(k);
  }
  return fall;
}

/// Bit r set: rule r's literal has `byte` right after its backslash.
constexpr std::array<std::uint32_t, 256> RulesBySecondByte() {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    table[static_cast<unsigned char>(kRules[r].literal[1])] |= std::uint32_t{1} << r;
  }
  return table;
}

/// Whether `text` fed into step `step`, holding nothing, leaves it holding nothing and
/// comes out unchanged: no occurrence in it, and no partial one left at its end.
constexpr bool PassesUnchanged(std::size_t step, std::string_view text) {
  const std::string_view literal = kRules[step].literal;
  if (kRules[step].deletes_all()) {
    std::size_t partials[64] = {};  // lengths; a text of up to 64 bytes
    std::size_t depth = 0;
    for (char c : text) {
      if (depth > 0 && c == literal[partials[depth - 1]]) {
        if (++partials[depth - 1] == literal.size()) return false;
      } else if (c == '\\') {
        partials[depth++] = 1;
      } else {
        depth = 0;
      }
    }
    return depth == 0;
  }
  if (text.find(literal) != std::string_view::npos) return false;
  for (std::size_t k = 1; k < literal.size() && k <= text.size(); ++k) {
    if (text.substr(text.size() - k) == literal.substr(0, k)) return false;
  }
  return true;
}

/// Bit q set, at [r][m]: the first m bytes of rule r's literal pass step q unchanged
/// (PassesUnchanged), or its bytes from m on do, for `rest`.
constexpr std::array<std::array<std::uint32_t, 17>, kRuleCount> PiecesUnchangedSteps(bool rest) {
  std::array<std::array<std::uint32_t, 17>, kRuleCount> masks{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    const std::string_view literal = kRules[r].literal;
    for (std::size_t m = 1; m < literal.size(); ++m) {
      const std::string_view piece = rest ? literal.substr(m) : literal.substr(0, m);
      for (std::size_t q = 0; q < kRuleCount; ++q) {
        if (PassesUnchanged(q, piece)) masks[r][m] |= std::uint32_t{1} << q;
      }
    }
  }
  return masks;
}

/// Bit q set, at [r][m]: the first m bytes of rule r's literal begin rule q's literal and
/// are shorter than it.
constexpr std::array<std::array<std::uint32_t, 17>, kRuleCount> PrefixesBeginning() {
  std::array<std::array<std::uint32_t, 17>, kRuleCount> masks{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    const std::string_view literal = kRules[r].literal;
    for (std::size_t m = 1; m < literal.size(); ++m) {
      for (std::size_t q = 0; q < kRuleCount; ++q) {
        const std::string_view other = kRules[q].literal;
        if (m < other.size() && other.substr(0, m) == literal.substr(0, m)) {
          masks[r][m] |= std::uint32_t{1} << q;
        }
      }
    }
  }
  return masks;
}

/// Bit q set: rule r's literal passes step q unchanged (PassesUnchanged).
constexpr std::array<std::uint32_t, kRuleCount> UnchangedSteps() {
  std::array<std::uint32_t, kRuleCount> masks{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    for (std::size_t q = 0; q < kRuleCount; ++q) {
      if (q != r && PassesUnchanged(q, kRules[r].literal)) masks[r] |= std::uint32_t{1} << q;
    }
  }
  return masks;
}

}  // namespace rules

/// The filter's rules are kRules[0, kInputLineRules), the clean-up's the rest.
inline constexpr std::size_t kInputLineRules = rules::InputLineRules();
inline constexpr std::size_t kLongestPartial = rules::LongestPartial();
inline constexpr std::array<std::uint32_t, 256> kRulesBySecondByte = rules::RulesBySecondByte();
/// For each rule, the other steps that its literal passes unchanged: where an occurrence
/// stands while no step holds anything, it can be taken in one go.
inline constexpr std::array<std::uint32_t, kRuleCount> kStepsPassedUnchanged = rules::UnchangedSteps();
/// kPrefixPasses[r][m]: the steps that the first m bytes of rule r's literal pass
/// unchanged; kRestPasses[r][m] the same for its bytes from m on; kPrefixBegins[r][m]
/// the steps whose literal they begin, shorter than it.
inline constexpr auto kPrefixPasses = rules::PiecesUnchangedSteps(false);
inline constexpr auto kRestPasses = rules::PiecesUnchangedSteps(true);
inline constexpr auto kPrefixBegins = rules::PrefixesBeginning();

static_assert(rules::ScopesInOrder(), "the join runs once, between the filter and the clean-up");
static_assert(kRuleCount <= 32, "a rule set is one 32-bit mask");
static_assert(rules::All([](const Rule& r) { return r.literal.size() >= 2 && r.literal[0] == '\\'; }),
              "only a backslash can begin an occurrence, and the byte after it picks the candidates");
static_assert(rules::All([](const Rule& r) { return !r.deletes_all() || rules::CountOf(r.literal, '\\') == 1; }),
              "a removal can form an occurrence only out of partial ones that each begin at a "
              "backslash, so that they stack as lengths, and any other byte that does not "
              "continue one settles all of them");
static_assert(rules::All([](const Rule& r) { return !r.deletes_all() || r.replacement.empty(); }),
              "every occurrence is removed, never replaced");
static_assert(rules::All([](const Rule& r) { return r.literal.size() <= 16; }),
              "a literal is compared as two words, and its partial occurrences' lengths are bytes");
static_assert(rules::All([](const Rule& r) { return rules::CountOf(r.literal, '\r') + rules::CountOf(r.literal, '\n') == 0; }),
              "a literal lies within a line");
