// What the system says about the test program itself, for the cases that check that a
// failure leaves nothing open. One implementation per system, chosen by the build.
#pragma once

/// The number of files and other objects the process has open now (descriptors on
/// POSIX, handles on Windows).
int OpenHandleCount();

/// True where the test can make a symbolic link named as the output (POSIX). The Windows
/// build's C++ library makes none; the end-to-end tests make one from the Unix side.
extern const bool kMakesSymbolicLinks;

/// Whether the system says that this machine runs AVX2 code: the processor has it and
/// the system saves its registers (Linux: the flags of /proc/cpuinfo; Windows:
/// IsProcessorFeaturePresent).
bool SystemReportsAvx2();
