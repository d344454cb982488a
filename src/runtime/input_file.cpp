#include "runtime/input_file.h"

#include "runtime/errors.h"
#include "runtime/texts.h"

namespace {

[[noreturn]] void RaiseReadError() { Raise<EReadError>(std::string(texts::kReadError)); }

}  // namespace

InputFile::InputFile(const std::string& name) {
  platform::ErrorCode error = 0;
  if (!platform::OpenForReading(name, file_, error)) Raise<EFOpenError>(OpenErrorMessage(name));
  if (!platform::FileSize(file_, size_, error)) {
    platform::Close(file_, error);
    RaiseReadError();
  }
}

InputFile::~InputFile() {
  platform::ErrorCode ignored;
  platform::Close(file_, ignored);
}

std::size_t InputFile::Read(char* into, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity) {
    std::size_t got = 0;
    platform::ErrorCode error = 0;
    if (!platform::Read(file_, into + filled, capacity - filled, got, error)) RaiseReadError();
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

void InputFile::ReadFrom(std::uint64_t offset) {
  platform::ErrorCode error = 0;
  if (!platform::Seek(file_, offset, error)) RaiseReadError();
}
