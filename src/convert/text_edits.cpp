#include "convert/text_edits.h"

#include <cstdint>
#include <cstring>

#include "convert/byte_blocks.h"

namespace {

// The literals are short, and a library call per compare or per move of a few bytes
// would cost more than the work itself.
template <class Word>
Word LoadAs(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

inline __attribute__((always_inline)) bool SameBytes(const char* a, const char* b,
                                                   std::size_t count) {
  if (count >= 8) {
    if (count > 16) return std::memcmp(a, b, count) == 0;
    return LoadAs<std::uint64_t>(a) == LoadAs<std::uint64_t>(b) &&
           LoadAs<std::uint64_t>(a + count - 8) == LoadAs<std::uint64_t>(b + count - 8);
  }
  if (count >= 4) {
    return LoadAs<std::uint32_t>(a) == LoadAs<std::uint32_t>(b) &&
           LoadAs<std::uint32_t>(a + count - 4) == LoadAs<std::uint32_t>(b + count - 4);
  }
  if (count >= 2) {
    return LoadAs<std::uint16_t>(a) == LoadAs<std::uint16_t>(b) &&
           LoadAs<std::uint16_t>(a + count - 2) == LoadAs<std::uint16_t>(b + count - 2);
  }
  return count == 0 || *a == *b;
}

// After a removal the text before the gap holds no occurrence, so the leftmost one left
// can only straddle the gap: `k` bytes before it and the rest after it. The largest such
// k is the leftmost occurrence; 0 when there is none.
std::size_t StraddlingOccurrence(const char* before_end, std::size_t before_size,
                                 const char* after, std::size_t after_size,
                                 std::string_view text) {
  const std::size_t length = text.size();
  const std::size_t most = length - 1 < before_size ? length - 1 : before_size;
  const std::size_t least = after_size >= length - 1 ? 1 : length - after_size;
  for (std::size_t k = most; k >= least; --k) {
    if (*(before_end - k) == text[0] && SameBytes(before_end - k, text.data(), k) &&
        SameBytes(after, text.data() + k, length - k)) {
      return k;
    }
  }
  return 0;
}

// FindText, inlined where it is called once per occurrence.
inline __attribute__((always_inline)) std::size_t Find(const char* data, std::size_t size,
                                                       std::string_view text) {
  using namespace byte_blocks;
  const std::size_t length = text.size();
  if (length == 0 || length > size) return size;
  const std::size_t starts = size - length + 1;
  // A start must show the text's first byte and, length - 1 bytes on, its last: rarely
  // both at once, so that few places need a full compare.
  for (std::size_t pos = 0; pos < starts; pos += kBlock) {
    Mask candidates = Equal(LoadUpTo(data + pos, size - pos), text.front()) &
                      Equal(LoadUpTo(data + pos + length - 1, size - (pos + length - 1)),
                            text.back()) &
                      FirstBytes(starts - pos);
    for (; candidates != 0; candidates &= candidates - 1) {
      std::size_t at = pos + FirstSet(candidates);
      if (SameBytes(data + at, text.data(), length)) return at;
    }
  }
  return size;
}

}  // namespace

std::size_t FindText(const char* data, std::size_t size, std::string_view text) {
  return Find(data, size, text);
}

std::size_t DeleteAllFrom(char* data, std::size_t size, std::string_view text, std::size_t first,
                          std::size_t& untouched) {
  std::size_t kept = first;  // data[0, kept) is done and holds no occurrence
  std::size_t read = first;  // data[read] begins an occurrence
  untouched = first;
  for (;;) {
    read += text.size();
    while (std::size_t k = StraddlingOccurrence(data + kept, kept, data + read, size - read, text)) {
      kept -= k;
      read += text.size() - k;
      if (kept < untouched) untouched = kept;
    }
    std::size_t next = read + Find(data + read, size - read, text);
    MoveDown(data + kept, data + read, next - read);
    kept += next - read;
    if (next == size) return kept;
    read = next;
  }
}

std::size_t ReplaceAt(char* data, std::size_t size, std::size_t at, std::size_t length,
                      std::string_view replacement) {
  std::memcpy(data + at, replacement.data(), replacement.size());
  std::size_t tail = at + length;
  std::memmove(data + at + replacement.size(), data + tail, size - tail);
  return size - (length - replacement.size());
}

void MoveDown(char* to, const char* from, std::size_t count) {
  // Short moves are frequent (short lines, the bytes between two removals) and cheaper
  // done here than through a library call.
  if (count > 16) {
    std::memmove(to, from, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
}

void DeleteAll(std::string& line, std::string_view text) {
  std::size_t first = FindText(line.data(), line.size(), text);
  std::size_t untouched = 0;
  if (first != line.size()) line.resize(DeleteAllFrom(&line[0], line.size(), text, first, untouched));
}

void ReplaceFirst(std::string& line, std::string_view text, std::string_view replacement) {
  std::size_t hit = FindText(line.data(), line.size(), text);
  if (hit != line.size()) line.replace(hit, text.size(), replacement);
}
