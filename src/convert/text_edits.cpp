#include "convert/text_edits.h"

#include <cstring>

#include "convert/byte_blocks.h"

namespace {

// After a removal the text before the gap holds no occurrence, so the leftmost one left
// can only straddle the gap: `k` bytes before it and the rest after it. The largest such
// k is the leftmost occurrence; 0 when there is none.
std::size_t StraddlingOccurrence(const char* before_end, std::size_t before_size,
                                 const char* after, std::size_t after_size,
                                 std::string_view text) {
  for (std::size_t k = text.size() - 1; k >= 1; --k) {
    std::size_t rest = text.size() - k;
    if (k <= before_size && rest <= after_size && *(before_end - k) == text[0] &&
        std::memcmp(before_end - k, text.data(), k) == 0 &&
        std::memcmp(after, text.data() + k, rest) == 0) {
      return k;
    }
  }
  return 0;
}

}  // namespace

std::size_t FindText(const char* data, std::size_t size, std::string_view text) {
  using namespace byte_blocks;
  const std::size_t length = text.size();
  if (length == 0 || length > size) return size;
  const std::size_t starts = size - length + 1;
  // A start must show the text's first byte and, length - 1 bytes on, its last: rarely
  // both at once, so that few places need a full compare.
  std::size_t pos = 0;
  for (; pos < starts; pos += kBlock) {
    Mask candidates = Equal(LoadUpTo(data + pos, size - pos), text.front()) &
                      Equal(LoadUpTo(data + pos + length - 1, size - (pos + length - 1)),
                            text.back()) &
                      FirstBytes(starts - pos);
    for (; candidates != 0; candidates &= candidates - 1) {
      std::size_t at = pos + FirstSet(candidates);
      if (std::memcmp(data + at, text.data(), length) == 0) return at;
    }
  }
  return size;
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
    std::size_t next = read + FindText(data + read, size - read, text);
    std::memmove(data + kept, data + read, next - read);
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

void DeleteAll(std::string& line, std::string_view text) {
  std::size_t first = FindText(line.data(), line.size(), text);
  std::size_t untouched = 0;
  if (first != line.size()) line.resize(DeleteAllFrom(&line[0], line.size(), text, first, untouched));
}

void ReplaceFirst(std::string& line, std::string_view text, std::string_view replacement) {
  std::size_t hit = FindText(line.data(), line.size(), text);
  if (hit != line.size()) line.replace(hit, text.size(), replacement);
}
