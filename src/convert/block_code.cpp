#include "convert/byte_blocks.h"
#include "convert/kernels.h"

#if defined(RTFLINES_SIMD_BLOCKS)
#include <cpuid.h>
#endif

namespace {

#if defined(RTFLINES_SIMD_BLOCKS) && !defined(__SSE2__)
// A 32-bit build runs on processors from before SSE2 too.
bool MachineRunsSse2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  constexpr unsigned kSse2 = 1u << 26;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & kSse2) != 0;
}
#endif

#if defined(RTFLINES_SIMD_BLOCKS)
// The AVX2 kernel needs the processor's AVX2 and the bit instructions that came with it
// (BMI1, BMI2: every processor with AVX2 has them), and a system that saves the YMM
// registers on a switch: without the latter they would be garbled behind the program's
// back.
bool MachineRunsAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  constexpr unsigned kOsSavesExtendedState = 1u << 27;  // OSXSAVE
  constexpr unsigned kAvx = 1u << 28;
  if ((c & kOsSavesExtendedState) == 0 || (c & kAvx) == 0) return false;
  unsigned saved_low = 0, saved_high = 0;
  __asm__ volatile("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));
  constexpr unsigned kXmmAndYmm = 0x6;
  if ((saved_low & kXmmAndYmm) != kXmmAndYmm) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kAvx2AndBitInstructions = 1u << 5 | 1u << 3 | 1u << 8;  // AVX2, BMI1, BMI2
  return (b & kAvx2AndBitInstructions) == kAvx2AndBitInstructions;
}
#endif

}  // namespace

bool MachineRuns(BlockCode code) {
  switch (code) {
    case BlockCode::kPortable:
      return true;
#if defined(RTFLINES_SIMD_BLOCKS)
    case BlockCode::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return MachineRunsSse2();
#endif
    case BlockCode::kAvx2:
      return MachineRunsAvx2();
#else
    case BlockCode::kSse2:
    case BlockCode::kAvx2:
      break;
#endif
  }
  return false;
}

BlockCode ChosenBlockCode() {
#if !defined(RTFLINES_SIMD_BLOCKS)
  return BlockCode::kPortable;
#else
  // Comes before the forced choice too, so a 32-bit build on a processor without SSE2 still falls
  // back to portable.
  if (!MachineRuns(BlockCode::kSse2)) return BlockCode::kPortable;
#if defined(RTFLINES_FORCE_SSE2)
  return BlockCode::kSse2;
#else
  return MachineRuns(BlockCode::kAvx2) ? BlockCode::kAvx2 : BlockCode::kSse2;
#endif
#endif
}

const char* BlockCodeName(BlockCode code) {
  switch (code) {
    case BlockCode::kAvx2:
      return "AVX2";
    case BlockCode::kSse2:
      return "SSE2";
    case BlockCode::kPortable:
      break;
  }
  return "portable";
}
