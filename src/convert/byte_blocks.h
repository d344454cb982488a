// Thirty-two bytes of a line compared at once: where its bytes are sought with one
// compare per block instead of one per byte. One namespace per instruction set, each
// with the same few calls; a converter kernel (kernels.h) takes one of them (measure 8
// of README.md beside this file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(RTFLINES_PORTABLE_BLOCKS)
#define RTFLINES_SIMD_BLOCKS 1
#include <immintrin.h>
#endif

namespace byte_blocks {

/// What every block code shares.
namespace shared {

inline constexpr std::size_t kBlock = 32;

/// Bit i stands for the block's byte i.
using Mask = std::uint32_t;

/// The bits of the first `count` bytes.
inline Mask FirstBytes(std::size_t count) {
  return count >= kBlock ? ~Mask{0} : (Mask{1} << count) - 1;
}

/// The offset of the lowest set bit; `mask` is not 0.
inline std::size_t FirstSet(Mask mask) { return static_cast<std::size_t>(__builtin_ctz(mask)); }

/// The offset of the highest set bit; `mask` is not 0.
inline std::size_t LastSet(Mask mask) { return static_cast<std::size_t>(31 - __builtin_clz(mask)); }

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

}  // namespace shared

using namespace shared;

/// Any compiler: the block as four words, the first byte lowest.
namespace portable {

using namespace shared;

struct Block {
  std::uint64_t words[4];
};

inline std::uint64_t LittleEndian(std::uint64_t word) {
  return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? __builtin_bswap64(word) : word;
}

inline Block Load(const char* at) {
  Block block;
  for (int w = 0; w < 4; ++w) block.words[w] = LittleEndian(LoadAs<std::uint64_t>(at + 8 * w));
  return block;
}

/// Copies a block's bytes from `from` to `to`.
inline void CopyBlock(char* to, const char* from) { std::memcpy(to, from, kBlock); }

// Bit i: the high bit of byte i of `word`, whose other bits are 0.
inline Mask HighBits(std::uint64_t word) {
  // Gathers the eight high bits into the top byte: every product bit lands apart.
  return static_cast<Mask>(((word >> 7) * 0x0102040810204080u) >> 56);
}

// Bit i: byte i of `word` is 0.
inline Mask ZeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  return HighBits(~(((word & kLow7) + kLow7) | word | kLow7));  // 0x80 where 0
}

inline Mask Equal(Block block, char byte) {
  const std::uint64_t spread = 0x0101010101010101u * static_cast<unsigned char>(byte);
  Mask mask = 0;
  for (int w = 0; w < 4; ++w) mask |= ZeroBytes(block.words[w] ^ spread) << 8 * w;
  return mask;
}

/// Bit i: byte i of `block` is one of kBytes.
template <char... kBytes>
Mask EqualAny(Block block) {
  return (Equal(block, kBytes) | ...);
}

/// Bit i: byte i of `block` lies in [kLow, kHigh], which lies within 0 to 0x7E.
template <unsigned char kLow, unsigned char kHigh>
Mask InRange(Block block) {
  static_assert(kLow <= kHigh && kHigh <= 0x7E, "no byte's sum carries over");
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kLow7 = 0x7F * kOnes;
  Mask mask = 0;
  for (int w = 0; w < 4; ++w) {
    const std::uint64_t word = block.words[w];
    const std::uint64_t low7 = word & kLow7;
    // 0x80 where the low seven bits are at most kHigh, at least kLow, and the top bit 0.
    const std::uint64_t in =
        ((kOnes * (0x80 + kHigh)) - low7) & (low7 + kOnes * (0x80 - kLow)) & ~word & (kOnes * 0x80);
    mask |= HighBits(in) << 8 * w;
  }
  return mask;
}

/// A yes or no for each byte of a block, joined with &, |, ^ and AndNot before Marks
/// makes a mask of them; here the mask itself.
using Bytes = Mask;
inline Bytes Is(Block block, char byte) { return Equal(block, byte); }
template <char... kBytes>
Bytes IsAny(Block block) {
  return EqualAny<kBytes...>(block);
}
/// a and not b.
inline Bytes AndNot(Bytes a, Bytes b) { return a & ~b; }
inline Mask Marks(Bytes bytes) { return bytes; }
/// Whether any byte is a yes.
inline bool Any(Bytes bytes) { return bytes != 0; }

/// Bit i: byte i of `a` equals byte i of `b`.
inline Mask Same(Block a, Block b) {
  Mask mask = 0;
  for (int w = 0; w < 4; ++w) mask |= ZeroBytes(a.words[w] ^ b.words[w]) << 8 * w;
  return mask;
}

/// Whether the two blocks hold the same bytes.
inline bool AllSame(Block a, Block b) {
  return a.words[0] == b.words[0] && a.words[1] == b.words[1] && a.words[2] == b.words[2] &&
         a.words[3] == b.words[3];
}

}  // namespace portable

