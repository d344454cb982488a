#include "runtime/file_io.h"

#include "runtime/errors.h"
#include "runtime/texts.h"

namespace {

// Writes until every byte is stored; false when a write fails or stores nothing.
bool TryWriteAll(platform::FileHandle file, const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t written = 0;
    platform::ErrorCode error = 0;
    if (!platform::Write(file, data, size, written, error) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

void WriteAll(platform::FileHandle file, const char* data, std::size_t size) {
  if (!TryWriteAll(file, data, size)) Raise<EWriteError>(std::string(texts::kWriteError));
}

// On the stack, so that the copy at the commit asks for no memory.
constexpr std::size_t kCopyBlock = 64 * 1024;

}  // namespace

ReplacementFile::ReplacementFile(std::string name) : name_(std::move(name)) {}

ReplacementFile::~ReplacementFile() {
  if (begun_) platform::AbandonReplacement(replacement_);
}

void ReplacementFile::Begin() {
  platform::ErrorCode error = 0;
  if (!platform::BeginReplacement(name_, replacement_, error)) {
    Raise<EFCreateError>(CreateErrorMessage(name_));
  }
  begun_ = true;
}

void ReplacementFile::Write(const char* data, std::size_t size) {
  if (!begun_) Begin();
  WriteAll(replacement_.file, data, size);
}

void ReplacementFile::Commit() {
  if (!begun_) Begin();
  platform::ErrorCode error = 0;
  if (replacement_.way == platform::ReplacementWay::kRename) {
    // The close is the last write: a file system may store the data only now.
    platform::FileHandle file = replacement_.file;
    replacement_.file = platform::kNoFile;
    if (!platform::Close(file, error)) Raise<EWriteError>(std::string(texts::kWriteError));
    if (!platform::CommitReplacement(replacement_, error)) {
      Raise<EFCreateError>(CreateErrorMessage(name_));
    }
  }
  if (replacement_.way == platform::ReplacementWay::kInPlace) CopyIntoPlace();
  platform::AbandonReplacement(replacement_);  // what is still open; nothing is left to remove
  begun_ = false;
}

// The save as the file's own: the target opened for writing, the whole content written
// over it from its start, the rest cut off. Only now is a byte of it touched, so a failure
// of the conversion before this left it as it was.
void ReplacementFile::CopyIntoPlace() {
  platform::ErrorCode error = 0;
  if (!platform::OpenReplacedFile(replacement_, error)) {
    Raise<EFCreateError>(CreateErrorMessage(name_));
  }
  char block[kCopyBlock];
  for (;;) {
    std::size_t got = 0;
    bool read = platform::Read(replacement_.file, block, sizeof block, got, error);
    if (read && got == 0) break;
    if (!read || !TryWriteAll(replacement_.target, block, got)) {
      platform::FinishReplacedFile(replacement_, error);  // keeps just the bytes written
      Raise<EWriteError>(std::string(texts::kWriteError));
    }
  }
  if (!platform::FinishReplacedFile(replacement_, error)) {
    Raise<EWriteError>(std::string(texts::kWriteError));
  }
}
