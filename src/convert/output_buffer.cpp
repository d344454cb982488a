#include "convert/output_buffer.h"

OutputBuffer::OutputBuffer(ByteSink& sink, std::size_t capacity)
    : sink_(sink), capacity_(capacity), data_(new char[capacity + 2 * kShortRun]) {}

void OutputBuffer::AppendLong(const char* data, std::size_t size) {
  if (size > capacity_ - size_ && size >= capacity_ / 2) {
    // A run as long as half the buffer goes to the sink as it stands, uncopied
    // (measure 9).
    Flush();
    sink_.Put(data, size);
    return;
  }
  while (size > capacity_ - size_) {
    const std::size_t part = capacity_ - size_;
    std::memcpy(data_.get() + size_, data, part);
    size_ += part;
    data += part;
    size -= part;
    Flush();
  }
  std::memcpy(data_.get() + size_, data, size);
  size_ += size;
}

void OutputBuffer::Flush() {
  if (size_ > 0) sink_.Put(data_.get(), size_);
  size_ = 0;
}
