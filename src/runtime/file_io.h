// Replacing a file with new content: by a rename, or in place where a rename would
// change what the file is.
#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

/// The new content of a file, put in its place by Commit: normally written under a
/// temporary name beside it and renamed over it; in place where a rename would change what
/// the file is (see platform::BeginReplacement). Until the commit the file is as it was,
/// also while it is open for reading elsewhere in the tool; a ReplacementFile destroyed
/// without Commit removes what it has written.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string name);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  /// Appends bytes, readying the replacement at the first call. Raises EFCreateError with
  /// the name when the file cannot be written, EWriteError when not all bytes are stored.
  void Write(const char* data, std::size_t size);

  /// Readies the replacement if nothing was written, then puts the content in place.
  /// Raises EFCreateError when the file cannot take it (in place: cannot be opened),
  /// EWriteError when the data could not be stored; in place the file then holds the
  /// bytes that were written into it.
  void Commit();

 private:
  void Begin();
  void CopyIntoPlace();

  std::string name_;
  platform::Replacement replacement_;
  bool begun_ = false;
};
