// The platform interface over the ANSI Win32 functions. Names and bytes pass unchanged:
// no C runtime streams, no text mode, no code-page conversion.
#include "platform/platform.h"
#include "platform/files_win32.h"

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

bool Seek(FileHandle file, std::uint64_t offset, ErrorCode& error) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(AsHandle(file), to, nullptr, FILE_BEGIN)) {
    error = LastError();
    return false;
  }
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
