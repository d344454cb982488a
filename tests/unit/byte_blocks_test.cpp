/*
 * Holds the converter's block compares, which turn a block of bytes into a bit mask, against plain
 * loops over the same bytes. A macro wraps the calls of a block code in ordinary functions, a
 * table gathers the sets this machine can run, and one test drives that table with random blocks,
 * so portable and SIMD code face the same expectations. Two further tests check which kernel is
 * chosen and the helpers that trim a mask.
 */
#include "convert/byte_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "convert/kernels.h"
#include "system_probe.h"

namespace {

using namespace byte_blocks;

// Bit i stands for the byte at at[i], lowest bit first: a block starting "a\ra" gives 0b010 in its
// low bits when CR is sought.
Mask NaiveEqual(const char* at, char byte) {
  Mask mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The 1 is a Mask so that the shift reaches the last byte's bit without passing through a
    // signed int.
    if (at[i] == byte) mask |= Mask{1} << i;
  }
  return mask;
}

Mask NaiveSame(const char* a, const char* b) {
  Mask mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    if (a[i] == b[i]) mask |= Mask{1} << i;
  }
  return mask;
}

// One block code's compares, each on blocks loaded from memory.
struct Compares {
  const char* name;
  // The block is loaded inside the wrapper, so vector types stay out of these signatures and one
  // table serves all the codes.
  Mask (*equal)(const char* at, char byte);
  Mask (*same)(const char* a, const char* b);
  Mask (*line_bytes)(const char* at);  // EqualAny of CR, LF, backslash
  Mask (*letters)(const char* at);     // InRange of 'f' to 'u'
  Mask (*controls)(const char* at);    // InRange of 0 to CR
  bool (*any_nul)(const char* at);
  bool (*all_same)(const char* a, const char* b);
};

// The calls of one block code's namespace, for Compares.
#define RTFLINES_COMPARES(target, code)                                                            \
  target Mask code##Equal(const char* at, char byte) { return code::Equal(code::Load(at), byte); } \
  target Mask code##Same(const char* a, const char* b) {                                           \
    return code::Same(code::Load(a), code::Load(b));                                               \
  }                                                                                                \
  target Mask code##LineBytes(const char* at) {                                                    \
    return code::EqualAny<'\r', '\n', '\\'>(code::Load(at));                                       \
  }                                                                                                \
  target Mask code##Letters(const char* at) {                                                      \
    return code::Marks(code::InRange<'f', 'u'>(code::Load(at)));                                   \
  }                                                                                                \
  target Mask code##Controls(const char* at) {                                                     \
    return code::Marks(code::InRange<0, '\r'>(code::Load(at)));                                    \
  }                                                                                                \
  target bool code##AnyNul(const char* at) { return code::Any(code::Is(code::Load(at), '\0')); }   \
  target bool code##AllSame(const char* a, const char* b) {                                        \
    return code::AllSame(code::Load(a), code::Load(b));                                            \
  }

// The empty first argument leaves the portable functions without a target attribute; the SIMD ones
// need theirs to use instructions that the rest of the file is not necessarily compiled for.
RTFLINES_COMPARES(, portable)
#if defined(RTFLINES_SIMD_BLOCKS)
RTFLINES_COMPARES(__attribute__((target("sse2"))), sse2)
RTFLINES_COMPARES(RTFLINES_AVX2_TARGET, avx2)
#endif

// Every block code this build has that this machine runs.
std::vector<Compares> BlockCodes() {
  std::vector<Compares> codes = {{"portable", portableEqual, portableSame, portableLineBytes,
                                  portableLetters, portableControls, portableAnyNul,
                                  portableAllSame}};
#if defined(RTFLINES_SIMD_BLOCKS)
  // Compiled in does not mean runnable: calling a wrapper whose instructions the processor lacks
  // would end the test program, so the machine is asked first.
  if (MachineRuns(BlockCode::kSse2)) {
    codes.push_back({"SSE2", sse2Equal, sse2Same, sse2LineBytes, sse2Letters, sse2Controls,
                     sse2AnyNul, sse2AllSame});
  }
  if (MachineRuns(BlockCode::kAvx2)) {
    codes.push_back({"AVX2", avx2Equal, avx2Same, avx2LineBytes, avx2Letters, avx2Controls,
                     avx2AnyNul, avx2AllSame});
  }
#endif
  return codes;
}

