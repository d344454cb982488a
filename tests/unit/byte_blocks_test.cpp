#include "convert/byte_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "convert/kernels.h"
#include "system_probe.h"

namespace {

using namespace byte_blocks;

Mask NaiveEqual(const char* at, char byte) {
  Mask mask = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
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

// One block code's two compares, each on blocks loaded from memory.
struct Compares {
  const char* name;
  Mask (*equal)(const char* at, char byte);
  Mask (*same)(const char* a, const char* b);
};

#if defined(RTFLINES_SIMD_BLOCKS)
__attribute__((target("sse2"))) Mask Sse2Equal(const char* at, char byte) {
  return sse2::Equal(sse2::Load(at), byte);
}
__attribute__((target("sse2"))) Mask Sse2Same(const char* a, const char* b) {
  return sse2::Same(sse2::Load(a), sse2::Load(b));
}
__attribute__((target("avx2"))) Mask Avx2Equal(const char* at, char byte) {
  return avx2::Equal(avx2::Load(at), byte);
}
__attribute__((target("avx2"))) Mask Avx2Same(const char* a, const char* b) {
  return avx2::Same(avx2::Load(a), avx2::Load(b));
}
#endif

// Every block code this build has that this machine runs.
std::vector<Compares> BlockCodes() {
  std::vector<Compares> codes = {
      {"portable", [](const char* at, char byte) { return portable::Equal(portable::Load(at), byte); },
       [](const char* a, const char* b) { return portable::Same(portable::Load(a), portable::Load(b)); }}};
#if defined(RTFLINES_SIMD_BLOCKS)
  if (ChosenBlockCode() != BlockCode::kPortable) codes.push_back({"SSE2", Sse2Equal, Sse2Same});
  if (ChosenBlockCode() == BlockCode::kAvx2) codes.push_back({"AVX2", Avx2Equal, Avx2Same});
#endif
  return codes;
}

// Bytes drawn from the sought ones and their near neighbours (high bit set, one bit off),
// where word arithmetic would carry or borrow wrongly.
TEST(ByteBlocks, EqualAndSameMarkExactlyTheEqualBytes) {
  const char kSought[] = {'\r', '\n', '\\', ' ', '\0'};
  const char kBytes[] = {'\r', '\n', '\\', ' ', '\0', '\x0C', '\x0B', ']', '\x8D', '\x8A',
                         '\xDC', '\xFF', '\x80', '\x01', '!', 'a'};
  std::mt19937 engine(7);
  for (const Compares& code : BlockCodes()) {
    SCOPED_TRACE(code.name);
    for (int round = 0; round < 20000; ++round) {
      char block[kBlock];
      char other[kBlock];
      for (char& byte : block) byte = kBytes[engine() % sizeof kBytes];
      for (char& byte : other) byte = kBytes[engine() % sizeof kBytes];
      for (char sought : kSought) ASSERT_EQ(code.equal(block, sought), NaiveEqual(block, sought));
      ASSERT_EQ(code.same(block, other), NaiveSame(block, other));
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
  EXPECT_EQ(chosen, BlockCode::kSse2);
#else
  EXPECT_EQ(chosen, SystemReportsAvx2() ? BlockCode::kAvx2 : BlockCode::kSse2);
#endif
}

TEST(ByteBlocks, BelowKeepsTheBitsBeforeTheFirstLimit) {
  EXPECT_EQ(Below(0b1011'0110u, 0b0010'0000u), 0b0001'0110u);
  EXPECT_EQ(Below(0b1011'0110u, 0u), 0b1011'0110u);
  EXPECT_EQ(Below(0b0000'0110u, 0b0000'0001u), 0u);
  EXPECT_EQ(FirstBytes(3), 0b111u);
  EXPECT_EQ(FirstBytes(kBlock), 0xFFFF'FFFFu);
  EXPECT_EQ(FirstBytes(kBlock - 1), 0x7FFF'FFFFu);
}

}  // namespace