#if defined(RTFLINES_SIMD_BLOCKS)
// The calls that each SIMD namespace makes of its own Is and Marks, built for its set:
// IsAny (yes for any of kBytes), Equal (bit i: byte i is `byte`) and EqualAny (bit i:
// byte i is one of kBytes); the compares are joined before the marks are taken.
#define RTFLINES_CALLS_OF_IS(target)                                                  \
  template <char... kBytes>                                                           \
  target Bytes IsAny(Block block) {                                                   \
    return (Is(block, kBytes) | ...);                                                 \
  }                                                                                   \
  target inline Mask Equal(Block block, char byte) { return Marks(Is(block, byte)); } \
  template <char... kBytes>                                                           \
  target Mask EqualAny(Block block) {                                                 \
    return Marks(IsAny<kBytes...>(block));                                            \
  }

/// Every x86-64 machine, and the 32-bit ones that have SSE2: the block as two 16-byte
/// registers. Only code built for SSE2 calls these.
namespace sse2 {

#define RTFLINES_SSE2 __attribute__((target("sse2")))

using namespace shared;

struct Block {
  __m128i low;
  __m128i high;
};

RTFLINES_SSE2 inline Block Load(const char* at) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16))};
}

RTFLINES_SSE2 inline void CopyBlock(char* to, const char* from) {
  const Block block = Load(from);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), block.low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), block.high);
}

/// A yes or no for each byte of a block (0xFF or 0), joined with &, |, ^ and AndNot
/// before Marks makes a mask of them.
struct Bytes {
  __m128i low;
  __m128i high;
};

RTFLINES_SSE2 inline Bytes operator&(Bytes a, Bytes b) {
  return {_mm_and_si128(a.low, b.low), _mm_and_si128(a.high, b.high)};
}
RTFLINES_SSE2 inline Bytes operator|(Bytes a, Bytes b) {
  return {_mm_or_si128(a.low, b.low), _mm_or_si128(a.high, b.high)};
}
RTFLINES_SSE2 inline Bytes operator^(Bytes a, Bytes b) {
  return {_mm_xor_si128(a.low, b.low), _mm_xor_si128(a.high, b.high)};
}
/// a and not b.
RTFLINES_SSE2 inline Bytes AndNot(Bytes a, Bytes b) {
  return {_mm_andnot_si128(b.low, a.low), _mm_andnot_si128(b.high, a.high)};
}

RTFLINES_SSE2 inline Mask Marks(Bytes bytes) {
  return static_cast<Mask>(_mm_movemask_epi8(bytes.low)) |
         static_cast<Mask>(_mm_movemask_epi8(bytes.high)) << 16;
}

/// Whether any byte is a yes: one mark for the two halves.
RTFLINES_SSE2 inline bool Any(Bytes bytes) {
  return _mm_movemask_epi8(_mm_or_si128(bytes.low, bytes.high)) != 0;
}

RTFLINES_SSE2 inline Bytes Is(Block block, char byte) {
  const __m128i spread = _mm_set1_epi8(byte);
  return {_mm_cmpeq_epi8(block.low, spread), _mm_cmpeq_epi8(block.high, spread)};
}

RTFLINES_CALLS_OF_IS(RTFLINES_SSE2)

/// Yes where the byte lies in [kLow, kHigh]: its distance from kLow is no more than theirs.
template <unsigned char kLow, unsigned char kHigh>
RTFLINES_SSE2 inline Bytes InRange(Block block) {
  static_assert(kLow <= kHigh, "a range");
  const __m128i low = _mm_set1_epi8(static_cast<char>(kLow));
  const __m128i span = _mm_set1_epi8(static_cast<char>(kHigh - kLow));
  const __m128i from_low = _mm_sub_epi8(block.low, low);
  const __m128i from_high = _mm_sub_epi8(block.high, low);
  return {_mm_cmpeq_epi8(_mm_min_epu8(from_low, span), from_low),
          _mm_cmpeq_epi8(_mm_min_epu8(from_high, span), from_high)};
}

