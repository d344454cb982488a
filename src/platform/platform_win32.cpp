// The platform interface over the ANSI Win32 functions. Names and bytes pass unchanged:
// no C runtime streams, no text mode, no code-page conversion.
#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <utility>

// The import slot through which this image calls the C library's malloc.
extern "C" void* (*__imp_malloc)(std::size_t);

namespace platform {
namespace {

NativeCommandLine g_command_line;
// The longest path the system hands out, so that the name is never cut.
char g_executable_path[32768];

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMaxTransfer = MAXDWORD;

constexpr int kTemporaryNameAttempts = 100;

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle AsFile(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

ErrorCode LastError() { return static_cast<ErrorCode>(GetLastError()); }

// Only a file on a disk is a file to read or replace: a device (NUL, CON, COM1) or a pipe
// opens just as well, and would block or swallow the text.
bool IsDiskFile(HANDLE handle, ErrorCode& error) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  return true;
}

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

HANDLE StdHandle(StdStream stream) {
  return GetStdHandle(stream == StdStream::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

void* (*g_real_malloc)(std::size_t) = nullptr;

void* RefuseOnce(std::size_t) {
  __imp_malloc = g_real_malloc;
  return nullptr;
}

// An exception object that malloc cannot hold comes from the C++ runtime's own store,
// whose lock, a winpthreads mutex, makes its state with malloc at its first use: under
// exhausted memory the throw of the out-of-memory error would fail there and never
// arrive. So the store is used once now: one exception is thrown and caught while the
// first malloc it makes is refused. The throw also makes this thread's exception state,
// which emulated thread-local storage makes with malloc at its first use.
void ReadyExceptionStore() {
  DWORD protection = 0;
  if (!VirtualProtect(&__imp_malloc, sizeof __imp_malloc, PAGE_READWRITE, &protection)) return;
  g_real_malloc = __imp_malloc;
  __imp_malloc = RefuseOnce;
  try {
    throw 0;
  } catch (int) {
  }
  __imp_malloc = g_real_malloc;
  VirtualProtect(&__imp_malloc, sizeof __imp_malloc, protection, &protection);
}

}  // namespace

void Startup(int, char**) {
  // A run from a batch file must never stop at a dialog box: a drive without a medium is
  // an error code, not a question to the user, and a crash ends the process at once.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ReadyExceptionStore();
  g_command_line.is_whole_line = true;
  g_command_line.whole_line = GetCommandLineA();
  DWORD length = GetModuleFileNameA(nullptr, g_executable_path, sizeof g_executable_path);
  g_executable_path[std::min<DWORD>(length, sizeof g_executable_path - 1)] = '\0';
}

const NativeCommandLine& CommandLine() { return g_command_line; }

// The find-first search, but for the name itself: a name with a pattern character (the
// system's search also takes < > " as patterns) names no file, as no file can have one.
bool IsExistingNonDirectory(const std::string& name) {
  if (name.empty() || name.find_first_of("*?<>\"") != std::string::npos) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(name.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool OpenForReading(const std::string& name, FileHandle& file, ErrorCode& error) {
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  if (!IsDiskFile(handle, error)) {
    CloseHandle(handle);
    return false;
  }
  file = AsFile(handle);
  return true;
}

// Windows gives large pages only to processes with a privilege that users lack.
void AdviseLargeBlock(void*, std::size_t) {}

bool FileSize(FileHandle file, std::uint64_t& size, ErrorCode& error) {
  LARGE_INTEGER bytes;
  if (!GetFileSizeEx(AsHandle(file), &bytes)) {
    error = LastError();
    return false;
  }
  size = static_cast<std::uint64_t>(bytes.QuadPart);
  return true;
}

bool Read(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got,
          ErrorCode& error) {
  DWORD n = 0;
  if (!ReadFile(AsHandle(file), buffer, static_cast<DWORD>(std::min(capacity, kMaxTransfer)), &n,
                nullptr)) {
    error = LastError();
    return false;
  }
  got = n;
  return true;
}

bool Write(FileHandle file, const char* data, std::size_t size, std::size_t& written,
           ErrorCode& error) {
  DWORD n = 0;
  if (!WriteFile(AsHandle(file), data, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n,
                 nullptr)) {
    error = LastError();
    return false;
  }
  written = n;
  return true;
}

bool Close(FileHandle file, ErrorCode& error) {
  if (!CloseHandle(AsHandle(file))) {
    error = LastError();
    return false;
  }
  return true;
}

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

StreamKind KindOf(StdStream stream) {
  HANDLE handle = StdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return StreamKind::kNone;
  switch (GetFileType(handle)) {
    case FILE_TYPE_UNKNOWN:
      return StreamKind::kNone;
    case FILE_TYPE_CHAR:
      return StreamKind::kCharDevice;
    default:
      return StreamKind::kOther;
  }
}

bool WriteStd(const char* data, std::size_t size, std::size_t& written, ErrorCode& error) {
  return Write(AsFile(StdHandle(StdStream::kOutput)), data, size, written, error);
}

bool ReadStd(char* buffer, std::size_t capacity, std::size_t& got, ErrorCode& error) {
  if (Read(AsFile(StdHandle(StdStream::kInput)), buffer, capacity, got, error)) return true;
  if (error != ERROR_BROKEN_PIPE) return false;
  got = 0;
  return true;
}

void SleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

const char* ExecutablePath() { return g_executable_path; }

std::uintptr_t ImageBase() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr)); }

// The executable is linked statically: the C++ runtime that asks for memory on the tool's
// behalf is part of the image, so every caller of operator new lies in it.
const void* NearestAddressInImage(const void* return_address) { return return_address; }

void ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace platform
