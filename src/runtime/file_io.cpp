#include "runtime/file_io.h"

#include <cstring>
#include <limits>

#include "runtime/errors.h"
#include "runtime/texts.h"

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
  while (size > 0) {
    std::size_t written = 0;
    platform::ErrorCode error = 0;
    if (!platform::Write(replacement_.file, data, size, written, error) || written == 0) {
      Raise<EWriteError>(std::string(texts::kWriteError));
    }
    data += written;
    size -= written;
  }
}

void ReplacementFile::Commit() {
  if (!begun_) Begin();
  platform::ErrorCode error = 0;
  if (!platform::CloseReplacement(replacement_, error)) {
    Raise<EWriteError>(std::string(texts::kWriteError));
  }
  if (!platform::CommitReplacement(replacement_, error)) {
    Raise<EFCreateError>(CreateErrorMessage(name_));
  }
  begun_ = false;
}
