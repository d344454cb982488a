#include "model/tested_kernels.h"

#include <algorithm>

#include "convert/byte_blocks.h"

std::vector<TestedKernel> TestedKernels() {
  std::vector<TestedKernel> kernels;
#if defined(RTFLINES_SIMD_BLOCKS)
  if (MachineRuns(BlockCode::kAvx2))
    kernels.push_back({BlockCode::kAvx2, kernel_avx2::ConvertStream});
  if (MachineRuns(BlockCode::kSse2))
    kernels.push_back({BlockCode::kSse2, kernel_sse2::ConvertStream});
#endif
  kernels.push_back({BlockCode::kPortable, kernel_portable::ConvertStream});
  std::stable_partition(kernels.begin(), kernels.end(), [](const TestedKernel& kernel) {
    return kernel.code == ChosenBlockCode();
  });
  return kernels;
}

void PrintTo(const TestedKernel& kernel, std::ostream* out) { *out << BlockCodeName(kernel.code); }
