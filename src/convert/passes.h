// The conversion of an input's bytes into the output text, as a stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/byte_sink.h"

/// Where the input comes from, in order; it can be read again from an earlier offset.
class ByteSource {
 public:
  /// Reads up to `capacity` bytes into `into`, fewer only at the end, 0 there. Raises
  /// the source's read error.
  virtual std::size_t Read(char* into, std::size_t capacity) = 0;
  /// Reads go on from `offset`, which has been read before. Raises the read error.
  virtual void ReadAgainFrom(std::uint64_t offset) = 0;

 protected:
  ~ByteSource() = default;
};

#ifndef RTFLINES_INPUT_BUFFER
#define RTFLINES_INPUT_BUFFER (256 * 1024)
#endif
#ifndef RTFLINES_OUTPUT_BUFFER
#define RTFLINES_OUTPUT_BUFFER (256 * 1024)
#endif

/// The sizes of the two buffers of a conversion, each at least 1.
struct StreamSizes {
  std::size_t input;
  std::size_t output;
};

/// The tool's sizes; a build with tiny ones meets every border between pieces constantly.
inline constexpr StreamSizes kStreamSizes = {RTFLINES_INPUT_BUFFER, RTFLINES_OUTPUT_BUFFER};

/// Converts the input: lines split at CR, LF or CR LF up to the first NUL; the first 8
/// and the last 2 lines dropped; in each other non-empty line every "\i0 " and then every
/// "\i1 " removed; each line that does not begin with a backslash joined onto the output
/// line above it; empty lines dropped; the clean-up edits applied to each output line;
/// each output line ended by CR LF. The input is read to its end in any case.
///
/// Holds nothing of the input's size: a line longer than the input buffer that may be
/// the trailer is read again once it proves not to be. Raises EStringListError as the
/// line list would: with index 0 for fewer than 8 lines, with -1 for 8 or 9 lines and
/// for a body whose first line with content does not begin with a backslash; nothing
/// reaches `sink` before these are ruled out. Raises the source's and the sink's errors,
/// and EReadError when the input holds less when read again.
void ConvertStream(ByteSource& source, ByteSink& sink, StreamSizes sizes = kStreamSizes);

/// ConvertStream over the content data[0, size).
void ConvertText(const char* data, std::size_t size, ByteSink& sink,
                 StreamSizes sizes = kStreamSizes);
