// The conversion of an input file's bytes into the output text.
#pragma once

#include <cstddef>

/// Where the output text goes, in order, in one or more pieces.
class ByteSink {
 public:
  virtual void Put(const char* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

/// Converts the file content data[0, size): lines split at CR, LF or CR LF up to the
/// first NUL; the first 8 and the last 2 lines dropped; in each other non-empty line every
/// "\i0 " and then every "\i1 " removed; each line that does not begin with a backslash
/// joined onto the output line above it; empty lines dropped; the clean-up edits applied
/// to each output line; each output line ended by CR LF.
///
/// Works in the block itself, which it overwrites, and hands each finished stretch of
/// output to `sink`. Raises EStringListError as the line list would: with index 0 for
/// fewer than 8 lines, with -1 for 8 or 9 lines and for a body whose first line with
/// content does not begin with a backslash. Nothing reaches `sink` before these checks.
void ConvertText(char* data, std::size_t size, ByteSink& sink);
