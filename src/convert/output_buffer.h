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
    if (size <= 2 * kShortRun && capacity_ - size_ >= size) {
      // A short run as one or two blocks: the bytes past it are overwritten by the next
      // (measure 9).
      char* to = data_.get() + size_;
      std::memcpy(to, data, kShortRun);
      if (size > kShortRun) std::memcpy(to + kShortRun, data + kShortRun, kShortRun);
      size_ += size;
      return;
    }
    AppendLong(data, size);
  }
  /// Hands what is collected to the sink.
  void Flush();

  /// A run up to this long may be copied as one block by whoever appends at end().
  static constexpr std::size_t kShortRun = 64;
  static_assert(kShortRun <= kReadSlack, "a short run's block lies within what may be read");
  /// Where the next byte goes and where the room ends, for a loop that keeps the end in a
  /// register and hands it back with SetEnd; kShortRun bytes past the room may be written.
  char* end() { return data_.get() + size_; }
  char* limit() { return data_.get() + capacity_; }
  std::size_t capacity() const { return capacity_; }
  void SetEnd(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

 private:
  void AppendLong(const char* data, std::size_t size);

  ByteSink& sink_;
  std::size_t capacity_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};
