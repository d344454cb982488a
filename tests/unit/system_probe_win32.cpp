#include "system_probe.h"

#include <windows.h>

// GetProcessHandleCount says 0 under Wine; so every value a handle can have is tried.
// Handles are made with the lowest free value, so one that a failure left open is far
// below the limit.
int OpenHandleCount() {
  constexpr ULONG_PTR kLastTried = 1024;
  int count = 0;
  for (ULONG_PTR value = 4; value <= kLastTried; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

const bool kMakesSymbolicLinks = false;

bool SystemReportsAvx2() {
  constexpr DWORD kAvx2Available = 40;  // PF_AVX2_INSTRUCTIONS_AVAILABLE
  return IsProcessorFeaturePresent(kAvx2Available) != 0;
}
