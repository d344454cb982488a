// The passes as a stream: the kernel for this machine does them (kernels.h); how, and
// why each fast path holds, is told in README.md beside this file.
#include "convert/passes.h"

#include <algorithm>
#include <cstring>

#include "convert/byte_blocks.h"
#include "convert/kernels.h"
#include "runtime/errors.h"

namespace {

class MemorySource : public ByteSource {
 public:
  MemorySource(const char* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Read(char* into, std::size_t capacity) override {
    const std::size_t n = std::min(capacity, size_ - at_);
    std::memcpy(into, data_ + at_, n);
    at_ += n;
    return n;
  }
  void ReadAgainFrom(std::uint64_t offset) override { at_ = static_cast<std::size_t>(offset); }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

RTFLINES_NOINLINE void ConvertStream(ByteSource& source, ByteSink& sink, StreamSizes sizes) {
  // The index errors name the caller's place, as the line list's check would.
  const void* const caller = __builtin_return_address(0);
  const BlockCode code = ChosenBlockCode();
#if defined(RTFLINES_SIMD_BLOCKS)
  if (code == BlockCode::kAvx2) return kernel_avx2::ConvertStream(source, sink, sizes, caller);
#if !defined(__SSE2__)
  if (code == BlockCode::kPortable)
    return kernel_portable::ConvertStream(source, sink, sizes, caller);
#endif
  kernel_sse2::ConvertStream(source, sink, sizes, caller);
#else
  static_cast<void>(code);
  kernel_portable::ConvertStream(source, sink, sizes, caller);
#endif
}

void ConvertText(const char* data, std::size_t size, ByteSink& sink, StreamSizes sizes) {
  MemorySource source(data, size);
  ConvertStream(source, sink, sizes);
}

RTFLINES_NOINLINE void ConvertTextOn(KernelStream kernel, const char* data, std::size_t size,
                                     ByteSink& sink, StreamSizes sizes) {
  MemorySource source(data, size);
  kernel(source, sink, sizes, __builtin_return_address(0));
}
