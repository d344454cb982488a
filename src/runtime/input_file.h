// An input file read in pieces, from its start to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

/// A file open for reading, shared with readers only, until it is destroyed. What it
/// gives is the file as it was at the open: a file that another program changes before
/// it has been read to its end fails the read.
class InputFile {
 public:
  /// Opens the file. Raises EFOpenError with `name` when it cannot be opened and
  /// EReadError when its state cannot be taken; nothing stays open then.
  explicit InputFile(const std::string& name);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  /// The size the system gave at the open: a hint, since it may say more than can be read.
  std::uint64_t size() const { return opened_.size; }

  /// Reads up to `capacity` bytes into `into`, fewer only at the end of the file, 0
  /// there. Raises EReadError when a read fails, and at the end when the file's state is
  /// not the one it had at the open.
  std::size_t Read(char* into, std::size_t capacity);

  /// Reads go on from `offset`. Raises EReadError when the system refuses, or when the
  /// file's state is not the one it had at the open.
  void ReadFrom(std::uint64_t offset);

 private:
  void ExpectUnchanged();

  platform::FileHandle file_;
  platform::FileState opened_;
  bool at_end_ = false;  // the end was reached and the state checked there
};
