#include "convert/text_edits.h"

#include <cstring>

namespace {

// After a removal the text before the gap holds no occurrence, so the leftmost one left
// can only straddle the gap: `k` bytes before it and the rest after it. The largest such
// k is the leftmost occurrence; 0 when there is none.
std::size_t StraddlingOccurrence(const char* before_end, std::size_t before_size,
                                 const char* after, std::size_t after_size,
                                 std::string_view text) {
  for (std::size_t k = text.size() - 1; k >= 1; --k) {
    std::size_t rest = text.size() - k;
    if (k <= before_size && rest <= after_size &&
        std::memcmp(before_end - k, text.data(), k) == 0 &&
        std::memcmp(after, text.data() + k, rest) == 0) {
      return k;
    }
  }
  return 0;
}

}  // namespace

std::size_t FindText(const char* data, std::size_t size, std::string_view text) {
  if (text.empty() || text.size() > size) return size;
  const char first = text[0];
  const std::size_t rest = text.size() - 1;
  const char* last_start = data + (size - text.size());
  for (const char* p = data; p <= last_start;) {
    const void* hit = std::memchr(p, first, static_cast<std::size_t>(last_start - p) + 1);
    if (hit == nullptr) break;
    p = static_cast<const char*>(hit);
    if (std::memcmp(p + 1, text.data() + 1, rest) == 0) return static_cast<std::size_t>(p - data);
    ++p;
  }
  return size;
}

std::size_t DeleteAllInto(char* dst, const char* src, std::size_t size, std::string_view text) {
  if (text.empty()) {
    if (dst != src) std::memmove(dst, src, size);
    return size;
  }
  std::size_t kept = 0;  // bytes stored at dst
  std::size_t read = 0;  // bytes of src consumed
  for (;;) {
    std::size_t hit = read + FindText(src + read, size - read, text);
    if (dst + kept != src + read) std::memmove(dst + kept, src + read, hit - read);
    kept += hit - read;
    if (hit == size) return kept;
    read = hit + text.size();
    while (std::size_t k = StraddlingOccurrence(dst + kept, kept, src + read, size - read, text)) {
      kept -= k;
      read += text.size() - k;
    }
  }
}

std::size_t ReplaceFirstInPlace(char* data, std::size_t size, std::string_view text,
                                std::string_view replacement) {
  std::size_t hit = FindText(data, size, text);
  if (hit == size) return size;
  std::memcpy(data + hit, replacement.data(), replacement.size());
  std::size_t tail = hit + text.size();
  std::memmove(data + hit + replacement.size(), data + tail, size - tail);
  return size - (text.size() - replacement.size());
}

void DeleteAll(std::string& line, std::string_view text) {
  line.resize(DeleteAllInto(&line[0], line.data(), line.size(), text));
}

void ReplaceFirst(std::string& line, std::string_view text, std::string_view replacement) {
  std::size_t hit = FindText(line.data(), line.size(), text);
  if (hit != line.size()) line.replace(hit, text.size(), replacement);
}
