// A Windows program of the end-to-end tests: starts the tool with an exact command line,
// the way cmd.exe or Explorer would, and plays the other process that holds a file open.
//
//   rtflines_windows_helper [OPTION...] TOOL COMMAND_LINE
//
// TOOL is the program to start; COMMAND_LINE is handed to it unchanged, program name
// and quotes included. Standard input and output are passed on. Options:
//   --hold=ACCESS:SHARING:FILE  keeps FILE open while the tool runs; ACCESS of "r" and
//                               "w", SHARING of "r", "w" and "d" (read, write, delete),
//                               "-" for none
//   --no-input, --no-output     starts the tool without that standard handle
//   --probe=FUNCTION:FILE       stops the tool at its first call of FUNCTION (ReadFile or
//                               WriteFile) and tries to open FILE for writing meanwhile,
//                               which must fail
// The exit status is the tool's; 120 and above are the helper's own failures, explained
// on standard error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kUsageError = 120;
constexpr int kStartError = 121;
constexpr int kHoldError = 122;
constexpr int kDebugError = 123;
constexpr int kProbeOpened = 124;   // the file opened for writing during the load
constexpr int kProbeNotReached = 125;  // the tool never called the function

[[noreturn]] void Fail(int status, const char* what) {
  std::fprintf(stderr, "rtflines_windows_helper: %s (error %lu)\n", what, GetLastError());
  std::exit(status);
}

DWORD Flags(const std::string& letters, DWORD r, DWORD w, DWORD d) {
  DWORD flags = 0;
  for (char c : letters) flags |= c == 'r' ? r : c == 'w' ? w : c == 'd' ? d : 0;
  return flags;
}

HANDLE Hold(const std::string& hold) {
  std::string::size_type first = hold.find(':');
  std::string::size_type second = hold.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) Fail(kUsageError, "bad --hold");
  DWORD access = Flags(hold.substr(0, first), GENERIC_READ, GENERIC_WRITE, DELETE);
  DWORD sharing = Flags(hold.substr(first + 1, second - first - 1), FILE_SHARE_READ,
                        FILE_SHARE_WRITE, FILE_SHARE_DELETE);
  HANDLE file = CreateFileA(hold.substr(second + 1).c_str(), access, sharing, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(kHoldError, "cannot hold the file open");
  return file;
}

HANDLE Inheritable(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

// Runs the debugged tool to its end. At the first call of the function the tool is held
// while this process tries to open the file for writing. With a name on the command line
// and standard output a pipe, the first ReadFile is the load of the input and the first
// WriteFile the save of the output: the console output waits in its buffer till the end.
int DebugUntilExit(const PROCESS_INFORMATION& process, const std::string& probe) {
  std::string::size_type colon = probe.find(':');
  if (colon == std::string::npos) Fail(kUsageError, "bad --probe");
  std::string probed_file = probe.substr(colon + 1);
  void* function = reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), probe.substr(0, colon).c_str()));
  if (function == nullptr) Fail(kUsageError, "no such function to probe");
  unsigned char original = 0;
  bool armed = false;
  bool reached = false;
  bool opened = false;
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE)) Fail(kDebugError, "WaitForDebugEvent");
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
          status = DBG_EXCEPTION_NOT_HANDLED;
        } else if (!armed && !reached) {
          // The loader's first breakpoint: the system DLLs are in place now.
          const unsigned char breakpoint = 0xCC;
          if (!ReadProcessMemory(process.hProcess, function, &original, 1, nullptr) ||
              !WriteProcessMemory(process.hProcess, function, &breakpoint, 1, nullptr)) {
            Fail(kDebugError, "cannot set the breakpoint");
          }
          FlushInstructionCache(process.hProcess, function, 1);
          armed = true;
        } else if (armed && record.ExceptionAddress == function) {
          HANDLE probe = CreateFileA(probed_file.c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
          opened = probe != INVALID_HANDLE_VALUE;
          if (opened) CloseHandle(probe);
          reached = true;
          armed = false;
          WriteProcessMemory(process.hProcess, function, &original, 1, nullptr);
          FlushInstructionCache(process.hProcess, function, 1);
          HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE,
                                     event.dwThreadId);
          CONTEXT context = {};
          context.ContextFlags = CONTEXT_CONTROL;
          if (!thread || !GetThreadContext(thread, &context)) Fail(kDebugError, "GetThreadContext");
          context.Rip = reinterpret_cast<DWORD64>(function);
          if (!SetThreadContext(thread, &context)) Fail(kDebugError, "SetThreadContext");
          CloseHandle(thread);
        }
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT: {
        DWORD exit_code = event.u.ExitProcess.dwExitCode;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        if (!reached) return kProbeNotReached;
        if (opened) return kProbeOpened;
        return static_cast<int>(exit_code);
      }
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}

}  // namespace

int main(int argc, char** argv) {
  HANDLE held = nullptr;
  bool no_input = false;
  bool no_output = false;
  std::string probe;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
    std::string option = argv[i];
    if (option.rfind("--hold=", 0) == 0) {
      held = Hold(option.substr(7));
    } else if (option == "--no-input") {
      no_input = true;
    } else if (option == "--no-output") {
      no_output = true;
    } else if (option.rfind("--probe=", 0) == 0) {
      probe = option.substr(8);
    } else {
      Fail(kUsageError, "unknown option");
    }
  }
  if (argc - i != 2) Fail(kUsageError, "usage: [OPTION...] TOOL COMMAND_LINE");
  std::string command_line = argv[i + 1];

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_input ? nullptr : Inheritable(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = no_output ? nullptr : Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process = {};
  DWORD creation = probe.empty() ? 0 : DEBUG_ONLY_THIS_PROCESS;
  if (!CreateProcessA(argv[i], &command_line[0], nullptr, nullptr, TRUE, creation, nullptr,
                      nullptr, &startup, &process)) {
    Fail(kStartError, "cannot start the tool");
  }
  int status;
  if (probe.empty()) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    status = static_cast<int>(exit_code);
  } else {
    status = DebugUntilExit(process, probe);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (held != nullptr) CloseHandle(held);
  return status;
}