// Bytes drawn from the sought ones and their near neighbours (high bit set, one bit off),
// where word arithmetic would carry or borrow wrongly.
TEST(ByteBlocks, ComparesMarkExactlyTheEqualBytes) {
  const char kSought[] = {'\r', '\n', '\\', ' ', '\0'};
  // The ranges get their neighbours too: 'e' and 'v' lie just outside 'f' to 'u', '\x0E' just
  // above CR, and '\xE6' and '\xF5' are 'f' and 'u' with the high bit set.
  const char kBytes[] = {'\r',   '\n',   '\\',   ' ',    '\0',   '\x0C', '\x0B',
                         ']',    '\x8D', '\x8A', '\xDC', '\xFF', '\x80', '\x01',
                         '!',    'a',    'e',    'f',    'p',    'u',    'v',
                         '\xE6', '\xF5', '\x7F', '\x0E', '\x09', '\x8C', '\x8E'};
  // The fixed seed makes a failure repeat; the engine runs on from one block code to the next, so
  // they see different blocks.
  std::mt19937 engine(7);
  for (const Compares& code : BlockCodes()) {
    SCOPED_TRACE(code.name);
    for (int round = 0; round < 20000; ++round) {
      char block[kBlock];
      char other[kBlock];
      for (char& byte : block) byte = kBytes[engine() % sizeof kBytes];
      for (char& byte : other) byte = kBytes[engine() % sizeof kBytes];
      for (char sought : kSought) ASSERT_EQ(code.equal(block, sought), NaiveEqual(block, sought));
      ASSERT_EQ(code.line_bytes(block),
                NaiveEqual(block, '\r') | NaiveEqual(block, '\n') | NaiveEqual(block, '\\'));
      Mask letters = 0;
      for (char c = 'f'; c <= 'u'; ++c) letters |= NaiveEqual(block, c);
      ASSERT_EQ(code.letters(block), letters);
      // Built from equalities, the expected mask does not depend on the sign of char: '\x8D' is
      // negative where char is signed, and a bare comparison with CR would count it.
      Mask controls = 0;
      for (char c = '\0'; c <= '\r'; ++c) controls |= NaiveEqual(block, c);
      ASSERT_EQ(code.controls(block), controls);
      ASSERT_EQ(code.any_nul(block), NaiveEqual(block, '\0') != 0);
      ASSERT_EQ(code.same(block, other), NaiveSame(block, other));
      ASSERT_EQ(code.all_same(block, other), NaiveSame(block, other) == ~Mask{0});
      // Two random blocks practically never agree in all their bytes, so this line supplies the
      // true case.
      ASSERT_TRUE(code.all_same(block, block));
    }
  }
}

// The kernel the converter takes: the one this machine runs, by what the system says of
// it, unless the build asks for one.
TEST(BlockCode, IsTheOneThisMachineRuns) {
  const BlockCode chosen = ChosenBlockCode();
  std::printf("converter kernel: %s (system reports AVX2: %s)\n", BlockCodeName(chosen),
              SystemReportsAvx2() ? "yes" : "no");
#if !defined(RTFLINES_SIMD_BLOCKS)
  EXPECT_EQ(chosen, BlockCode::kPortable);
#elif defined(RTFLINES_FORCE_SSE2)
  // The forced build expects SSE2 even where the system reports AVX2.
  EXPECT_EQ(chosen, BlockCode::kSse2);
#else
  EXPECT_EQ(chosen, SystemReportsAvx2() ? BlockCode::kAvx2 : BlockCode::kSse2);
#endif
}

TEST(ByteBlocks, BelowKeepsTheBitsBeforeTheFirstLimit) {
  // The lowest set bit of the second argument is bit 5, so bits 0 to 4 survive.
  EXPECT_EQ(Below(0b1011'0110u, 0b0010'0000u), 0b0001'0110u);
  // With no limit set, the whole mask stays.
  EXPECT_EQ(Below(0b1011'0110u, 0u), 0b1011'0110u);
  // A limit at bit 0 leaves nothing before it.
  EXPECT_EQ(Below(0b0000'0110u, 0b0000'0001u), 0u);
  EXPECT_EQ(FirstBytes(3), 0b111u);
  // The full block is an edge case: shifting a 32-bit 1 by 32 is undefined, so the mask cannot
  // come from that shift less one.
  EXPECT_EQ(FirstBytes(kBlock), 0xFFFF'FFFFu);
  EXPECT_EQ(FirstBytes(kBlock - 1), 0x7FFF'FFFFu);
}

}  // namespace
