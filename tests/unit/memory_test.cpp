// The tool's memory requests, as its replaced operators serve them.
#include <gtest/gtest.h>

#include <new>

#include "failing_memory.h"
#include "runtime/memory.h"

namespace {

// A library call that asks without throwing (a temporary buffer, say) gets its memory
// from the same heap as every other request, so that the tool's delete frees it, and its
// failure is the caller's to handle: nothing is recorded for a report.
TEST(MemoryRequests, WithoutThrowingPairWithTheToolsDeleteAndRecordNoFailure) {
  char* block = new (std::nothrow) char[64];
  ASSERT_NE(block, nullptr);
  block[63] = 'x';
  delete[] block;
  int* number = new (std::nothrow) int(7);
  ASSERT_NE(number, nullptr);
  delete number;

  const void* recorded = FailedAllocationAddress();
  failing_memory::FailFrom(1);
  char* refused = new (std::nothrow) char[64];
  failing_memory::Stop();
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(FailedAllocationAddress(), recorded);
}

}  // namespace
