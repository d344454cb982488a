#include "runtime/input_file.h"

#include "runtime/errors.h"
#include "runtime/texts.h"

namespace {

[[noreturn]] void RaiseReadError() { Raise<EReadError>(std::string(texts::kReadError)); }

}  // namespace

InputFile::InputFile(const std::string& name) {
  platform::ErrorCode error = 0;
  if (!platform::OpenForReading(name, file_, error)) Raise<EFOpenError>(OpenErrorMessage(name));
  if (!platform::StateOf(file_, opened_, error)) {
    platform::Close(file_, error);
    RaiseReadError();
  }
}

InputFile::~InputFile() {
  platform::ErrorCode ignored;
  platform::Close(file_, ignored);
}

// Once the end is reached the state has been checked: what came before it is the file as
// it was opened, and a further read gives nothing, whatever the file holds by then.
std::size_t InputFile::Read(char* into, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity && !at_end_) {
    std::size_t got = 0;
    platform::ErrorCode error = 0;
    if (!platform::Read(file_, into + filled, capacity - filled, got, error)) RaiseReadError();
    if (got == 0) {
      ExpectUnchanged();
      at_end_ = true;
    }
    filled += got;
  }
  return filled;
}

// After the Seek: a change up to the moment the reads go on is seen here, before the
// line whose place the first scan found is read again from a file it may not be in.
void InputFile::ReadFrom(std::uint64_t offset) {
  platform::ErrorCode error = 0;
  if (!platform::Seek(file_, offset, error)) RaiseReadError();
  ExpectUnchanged();
  at_end_ = false;
}

// The size alone would miss a file written over at the same length, and the bytes read
// cannot be held against the size: a system may report more than can be read.
void InputFile::ExpectUnchanged() {
  platform::FileState now;
  platform::ErrorCode error = 0;
  if (!platform::StateOf(file_, now, error) || now != opened_) RaiseReadError();
}
