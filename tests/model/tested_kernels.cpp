/*
 * Lists the kernels of this build that the machine runs, with the one from ChosenBlockCode at the
 * front.
 */
#include "model/tested_kernels.h"

#include "convert/byte_blocks.h"

std::vector<TestedKernel> TestedKernels() {
  const TestedKernel in_this_build[] = {
#if defined(RTFLINES_SIMD_BLOCKS)
      {BlockCode::kAvx2, kernel_avx2::ConvertStream},
      {BlockCode::kSse2, kernel_sse2::ConvertStream},
#endif
      {BlockCode::kPortable, kernel_portable::ConvertStream},
  };
  const BlockCode chosen = ChosenBlockCode();
  std::vector<TestedKernel> kernels;
  // The chosen kernel is taken without asking MachineRuns; the second loop skips it, so it is not
  // listed twice.
  for (const TestedKernel& kernel : in_this_build) {
    if (kernel.code == chosen) kernels.push_back(kernel);
  }
  for (const TestedKernel& kernel : in_this_build) {
    if (kernel.code != chosen && MachineRuns(kernel.code)) kernels.push_back(kernel);
  }
  return kernels;
}

void PrintTo(const TestedKernel& kernel, std::ostream* out) { *out << BlockCodeName(kernel.code); }
