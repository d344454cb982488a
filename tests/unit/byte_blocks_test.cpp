#include "convert/byte_blocks.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace byte_blocks;

Mask NaiveEqual(const char* at, std::size_t available, char byte) {
  Mask mask = 0;
  for (std::size_t i = 0; i < kBlock && i < available; ++i) {
    if (at[i] == byte) mask |= Mask{1} << i;
  }
  return mask;
}

// Bytes drawn from the sought ones and their near neighbours (high bit set, one bit off),
// where word arithmetic would carry or borrow wrongly.
TEST(ByteBlocks, EqualMarksExactlyTheEqualBytes) {
  const char kSought[] = {'\r', '\n', '\\', ' ', '\0'};
  const char kBytes[] = {'\r', '\n', '\\', ' ', '\0', '\x0C', '\x0B', ']', '\x8D', '\x8A',
                         '\xDC', '\xFF', '\x80', '\x01', '!', 'a'};
  std::mt19937 engine(7);
  for (int round = 0; round < 20000; ++round) {
    char block[kBlock];
    for (char& byte : block) byte = kBytes[engine() % sizeof kBytes];
    for (char sought : kSought) {
      const Mask expected = NaiveEqual(block, kBlock, sought);
      ASSERT_EQ(portable::Equal(portable::Load(block), sought), expected);
      ASSERT_EQ(Equal(Load(block), sought), expected);
      ASSERT_EQ(portable::Equal(portable::Load(block), portable::Seek(sought)), expected);
      ASSERT_EQ(Equal(Load(block), Seek(sought)), expected);
      const std::size_t available = engine() % kBlock;
      ASSERT_EQ(Equal(LoadPartial(block, available), sought) & FirstBytes(available),
                NaiveEqual(block, available, sought));
    }
  }
}

TEST(ByteBlocks, BelowKeepsTheBitsBeforeTheFirstLimit) {
  EXPECT_EQ(Below(0b1011'0110u, 0b0010'0000u), 0b0001'0110u);
  EXPECT_EQ(Below(0b1011'0110u, 0u), 0b1011'0110u);
  EXPECT_EQ(Below(0b0000'0110u, 0b0000'0001u), 0u);
  EXPECT_EQ(FirstBytes(3), 0b111u);
  EXPECT_EQ(FirstBytes(kBlock), 0xFFFFu);
}

}  // namespace
