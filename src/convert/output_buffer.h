// The converter's output, collected in a buffer of its own.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

#include "convert/byte_sink.h"

/// Bytes past the end of what the converter is given that it may read (never use): its
/// buffers are that much longer.
inline constexpr std::size_t kReadSlack = 64;

/// The output, collected in a buffer of its own and handed to the sink whenever it is full.
class OutputBuffer {
 public:
  OutputBuffer(ByteSink& sink, std::size_t capacity);

  void Put(char byte) {
    if (size_ == capacity_) Flush();
    data_[size_++] = byte;
  }
  /// Appends data[0, size); may read up to kReadSlack bytes past it.
  void Append(const char* data, std::size_t size) {
    if (size <= kShortRuns * kShortRun && capacity_ - size_ >= size + kShortRun) {
      // A short run as a few blocks: the bytes past it are overwritten by the next
      // (measure 9).
      char* to = data_.get() + size_;
      for (std::size_t done = 0; done < size; done += kShortRun) std::memcpy(to + done, data + done, kShortRun);
      size_ += size;
      return;
    }
    AppendLong(data, size);
  }
  /// Hands what is collected to the sink.
  void Flush();

 private:
  static constexpr std::size_t kShortRun = 32;
  static constexpr std::size_t kShortRuns = 4;
  static_assert(kShortRun <= kReadSlack);

  void AppendLong(const char* data, std::size_t size);

  ByteSink& sink_;
  std::size_t capacity_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};