/// Bit i: byte i of `a` equals byte i of `b`.
RTFLINES_SSE2 inline Mask Same(Block a, Block b) {
  return Marks(Bytes{_mm_cmpeq_epi8(a.low, b.low), _mm_cmpeq_epi8(a.high, b.high)});
}

/// Whether the two blocks hold the same bytes.
RTFLINES_SSE2 inline bool AllSame(Block a, Block b) {
  const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(a.low, b.low), _mm_cmpeq_epi8(a.high, b.high));
  return _mm_movemask_epi8(same) == 0xFFFF;
}

#undef RTFLINES_SSE2

}  // namespace sse2

/// What code built for AVX2 may use: AVX2 and the bit instructions BMI1 and BMI2 that
/// every processor with it has (MachineRuns asks for all three).
#define RTFLINES_AVX2_TARGET __attribute__((target("avx2,bmi,bmi2")))

/// Machines with AVX2 whose system saves its registers: the block as one register. Only
/// code built for AVX2 (RTFLINES_KERNEL_TARGET in an avx2 kernel) calls these.
namespace avx2 {

using namespace shared;

#define RTFLINES_AVX2 RTFLINES_AVX2_TARGET

struct Block {
  __m256i bytes;
};

RTFLINES_AVX2 inline Block Load(const char* at) {
  return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))};
}

RTFLINES_AVX2 inline void CopyBlock(char* to, const char* from) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), Load(from).bytes);
}

/// A yes or no for each byte of a block (0xFF or 0), joined with &, |, ^ and AndNot
/// before Marks makes a mask of them.
struct Bytes {
  __m256i bytes;
};

RTFLINES_AVX2 inline Bytes operator&(Bytes a, Bytes b) {
  return {_mm256_and_si256(a.bytes, b.bytes)};
}
RTFLINES_AVX2 inline Bytes operator|(Bytes a, Bytes b) {
  return {_mm256_or_si256(a.bytes, b.bytes)};
}
RTFLINES_AVX2 inline Bytes operator^(Bytes a, Bytes b) {
  return {_mm256_xor_si256(a.bytes, b.bytes)};
}
/// a and not b.
RTFLINES_AVX2 inline Bytes AndNot(Bytes a, Bytes b) {
  return {_mm256_andnot_si256(b.bytes, a.bytes)};
}

RTFLINES_AVX2 inline Mask Marks(Bytes bytes) {
  return static_cast<Mask>(_mm256_movemask_epi8(bytes.bytes));
}

/// Whether any byte is a yes.
RTFLINES_AVX2 inline bool Any(Bytes bytes) { return _mm256_movemask_epi8(bytes.bytes) != 0; }

RTFLINES_AVX2 inline Bytes Is(Block block, char byte) {
  return {_mm256_cmpeq_epi8(block.bytes, _mm256_set1_epi8(byte))};
}

RTFLINES_CALLS_OF_IS(RTFLINES_AVX2)

/// Yes where the byte lies in [kLow, kHigh]: its distance from kLow is no more than theirs.
template <unsigned char kLow, unsigned char kHigh>
RTFLINES_AVX2 inline Bytes InRange(Block block) {
  static_assert(kLow <= kHigh, "a range");
  const __m256i from_low = _mm256_sub_epi8(block.bytes, _mm256_set1_epi8(static_cast<char>(kLow)));
  const __m256i span = _mm256_set1_epi8(static_cast<char>(kHigh - kLow));
  return {_mm256_cmpeq_epi8(_mm256_min_epu8(from_low, span), from_low)};
}

/// Bit i: byte i of `a` equals byte i of `b`.
RTFLINES_AVX2 inline Mask Same(Block a, Block b) {
  return static_cast<Mask>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a.bytes, b.bytes)));
}

/// Whether the two blocks hold the same bytes.
RTFLINES_AVX2 inline bool AllSame(Block a, Block b) { return Same(a, b) == ~Mask{0}; }

#undef RTFLINES_AVX2

}  // namespace avx2

#undef RTFLINES_CALLS_OF_IS
#endif

}  // namespace byte_blocks
