// The tests that the line feeder, the chain, the whole-line loop and the edits in turn
// share: each literal as constant words, what the byte after a backslash can begin, what
// stands before a place, and where a line ends. Part of a kernel's own files (kernels.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/byte_blocks.h"
#include "convert/kernels.h"
#include "convert/rules.h"

namespace RTFLINES_KERNEL_NAMESPACE {
namespace {

// Each literal as two words, the first byte lowest.
struct LiteralWords {
  std::uint64_t bytes[2];
  std::uint64_t mask[2];
  std::size_t size;
};

constexpr std::array<LiteralWords, kRuleCount> Words() {
  std::array<LiteralWords, kRuleCount> words{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    const std::string_view text = kRules[r].literal;
    words[r].size = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
      words[r].bytes[i / 8] |= std::uint64_t{static_cast<unsigned char>(text[i])} << 8 * (i % 8);
      words[r].mask[i / 8] |= std::uint64_t{0xFF} << 8 * (i % 8);
    }
  }
  return words;
}

constexpr std::array<LiteralWords, kRuleCount> kWords = Words();

// kRulesBySecondByte, and kSlowAfterBackslash for a backslash or a line end: a byte
// after a backslash that begins no literal but leaves the backslash held by a step.
constexpr std::uint32_t kSlowAfterBackslash = std::uint32_t{1} << 31;
static_assert(kRuleCount < 32, "a bit beside the rules' own");
static_assert((kRulesBySecondByte['\\'] | kRulesBySecondByte['\r'] | kRulesBySecondByte['\n']) == 0,
              "no literal goes on with a backslash or a line end right after its first");

constexpr std::array<std::uint32_t, 256> AfterBackslash() {
  std::array<std::uint32_t, 256> table = kRulesBySecondByte;
  for (unsigned char byte : {'\\', '\r', '\n'}) table[byte] |= kSlowAfterBackslash;
  return table;
}

constexpr std::array<std::uint32_t, 256> kAfterBackslash = AfterBackslash();

// Where each literal's second backslash stands, or its size.
constexpr std::array<std::size_t, kRuleCount> FirstInnerBackslashes() {
  std::array<std::size_t, kRuleCount> at{};
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    const std::string_view text = kRules[r].literal;
    at[r] = text.find('\\', 1) == std::string_view::npos ? text.size() : text.find('\\', 1);
  }
  return at;
}

constexpr std::array<std::size_t, kRuleCount> kFirstInnerBackslash = FirstInnerBackslashes();

// The steps of every-occurrence rules, and those of the filter.
constexpr std::uint32_t kEveryOccurrenceSteps = [] {
  std::uint32_t steps = 0;
  for (std::size_t r = 0; r < kRuleCount; ++r) steps |= std::uint32_t{kRules[r].deletes_all()} << r;
  return steps;
}();
constexpr std::uint32_t kFilterSteps = (std::uint32_t{1} << kInputLineRules) - 1;

// Where the first CR or LF of data[0, size) stands, or `size`. Reads a block past it.
RTFLINES_KERNEL_TARGET inline std::size_t LineEnd(const char* data, std::size_t size) {
  using namespace byte_blocks::RTFLINES_KERNEL;
  std::size_t pos = 0;
  // Four blocks a test past the first, for a long line.
  if (size >= 5 * kBlock && !Any(IsAny<'\r', '\n'>(Load(data)))) {
    for (pos = kBlock; size - pos >= 4 * kBlock; pos += 4 * kBlock) {
      if (Any(IsAny<'\r', '\n'>(Load(data + pos)) | IsAny<'\r', '\n'>(Load(data + pos + kBlock)) |
              IsAny<'\r', '\n'>(Load(data + pos + 2 * kBlock)) |
              IsAny<'\r', '\n'>(Load(data + pos + 3 * kBlock)))) {
        break;
      }
    }
  }
  for (; pos < size; pos += kBlock) {
    const Mask ends = EqualAny<'\r', '\n'>(Load(data + pos)) & FirstBytes(size - pos);
    if (ends != 0) return pos + FirstSet(ends);
  }
  return size;
}

// Whether the backslash at data[0] gets through the filter, so that its line begins an
// output line: the backslashes in a row from it end at a byte that is no literal's of
// the filter after a backslash. Each of them begins at most a partial occurrence that
// this byte parts, with no removal, and with the top one all below it go through.
inline bool BeginsOutputLine(const char* data, std::size_t size) {
  std::size_t after = 1;
  while (after < size && data[after] == '\\') ++after;
  return after < size &&
         (kAfterBackslash[static_cast<unsigned char>(data[after])] & kFilterSteps) == 0;
}

// The longest partial occurrence of rule q's literal that ends right before `at`, within
// the `within` bytes before it.
inline std::size_t HeldBefore(const char* at, std::size_t q, std::size_t within) {
  const std::string_view literal = kRules[q].literal;
  for (std::size_t length = std::min(literal.size() - 1, within); length > 0; --length) {
    if (at[-static_cast<std::ptrdiff_t>(length)] == '\\' &&
        std::memcmp(at - length, literal.data(), length) == 0) {
      return length;
    }
  }
  return 0;
}

// How many bytes at `at` (16 readable) agree with the literal, up to its size.
inline std::size_t Agreeing(const char* at, const LiteralWords& words) {
  if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
    for (int w = 0; w < 2; ++w) {
      const std::uint64_t x =
          (byte_blocks::LoadAs<std::uint64_t>(at + 8 * w) ^ words.bytes[w]) & words.mask[w];
      if (x != 0) return 8 * w + static_cast<std::size_t>(__builtin_ctzll(x)) / 8;
    }
    return words.size;
  }
  std::size_t i = 0;
  while (i < words.size &&
         static_cast<unsigned char>(at[i]) == (words.bytes[i / 8] >> 8 * (i % 8) & 0xFF)) {
    ++i;
  }
  return i;
}

// Whether the literal stands whole at `at` (16 readable); one word where it fits in one.
inline __attribute__((always_inline)) bool StandsWhole(const char* at, const LiteralWords& words) {
  if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return Agreeing(at, words) == words.size;
  const std::uint64_t low =
      (byte_blocks::LoadAs<std::uint64_t>(at) ^ words.bytes[0]) & words.mask[0];
  if (words.size <= 8) return low == 0;
  return (low | ((byte_blocks::LoadAs<std::uint64_t>(at + 8) ^ words.bytes[1]) & words.mask[1])) == 0;
}

}  // namespace
}  // namespace RTFLINES_KERNEL_NAMESPACE
