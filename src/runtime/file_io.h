// Replacing a file in one step.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/platform.h"

/// The new content of a file, written under a temporary name beside it and put in its
/// place by Commit. Until then the file is as it was; a ReplacementFile destroyed
/// without Commit removes its temporary file.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string name);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  /// Appends bytes, creating the temporary file at the first call. Raises EFCreateError
  /// with the name when it cannot be created, EWriteError when not all bytes are stored.
  void Write(const char* data, std::size_t size);

  /// Creates the file if nothing was written, then puts it in place. Raises
  /// EFCreateError when the file cannot take its place, EWriteError when the data
  /// could not be stored.
  void Commit();

 private:
  void Begin();

  std::string name_;
  platform::Replacement replacement_;
  bool begun_ = false;
};
