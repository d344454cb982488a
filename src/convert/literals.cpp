#include "convert/literals.h"

#include <cstdint>
#include <cstring>

namespace {

// Eight bytes at a time: lines and backslashes are found with word arithmetic instead
// of one library search per byte sought, which costs more than it saves on short lines.
constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

std::uint64_t LoadWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  // The byte at `at` goes to the low end, so that the lowest marked bit is the first byte.
  if (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
  return word;
}

// The high bit of every byte of `word` that equals `byte`, and no other bit.
std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  std::uint64_t x = word ^ (kOnes * byte);
  return ~(((x & ~kHighBits) + ~kHighBits) | x) & kHighBits;
}

// The index of the byte of the lowest marked bit.
std::size_t FirstMarked(std::uint64_t marks) {
  return static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
}

bool Begins(const char* at, std::size_t available, Literal literal) {
  std::string_view text = kLiteralText[literal];
  return available >= text.size() && std::memcmp(at, text.data(), text.size()) == 0;
}

// The literal that begins at the backslash `at`, judged by the byte after it.
Literal LiteralAt(const char* at, std::size_t available) {
  if (available < 2) return kLiteralCount;
  switch (at[1]) {
    case 'i':
      if (Begins(at, available, kItalicOff)) return kItalicOff;
      if (Begins(at, available, kItalicOn)) return kItalicOn;
      break;
    case 'u':
      if (Begins(at, available, kUnderlineOffParagraph)) return kUnderlineOffParagraph;
      break;
    case 'p':
      if (Begins(at, available, kParagraph)) return kParagraph;
      break;
    case 'f':
      if (Begins(at, available, kFontSize24)) return kFontSize24;
      if (Begins(at, available, kFontOneBoldOff)) return kFontOneBoldOff;
      break;
    case 'l':
      if (Begins(at, available, kIndentsUnderlineOn)) return kIndentsUnderlineOn;
      break;
    default:
      break;
  }
  return kLiteralCount;
}

void Record(const char* data, std::size_t at, std::size_t bound, Occurrences& occurrences) {
  Literal literal = LiteralAt(data + at, bound - at);
  if (literal != kLiteralCount) occurrences.Note(literal, at);
}

}  // namespace

std::size_t ScanLine(const char* data, std::size_t from, std::size_t to, std::size_t bound,
                     Occurrences& occurrences) {
  std::size_t pos = from;
  for (; pos + 8 <= to; pos += 8) {
    std::uint64_t word = LoadWord(data + pos);
    std::uint64_t ends = BytesEqual(word, '\r') | BytesEqual(word, '\n');
    std::uint64_t backslashes = BytesEqual(word, '\\');
    if (ends != 0) backslashes &= (ends & (0 - ends)) - 1;
    for (; backslashes != 0; backslashes &= backslashes - 1) {
      Record(data, pos + FirstMarked(backslashes), bound, occurrences);
    }
    if (ends != 0) return pos + FirstMarked(ends);
  }
  for (; pos < to; ++pos) {
    if (data[pos] == '\r' || data[pos] == '\n') return pos;
    if (data[pos] == '\\') Record(data, pos, bound, occurrences);
  }
  return to;
}
