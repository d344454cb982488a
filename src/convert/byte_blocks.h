// Sixteen bytes at a time: where a line's bytes are sought with one compare per block
// instead of one library call per byte sought, which costs more than it saves where hits
// are close together. SSE2 where the compiler has it, word arithmetic elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(RTFLINES_PORTABLE_BLOCKS)
#include <emmintrin.h>
#endif

namespace byte_blocks {

inline constexpr std::size_t kBlock = 16;

/// Bit i stands for the block's byte i.
using Mask = std::uint32_t;

/// Any compiler: the block as two words, the first byte lowest.
namespace portable {

struct Block {
  std::uint64_t low;
  std::uint64_t high;
};

inline std::uint64_t LittleEndian(std::uint64_t word) {
  return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? __builtin_bswap64(word) : word;
}

inline Block Load(const char* at) {
  Block block;
  std::memcpy(&block.low, at, 8);
  std::memcpy(&block.high, at + 8, 8);
  return {LittleEndian(block.low), LittleEndian(block.high)};
}

inline void Store(char* at, Block block) {
  const std::uint64_t low = LittleEndian(block.low);
  const std::uint64_t high = LittleEndian(block.high);
  std::memcpy(at, &low, 8);
  std::memcpy(at + 8, &high, 8);
}

// Bit i: byte i of `word` equals `byte`.
inline Mask WordEqual(std::uint64_t word, char byte) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  std::uint64_t x = word ^ (0x0101010101010101u * static_cast<unsigned char>(byte));
  std::uint64_t zero_bytes = ~(((x & kLow7) + kLow7) | x | kLow7);  // 0x80 where equal
  // Gathers the eight high bits into the top byte: every product bit lands apart.
  return static_cast<Mask>(((zero_bytes >> 7) * 0x0102040810204080u) >> 56);
}

inline Mask Equal(Block block, char byte) {
  return WordEqual(block.low, byte) | WordEqual(block.high, byte) << 8;
}

/// Bit i: byte i of `a` equals byte i of `b`.
inline Mask Same(Block a, Block b) {
  return WordEqual(a.low ^ b.low, '\0') | WordEqual(a.high ^ b.high, '\0') << 8;
}

/// A byte made ready for many compares.
struct Sought {
  char byte;
};

inline Sought Seek(char byte) { return {byte}; }

inline Mask Equal(Block block, Sought sought) { return Equal(block, sought.byte); }

}  // namespace portable

#if defined(__SSE2__) && !defined(RTFLINES_PORTABLE_BLOCKS)
namespace sse2 {

using Block = __m128i;

inline Block Load(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

inline void Store(char* at, Block block) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), block); }

inline Mask Equal(Block block, char byte) {
  return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(byte))));
}

/// Bit i: byte i of `a` equals byte i of `b`.
inline Mask Same(Block a, Block b) {
  return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

/// A byte made ready for many compares: in every byte of a block.
struct Sought {
  __m128i bytes;
};

inline Sought Seek(char byte) { return {_mm_set1_epi8(byte)}; }

inline Mask Equal(Block block, Sought sought) {
  return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, sought.bytes)));
}

}  // namespace sse2
using namespace sse2;
#else
using namespace portable;
#endif

/// The block of the `available` (< kBlock) bytes at `at`, zeros after them.
inline Block LoadPartial(const char* at, std::size_t available) {
  char padded[kBlock] = {};
  std::memcpy(padded, at, available);
  return Load(padded);
}

/// The block at `at` of data that has `available` bytes from there on, zeros after them.
inline Block LoadUpTo(const char* at, std::size_t available) {
  return available >= kBlock ? Load(at) : LoadPartial(at, available);
}

/// The bits of the first `count` bytes.
inline Mask FirstBytes(std::size_t count) {
  return count >= kBlock ? 0xFFFFu : (Mask{1} << count) - 1;
}

/// The offset of the lowest set bit; `mask` is not 0.
inline std::size_t FirstSet(Mask mask) { return static_cast<std::size_t>(__builtin_ctz(mask)); }

/// The offset of the highest set bit; `mask` is not 0.
inline std::size_t LastSet(Mask mask) {
  return static_cast<std::size_t>(31 - __builtin_clz(mask));
}

/// The bits of `mask` below the lowest set bit of `limit`; all of them when `limit` is 0.
inline Mask Below(Mask mask, Mask limit) {
  return limit == 0 ? mask : mask & ((limit & (0 - limit)) - 1);
}


/// A word of type `Word` from any address.
template <class Word>
Word LoadAs(const char* at) {
  Word word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

/// Stores a word of type `Word` at any address.
template <class Word>
void StoreAs(char* at, Word word) {
  std::memcpy(at, &word, sizeof word);
}

/// Moves count (sizeof(Part) to 2 * sizeof(Part)) bytes with two loads of a `Part` each,
/// both before the stores, so that the two ranges may overlap.
template <class Part>
inline __attribute__((always_inline)) void MoveParts(char* to, const char* from,
                                                     std::size_t count) {
  const auto head = LoadAs<Part>(from);
  const auto tail = LoadAs<Part>(from + count - sizeof(Part));
  StoreAs(to, head);
  StoreAs(to + count - sizeof(Part), tail);
}

/// Moves `count` bytes to `to`, a lower address; the two ranges may overlap. Exact to the
/// byte, and without a library call for the short moves that are the most frequent.
inline __attribute__((always_inline)) void MoveDown(char* to, const char* from,
                                                    std::size_t count) {
  if (count > 16) {
    std::memmove(to, from, count);
  } else if (count >= 8) {
    MoveParts<std::uint64_t>(to, from, count);
  } else if (count >= 4) {
    MoveParts<std::uint32_t>(to, from, count);
  } else if (count >= 2) {
    MoveParts<std::uint16_t>(to, from, count);
  } else if (count == 1) {
    *to = *from;
  }
}

}  // namespace byte_blocks
