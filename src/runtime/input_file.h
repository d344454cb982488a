// An input file read in pieces, from its start to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

/// A file open for reading, shared with readers only, until it is destroyed.
class InputFile {
 public:
  /// Opens the file. Raises EFOpenError with `name` when it cannot be opened and
  /// EReadError when its size cannot be taken; nothing stays open then.
  explicit InputFile(const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// The size the system gave at the open; the file may hold more or less by now.
  std::uint64_t size() const { return size_; }

  /// Reads up to `capacity` bytes into `into`, fewer only at the end of the file, 0
  /// there. Raises EReadError when a read fails.
  std::size_t Read(char* into, std::size_t capacity);

  /// Reads go on from `offset`. Raises EReadError when the system refuses.
  void ReadFrom(std::uint64_t offset);

 private:
  platform::FileHandle file_;
  std::uint64_t size_ = 0;
};
