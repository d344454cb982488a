// The converter's kernels that the tests run: each one this machine runs, whichever the
// tool would choose, so that a fault in any of them fails the quick loop.
#pragma once

#include <cstddef>
#include <ostream>
#include <string_view>
#include <vector>

#include "convert/kernels.h"
#include "model/literal_passes.h"

/// One kernel: its block code and its ConvertStream.
struct TestedKernel {
  BlockCode code;
  KernelStream stream;
};

/// Every kernel of this test build that this machine runs, the tool's choice first.
std::vector<TestedKernel> TestedKernels();

/// The kernel's name, as test names carry it: "AVX2", "SSE2" or "portable".
void PrintTo(const TestedKernel& kernel, std::ostream* out);

/// ToolPasses (literal_passes.h) on `kernel`.
Outcome ToolPassesOn(const TestedKernel& kernel, std::string_view file,
                     std::size_t input_buffer = 0, std::size_t output_buffer = 0);
