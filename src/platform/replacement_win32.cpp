// Replacing a file in one step over Win32: a temporary file beside the target, moved
// over it.
#include "platform/platform.h"
#include "platform/files_win32.h"

#include <bcrypt.h>

#include <algorithm>
#include <utility>

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;

std::string::size_type BaseNameStart(const std::string& path) {
  std::string::size_type separator = path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

// Six characters from the system's random number generator, so that no other process
// can guess the temporary name before it exists.
bool RandomSuffix(char (&suffix)[6]) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[sizeof suffix];
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return false;
  }
  for (std::size_t i = 0; i < sizeof suffix; ++i) {
    suffix[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  }
  return true;
}

}  // namespace

bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error) {
  // Every string is made before the first handle is: once a handle or a file exists,
  // nothing here asks for memory, so that a request that fails cannot leave one behind.
  replacement.final_name = target;
  std::string::size_type base_start = BaseNameStart(target);
  std::string base = target.substr(base_start);
  if (base.size() > 200) base.resize(200);  // keeps the temporary name within 255 characters
  std::string name = target.substr(0, base_start) + "." + base + ".rtflines-XXXXXX.tmp";
  char* suffix = &name[name.size() - 10];

  // An existing target must be a file this process could have opened to overwrite, as
  // the save's own open would: read and write access, no sharing. So a read-only file, a
  // folder and a file another process holds open fail here and stay untouched. The
  // handle is kept until the commit, so that no other process opens the file meanwhile.
  HANDLE hold = CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hold != INVALID_HANDLE_VALUE) {
    if (!IsDiskFile(hold, error)) {
      CloseHandle(hold);
      return false;
    }
    replacement.target_hold = AsFile(hold);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    error = LastError();
    return false;
  }

  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    char random[6];
    if (!RandomSuffix(random)) {
      error = ERROR_GEN_FAILURE;
      break;
    }
    std::copy(random, random + sizeof random, suffix);
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      replacement.file = AsFile(file);
      replacement.temporary_name = std::move(name);  // takes the bytes, asks for no memory
      return true;
    }
    error = LastError();
    if (error != ERROR_FILE_EXISTS) break;
  }
  AbandonReplacement(replacement);
  return false;
}

bool CloseReplacement(Replacement& replacement, ErrorCode& error) {
  FileHandle file = replacement.file;
  replacement.file = kNoFile;
  return Close(file, error);
}

// MoveFileExA rather than ReplaceFileA: without a backup name, ReplaceFileA can fail
// halfway (ERROR_UNABLE_TO_MOVE_REPLACEMENT) with the replaced file gone.
bool CommitReplacement(Replacement& replacement, ErrorCode& error) {
  if (replacement.target_hold != kNoFile) {
    CloseHandle(AsHandle(replacement.target_hold));
    replacement.target_hold = kNoFile;
  }
  if (!MoveFileExA(replacement.temporary_name.c_str(), replacement.final_name.c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    error = LastError();
    return false;
  }
  replacement.temporary_name.clear();
  return true;
}

void AbandonReplacement(Replacement& replacement) noexcept {
  if (replacement.file != kNoFile) {
    CloseHandle(AsHandle(replacement.file));
    replacement.file = kNoFile;
  }
  if (!replacement.temporary_name.empty()) {
    DeleteFileA(replacement.temporary_name.c_str());
    replacement.temporary_name.clear();
  }
  if (replacement.target_hold != kNoFile) {
    CloseHandle(AsHandle(replacement.target_hold));
    replacement.target_hold = kNoFile;
  }
}

}  // namespace platform
