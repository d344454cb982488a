// The literals that the passes edit, and where they occur in a stretch of bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/byte_blocks.h"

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

/// Every occurrence in a stretch of bytes, in order, as long as they fit, and the first
/// of each literal in any case: most lines hold a few literals, and a line with more is
/// edited from its first occurrences alone.
class OccurrenceList {
 public:
  struct Entry {
    std::uint32_t at;
    Literal literal;
  };
  static constexpr int kCapacity = 24;

  /// Appends an occurrence behind those listed; one that does not fit leaves the list
  /// incomplete.
  void Add(Literal literal, std::size_t at) {
    firsts_.Note(literal, at);
    if (count_ < kCapacity && at <= UINT32_MAX) {
      entries_[count_++] = {static_cast<std::uint32_t>(at), literal};
    } else {
      complete_ = false;
    }
  }
  /// Appends `other`'s occurrences, `offset` bytes further on.
  void Append(const OccurrenceList& other, std::size_t offset) {
    for (int i = 0; i < other.count_; ++i) Add(other.entries_[i].literal, offset + other.entries_[i].at);
    if (!other.complete_) {
      complete_ = false;
      for (unsigned bits = other.found(); bits != 0; bits &= bits - 1) {
        const Literal literal = static_cast<Literal>(__builtin_ctz(bits));
        firsts_.Note(literal, offset + other.firsts_.first[literal]);
      }
    }
  }
  void Clear() {
    count_ = 0;
    firsts_.found = 0;
    complete_ = true;
  }
  /// Copies `other`, entries and all.
  void Assign(const OccurrenceList& other) {
    Clear();
    Append(other, 0);
  }
  /// Keeps the occurrences for which keep(entry, at) is true, each at the position it
  /// leaves in `at`, which is never later than the one before it; for a complete list.
  template <class Keep>
  void Rewrite(Keep keep) {
    const int listed = count_;
    Clear();
    for (int i = 0; i < listed; ++i) {  // entry i is read before any entry up to i is written
      const Entry entry = entries_[i];
      std::size_t at = entry.at;
      if (keep(entry, at)) Add(entry.literal, at);
    }
  }

  /// Bit l set: literal l occurs, listed or not.
  unsigned found() const { return firsts_.found; }
  const Occurrences& firsts() const { return firsts_; }
  bool complete() const { return complete_; }
  int size() const { return count_; }
  const Entry& operator[](int i) const { return entries_[i]; }

 private:
  int count_ = 0;
  bool complete_ = true;
  Occurrences firsts_;
  Entry entries_[kCapacity];
};

/// The longest literal's length less one: how far before a junction an occurrence that
/// reaches over it can begin.
inline constexpr std::size_t kLiteralReach = kLiteralText[kIndentsUnderlineOn].size() - 1;

/// The literal that begins at `at`, which has `available` bytes from there on, or
/// kLiteralCount when none does. Judged by the two bytes after the backslash first,
/// which tell the literals apart: most backslashes begin none.
inline Literal LiteralAt(const char* at, std::size_t available) {
  constexpr auto kKey = [](char second, char third) {
    return static_cast<unsigned char>(second) | static_cast<unsigned>(static_cast<unsigned char>(third)) << 8;
  };
  constexpr auto kKeyOf = [kKey](Literal literal) {
    return kKey(kLiteralText[literal][1], kLiteralText[literal][2]);
  };
  const auto begins = [at, available](Literal literal) {
    const std::string_view text = kLiteralText[literal];
    return available >= text.size() && std::memcmp(at, text.data(), text.size()) == 0
               ? literal
               : kLiteralCount;
  };
  if (available < 4 || at[0] != '\\') return kLiteralCount;
  switch (kKey(at[1], at[2])) {
    case kKeyOf(kItalicOff): return begins(kItalicOff);
    case kKeyOf(kItalicOn): return begins(kItalicOn);
    case kKeyOf(kUnderlineOffParagraph): return begins(kUnderlineOffParagraph);
    case kKeyOf(kParagraph): return begins(kParagraph);
    case kKeyOf(kFontSize24): return begins(kFontSize24);
    case kKeyOf(kFontOneBoldOff): return begins(kFontOneBoldOff);
    case kKeyOf(kIndentsUnderlineOn): return begins(kIndentsUnderlineOn);
    default: return kLiteralCount;
  }
}

/// Calls found(literal, at) for each literal in data[0, bound) that begins before
/// `junction`, within kLiteralReach bytes of it, and ends after it.
template <class Found>
void ForEachOverJunction(const char* data, std::size_t junction, std::size_t bound, Found found) {
  using namespace byte_blocks;
  const std::size_t from = junction > kLiteralReach ? junction - kLiteralReach : 0;
  Mask slashes = Equal(LoadUpTo(data + from, bound - from), '\\') & FirstBytes(junction - from);
  for (; slashes != 0; slashes &= slashes - 1) {
    const std::size_t at = from + FirstSet(slashes);
    const Literal literal = LiteralAt(data + at, bound - at);
    if (literal != kLiteralCount && at + kLiteralText[literal].size() > junction) found(literal, at);
  }
}
