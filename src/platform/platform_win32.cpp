// The platform interface over the wide Win32 functions. A name is the system's UTF-16
// name held in WTF-8 (names_win32.h) and reaches every call unchanged, a file call in
// its \\?\ form; it becomes ANSI bytes only where it is shown. File and redirected
// stream bytes pass unchanged: no C runtime streams, no text mode.
#include "platform/platform.h"
#include "platform/files_win32.h"
#include "platform/names_win32.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string_view>
#include <utility>

// The import slot through which this image calls the C library's malloc. Its symbol
// takes the target's prefix of C names, which 32-bit x86 has and x64 has not.
#ifdef _WIN64
extern "C" void* (*__imp_malloc)(std::size_t) __asm__("__imp_malloc");
#else
extern "C" void* (*__imp_malloc)(std::size_t) __asm__("__imp__malloc");
#endif

namespace platform {
namespace {

NativeCommandLine g_command_line;
// The longest path the system hands out, so that the name is never cut, and its ANSI
// bytes, two at most for each unit.
wchar_t g_executable_wide[32768];
char g_executable_path[2 * 32768 + 1];

// What the console streams hold between calls: a character or surrogate pair cut off.
ConsoleText g_console_text;
ConsoleName g_console_name;

// ReadFile and WriteFile take a 32-bit count.
constexpr std::size_t kMaxTransfer = MAXDWORD;

HANDLE StdHandle(StdStream stream) {
  return GetStdHandle(stream == StdStream::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

// A console window, not just any character device (NUL, a serial port).
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The tool's bytes are ANSI text, which a console would show in its own (OEM) code page:
// decoded here, they show as the letters they are.
bool WriteToConsole(HANDLE console, const char* data, std::size_t size, ErrorCode& error) {
  UINT code_page = GetACP();
  while (size > 0) {
    wchar_t wide[ConsoleText::kUnits];
    std::size_t taken = 0;
    std::size_t units = 0;
    if (!g_console_text.Decode(code_page, data, size, taken, wide, units)) {
      error = LastError();
      return false;
    }
    data += taken;
    size -= taken;
    for (std::size_t done = 0; done < units;) {
      DWORD shown = 0;
      if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(units - done), &shown, nullptr)) {
        error = LastError();
        return false;
      }
      if (shown == 0) {
        error = ERROR_WRITE_FAULT;
        return false;
      }
      done += shown;
    }
  }
  return true;
}

// What is typed at a console comes as UTF-16 and is handed over as a name, so that a
// letter outside the console's code page reaches the file calls as it was typed.
bool ReadFromConsole(HANDLE console, char* buffer, std::size_t capacity, std::size_t& got,
                     ErrorCode& error) {
  wchar_t wide[128];
  std::size_t room = std::min(capacity > 4 ? (capacity - 4) / 3 : 0, std::size(wide));
  // A read of one half of a pair alone gives nothing yet: it is read on.
  for (;;) {
    DWORD typed = 0;
    if (room > 0 && !ReadConsoleW(console, wide, static_cast<DWORD>(room), &typed, nullptr)) {
      error = LastError();
      return false;
    }
    got = g_console_name.Store(wide, typed, typed == 0, buffer);
    if (got != 0 || typed == 0) return true;
  }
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
  EndAtConsoleEvents();
  g_command_line.is_whole_line = true;
  const wchar_t* line = GetCommandLineW();
  g_command_line.whole_line = NameFromWide(line, std::wcslen(line));
  DWORD units = GetModuleFileNameW(nullptr, g_executable_wide, std::size(g_executable_wide));
  units = std::min<DWORD>(units, std::size(g_executable_wide) - 1);
  int length = units == 0 ? 0
                          : WideCharToMultiByte(CP_ACP, ShowingFlags(CP_ACP), g_executable_wide,
                                                static_cast<int>(units), g_executable_path,
                                                sizeof g_executable_path - 1, nullptr, nullptr);
  g_executable_path[length > 0 ? length : 0] = '\0';
}

const NativeCommandLine& CommandLine() { return g_command_line; }

// The find-first search, but for the name itself: a name with a pattern character (the
// system's search also takes < > " as patterns) names no file, as no file can have one.
// The '?' of a \\?\ name is its form, no pattern.
bool IsExistingNonDirectory(const std::string& name) {
  std::string_view rest = name;
  if (rest.compare(0, 4, "\\\\?\\") == 0) rest.remove_prefix(4);
  if (rest.empty() || rest.find_first_of("*?<>\"") != std::string_view::npos) return false;
  std::wstring path = SystemPath(name);
  if (path.empty()) return false;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(path.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string EchoName(const std::string& name) { return CodePageFromName(CP_ACP, name); }

std::string NameFromTypedLine(std::string line) {
  if (IsConsole(StdHandle(StdStream::kInput))) return line;
  return NameFromCodePage(CP_ACP, line);
}

std::string_view NameQuotes() { return "\""; }

bool OpenForReading(const std::string& name, FileHandle& file, ErrorCode& error) {
  std::wstring path = SystemPath(name);
  if (path.empty()) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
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

// The time stands for both of the file's times: the last write time, which moves with
// every write but which a program can set back (as a copy that keeps the times does),
// and the change time, which moves with every write and every change of the times, and
// which a file system without one reports as 0. Both only move forwards by themselves,
// so their sum changes whenever one does, unless a program sets the write time back by
// exactly as much as the change time moved.
bool StateOf(FileHandle file, FileState& state, ErrorCode& error) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO times;
  if (!GetFileInformationByHandle(AsHandle(file), &info) ||
      !GetFileInformationByHandleEx(AsHandle(file), FileBasicInfo, &times, sizeof times)) {
    error = LastError();
    return false;
  }
  auto join = [](DWORD high, DWORD low) { return std::uint64_t{high} << 32 | low; };
  state.volume = info.dwVolumeSerialNumber;
  state.index = join(info.nFileIndexHigh, info.nFileIndexLow);
  state.size = join(info.nFileSizeHigh, info.nFileSizeLow);
  state.changed = static_cast<std::uint64_t>(times.LastWriteTime.QuadPart) +
                  static_cast<std::uint64_t>(times.ChangeTime.QuadPart);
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
  HANDLE output = StdHandle(StdStream::kOutput);
  if (IsConsole(output)) {
    if (!WriteToConsole(output, data, size, error)) return false;
    written = size;
    return true;
  }
  return Write(AsFile(output), data, size, written, error);
}

bool ReadStd(char* buffer, std::size_t capacity, std::size_t& got, ErrorCode& error) {
  HANDLE input = StdHandle(StdStream::kInput);
  if (IsConsole(input)) return ReadFromConsole(input, buffer, capacity, got, error);
  if (Read(AsFile(input), buffer, capacity, got, error)) return true;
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
