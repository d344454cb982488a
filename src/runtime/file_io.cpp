#include "runtime/file_io.h"

#include <cstring>
#include <limits>

#include "runtime/errors.h"
#include "runtime/texts.h"

namespace {

class OpenFile {
 public:
  explicit OpenFile(platform::FileHandle file) : file_(file) {}
  ~OpenFile() {
    platform::ErrorCode ignored;
    platform::Close(file_, ignored);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  platform::FileHandle get() const { return file_; }

 private:
  platform::FileHandle file_;
};

// Reads as much as the system gives per call until the block is full or the file ends.
std::size_t ReadInto(platform::FileHandle file, char* block, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity) {
    std::size_t got = 0;
    platform::ErrorCode error = 0;
    if (!platform::Read(file, block + filled, capacity - filled, got, error)) {
      Raise<EReadError>(std::string(texts::kReadError));
    }
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

// Block sizes saturate instead of wrapping round: a size that the address space cannot
// hold asks for the most there is, which fails as exhausted memory.
constexpr std::size_t kLargestBlock = std::numeric_limits<std::size_t>::max();

std::size_t BlockFor(std::uint64_t size) {
  return size < kLargestBlock ? static_cast<std::size_t>(size) + 1 : kLargestBlock;
}

std::size_t Doubled(std::size_t capacity) {
  return capacity <= kLargestBlock / 2 ? capacity * 2 : kLargestBlock;
}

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

FileBytes LoadFile(const std::string& name) {
  platform::FileHandle handle = platform::kNoFile;
  platform::ErrorCode error = 0;
  if (!platform::OpenForReading(name, handle, error)) Raise<EFOpenError>(OpenErrorMessage(name));
  OpenFile file(handle);

  std::uint64_t size = 0;
  if (!platform::FileSize(file.get(), size, error)) Raise<EReadError>(std::string(texts::kReadError));

  // One byte more than the size, so that the read that finds the end needs no new block;
  // a file that grows meanwhile is read on in larger blocks.
  FileBytes bytes;
  std::size_t capacity = BlockFor(size);
  bytes.data.reset(new char[capacity]);
  platform::AdviseLargeBlock(bytes.data.get(), capacity);
  for (;;) {
    std::size_t got = ReadInto(file.get(), bytes.data.get() + bytes.size, capacity - bytes.size);
    bytes.size += got;
    if (bytes.size < capacity) return bytes;
    std::size_t larger = Doubled(capacity);
    std::unique_ptr<char[]> grown(new char[larger]);
    std::memcpy(grown.get(), bytes.data.get(), bytes.size);
    bytes.data = std::move(grown);
    capacity = larger;
  }
}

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
  if (replacement_.way == platform::ReplacementWay::kInPlace) {
    CopyIntoPlace();
  } else {
    if (!platform::CloseReplacement(replacement_, error)) {
      Raise<EWriteError>(std::string(texts::kWriteError));
    }
    if (!platform::CommitReplacement(replacement_, error)) {
      Raise<EFCreateError>(CreateErrorMessage(name_));
    }
  }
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
