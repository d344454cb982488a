// The converter's kernels: the stream of passes built once for each instruction set, and
// the choice among them at run time.
#pragma once

#include <cstddef>

#include "convert/byte_sink.h"
#include "convert/passes.h"

/// The block code (byte_blocks.h) that a kernel is built on.
enum class BlockCode { kPortable, kSse2, kAvx2 };

/// The kernel for this machine: AVX2 where the processor has it, with BMI1 and BMI2, and
/// the system saves its registers (cpuid, xgetbv), SSE2 on every other x86 machine that
/// has it (all x86-64 ones), else the portable one; SSE2 in a build with
/// RTFLINES_FORCE_SSE2; the portable one in a build without SIMD blocks.
BlockCode ChosenBlockCode();

/// Whether this machine runs a kernel built on `code`, by what the processor and the
/// system report; the portable one everywhere.
bool MachineRuns(BlockCode code);

/// "portable", "SSE2" or "AVX2".
const char* BlockCodeName(BlockCode code);

/// A kernel's ConvertStream (declared below for each kernel).
using KernelStream = void (*)(ByteSource& source, ByteSink& sink, StreamSizes sizes,
                              const void* caller);

/// ConvertText on `kernel`, whichever one the tool would choose: the tests run each
/// kernel this way.
void ConvertTextOn(KernelStream kernel, const char* data, std::size_t size, ByteSink& sink,
                   StreamSizes sizes = kStreamSizes);

#define RTFLINES_DECLARE_KERNEL(name)                                                            \
  namespace name {                                                                               \
  /** ConvertStream on this kernel; raises the index errors as if at `caller`. */                \
  void ConvertStream(ByteSource& source, ByteSink& sink, StreamSizes sizes, const void* caller); \
  }
// The 64-bit tool holds no portable kernel (every x86-64 processor has SSE2); its test
// programs link one of their own.
RTFLINES_DECLARE_KERNEL(kernel_portable)
RTFLINES_DECLARE_KERNEL(kernel_sse2)
RTFLINES_DECLARE_KERNEL(kernel_avx2)
#undef RTFLINES_DECLARE_KERNEL

// Inside a kernel's own files, built with RTFLINES_KERNEL set to portable, sse2 or avx2
// (once each): its namespace, its blocks, and the attribute that builds a function for
// its instruction set. Every function that calls the block code carries the attribute;
// nothing else is built for that set, so no code shared with the other kernels is either.
#if defined(RTFLINES_KERNEL)
#define RTFLINES_KERNEL_JOIN2(a, b) a##b
#define RTFLINES_KERNEL_JOIN(a, b) RTFLINES_KERNEL_JOIN2(a, b)
#define RTFLINES_KERNEL_NAMESPACE RTFLINES_KERNEL_JOIN(kernel_, RTFLINES_KERNEL)
#define RTFLINES_TARGET_portable
#define RTFLINES_TARGET_sse2 __attribute__((target("sse2")))
#define RTFLINES_TARGET_avx2 RTFLINES_AVX2_TARGET  // byte_blocks.h
#define RTFLINES_KERNEL_TARGET RTFLINES_KERNEL_JOIN(RTFLINES_TARGET_, RTFLINES_KERNEL)
#endif
