// Where the converter's output goes.
#pragma once

#include <cstddef>

/// Where the output text goes, in order, in one or more pieces.
class ByteSink {
 public:
  virtual void Put(const char* data, std::size_t size) = 0;

 protected:
  ~ByteSink() = default;
};
