// A Windows program of the end-to-end tests: starts the tool with an exact command line,
// the way cmd.exe or Explorer would, and plays the other process that holds a file open.
//
//   rtflines_windows_helper [OPTION...] TOOL COMMAND_LINE
//
// TOOL is the program to start; COMMAND_LINE is handed to it unchanged, program name
// and quotes included, as UTF-16 (CreateProcessW), so that the tool gets every name a
// Windows shell can give. Standard input and output are passed on. Options:
//   --hold=ACCESS:SHARING:FILE  keeps FILE open while the tool runs; ACCESS of "r" and
//                               "w", or "a" for its attributes only (as a preview, a search
//                               indexer or a virus scanner opens it), SHARING of "r", "w"
//                               and "d" (read, write, delete), "-" for none
//   --no-input, --no-output     starts the tool without that standard handle
//   --pipe-input                standard input a pipe that holds the helper's own standard
//                               input and whose writing end is closed
//   --closed-pipe-output        standard output a pipe whose reading end is closed
//   --probe=FUNCTION:FILE       stops the tool at its first call of FUNCTION (a function
//                               of kernel32, such as ReadFile or WriteFile) and tries to
//                               open FILE for writing meanwhile, which must fail
//   --end-at=FUNCTION[:N]       ends the tool with TerminateProcess at its first (or Nth)
//                               call of FUNCTION, as Task Manager does
//   --event-at=FUNCTION[:N]     at the tool's first (or Nth) call of FUNCTION, sends Ctrl+C
//                               to the processes of the console (the helper answers it for
//                               itself) and lets the tool go on, undebugged
//   --hold-at=FUNCTION:ACCESS:SHARING:FILE
//                               at the tool's first call of FUNCTION, opens FILE as --hold
//                               does and keeps it open while the tool runs on
//   --run-at=FUNCTION:COMMAND_LINE
//                               at the tool's first call of FUNCTION, runs TOOL once more
//                               with COMMAND_LINE (its standard output NUL) to its end,
//                               which must be exit status 0
// The exit status is the tool's, or 110 when --end-at ended it as asked or Ctrl+C ended it
// with the status of a console program stopped so; 120 and above are the helper's own
// failures, explained on standard error (127: the system refused the console event, as
// Wine does without a terminal).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr int kUsageError = 120;
constexpr int kStartError = 121;
constexpr int kHoldError = 122;
constexpr int kDebugError = 123;
constexpr int kProbeOpened = 124;   // the file opened for writing during the load
constexpr int kProbeNotReached = 125;  // the tool never called the function
constexpr int kSecondRunFailed = 126;  // --run-at: the second run did not end with 0
constexpr int kNoConsoleEvent = 127;
constexpr int kPipeError = 128;
constexpr int kEndedAsAsked = 110;     // --end-at: the tool was ended at the function

// The exit code that --end-at gives the tool: the one of a console program stopped by
// Ctrl+C.
constexpr UINT kEndedCode = 0xC000013A;

[[noreturn]] void Fail(int status, const char* what) {
  std::fprintf(stderr, "rtflines_windows_helper: %s (error %lu)\n", what, GetLastError());
  std::exit(status);
}

DWORD Flags(const std::wstring& letters, DWORD r, DWORD w, DWORD d, DWORD a) {
  DWORD flags = 0;
  for (wchar_t c : letters) flags |= c == L'r' ? r : c == L'w' ? w : c == L'd' ? d : c == L'a' ? a : 0;
  return flags;
}

HANDLE Hold(const std::wstring& hold) {
  std::wstring::size_type first = hold.find(L':');
  std::wstring::size_type second = hold.find(L':', first + 1);
  if (first == std::wstring::npos || second == std::wstring::npos) Fail(kUsageError, "bad --hold");
  DWORD access = Flags(hold.substr(0, first), GENERIC_READ, GENERIC_WRITE, DELETE,
                       FILE_READ_ATTRIBUTES);
  DWORD sharing = Flags(hold.substr(first + 1, second - first - 1), FILE_SHARE_READ,
                        FILE_SHARE_WRITE, FILE_SHARE_DELETE, 0);
  HANDLE file = CreateFileW(hold.substr(second + 1).c_str(), access, sharing, nullptr,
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

// Where the debugged tool is stopped, and what is done there.
struct Stop {
  enum Action { kProbe, kEnd, kHold, kRun, kEvent };
  Action action = kProbe;
  std::string function;   // a function of kernel32
  unsigned long call = 1;  // kEnd, kEvent: at which call of it
  std::wstring argument;  // kProbe: the file to try to open for writing; kHold: as --hold;
                          // kRun: the second run's command line
};

// The tool run once more to its end, its standard output thrown away: its exit status.
DWORD RunAgain(const wchar_t* tool, std::wstring command_line) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = nul;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(tool, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    Fail(kStartError, "cannot start the tool a second time");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(nul);
  return exit_code;
}

// A function's name is ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

Stop ParseStop(const std::wstring& value, Stop::Action action) {
  Stop stop;
  stop.action = action;
  std::wstring::size_type colon = value.find(L':');
  if (action == Stop::kEnd || action == Stop::kEvent) {
    stop.function = Narrow(value.substr(0, colon));
    if (colon != std::wstring::npos) stop.call = std::wcstoul(value.c_str() + colon + 1, nullptr, 10);
    if (stop.call == 0) Fail(kUsageError, "bad call number");
  } else if (colon == std::wstring::npos) {
    Fail(kUsageError, "bad --probe, --hold-at or --run-at");
  } else {
    stop.function = Narrow(value.substr(0, colon));
    stop.argument = value.substr(colon + 1);
  }
  return stop;
}

// Runs the debugged tool to its end. At the first call of the function the tool is held:
// this process tries to open the file for writing meanwhile, or opens a file and keeps it
// (`held`), or runs `tool` once more, or ends the tool there. With
// a name on the command line and standard output a pipe, the first ReadFile is the load
// of the input and the first WriteFile the save of the output: the console output waits
// in its buffer till the end.
int DebugUntilExit(const PROCESS_INFORMATION& process, const Stop& stop, const wchar_t* tool,
                   HANDLE& held) {
  void* function = reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), stop.function.c_str()));
  if (function == nullptr) Fail(kUsageError, "no such function to stop at");
  unsigned char original = 0;
  bool armed = false;
  bool reached = false;
  bool opened = false;
  bool second_failed = false;
  unsigned long calls = 0;
  bool stepping = false;  // over the function's first instruction, to set the breakpoint again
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
        if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && stepping) {
          const unsigned char breakpoint = 0xCC;
          WriteProcessMemory(process.hProcess, function, &breakpoint, 1, nullptr);
          FlushInstructionCache(process.hProcess, function, 1);
          stepping = false;
        } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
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
          stepping = ++calls < stop.call;
          reached = !stepping;
          armed = stepping;
          if (reached && stop.action == Stop::kEnd) {
            if (!TerminateProcess(process.hProcess, kEndedCode)) Fail(kDebugError, "TerminateProcess");
            break;
          }
          if (stepping) {
          } else if (stop.action == Stop::kEvent) {
            if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) Fail(kNoConsoleEvent, "GenerateConsoleCtrlEvent");
          } else if (stop.action == Stop::kHold) {
            held = Hold(stop.argument);
          } else if (stop.action == Stop::kRun) {
            second_failed = RunAgain(tool, stop.argument) != 0;
          } else {
            HANDLE probe = CreateFileW(stop.argument.c_str(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            opened = probe != INVALID_HANDLE_VALUE;
            if (opened) CloseHandle(probe);
          }
          WriteProcessMemory(process.hProcess, function, &original, 1, nullptr);
          FlushInstructionCache(process.hProcess, function, 1);
          HANDLE thread = OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE,
                                     event.dwThreadId);
          CONTEXT context = {};
          context.ContextFlags = CONTEXT_CONTROL;
          if (!thread || !GetThreadContext(thread, &context)) Fail(kDebugError, "GetThreadContext");
#ifdef _WIN64
          context.Rip = reinterpret_cast<DWORD64>(function);
#else
          context.Eip = reinterpret_cast<DWORD>(function);
#endif
          if (stepping) context.EFlags |= 0x100;  // the trap flag: one instruction, then back here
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
        if (second_failed) return kSecondRunFailed;
        if (stop.action == Stop::kEnd) return exit_code == kEndedCode ? kEndedAsAsked : kDebugError;
        if (stop.action == Stop::kEvent && exit_code == kEndedCode) return kEndedAsAsked;
        return static_cast<int>(exit_code);
      }
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    if (reached && stop.action == Stop::kEvent) {
      // The event is on its way: the tool runs on undebugged. Wine, where a debugged
      // process ends itself from its console handler's thread, at times never reports
      // the process's end, to the debugger or, under load, on its handle; the tool's main
      // thread ends with the status of the process, whichever thread ends it, and once
      // it has ended the process's end follows at once or not at all: then the thread's
      // status is the tool's.
      if (!DebugActiveProcessStop(process.dwProcessId)) Fail(kDebugError, "DebugActiveProcessStop");
      HANDLE ends[2] = {process.hProcess, process.hThread};
      DWORD exit_code = 0;
      if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 &&
          WaitForSingleObject(process.hProcess, 5000) == WAIT_TIMEOUT) {
        if (!GetExitCodeThread(process.hThread, &exit_code)) Fail(kDebugError, "GetExitCodeThread");
      } else if (!GetExitCodeProcess(process.hProcess, &exit_code)) {
        Fail(kDebugError, "GetExitCodeProcess");
      }
      return exit_code == kEndedCode ? kEndedAsAsked : static_cast<int>(exit_code);
    }
  }
}

// A pipe for one standard stream of the tool: the tool's end is inheritable, the other
// end stays here.
void MakePipe(HANDLE& read_end, HANDLE& write_end) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inherit, 1 << 20)) Fail(kPipeError, "CreatePipe");
}

// The helper's own standard input, read to its end, in a pipe whose writing end is closed.
HANDLE PipedInput() {
  HANDLE read_end, write_end;
  MakePipe(read_end, write_end);
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char block[4096];
  DWORD got = 0;
  while (ReadFile(input, block, sizeof block, &got, nullptr) && got > 0) {
    DWORD written = 0;
    if (!WriteFile(write_end, block, got, &written, nullptr) || written != got) {
      Fail(kPipeError, "cannot fill the input pipe");
    }
  }
  CloseHandle(write_end);
  return read_end;
}

// A pipe whose reading end is closed: every write to it fails.
HANDLE ClosedPipeOutput() {
  HANDLE read_end, write_end;
  MakePipe(read_end, write_end);
  CloseHandle(read_end);
  return write_end;
}

BOOL WINAPI KeepRunning(DWORD) { return TRUE; }

}  // namespace

// The arguments come as UTF-16, split by the C runtime's rule, which undoes the quoting
// with which the loader built this helper's own command line.
int wmain(int argc, wchar_t** argv) {
  HANDLE held = nullptr;
  HANDLE held_later = nullptr;
  bool no_input = false;
  bool no_output = false;
  bool pipe_input = false;
  bool closed_pipe_output = false;
  Stop stop;
  int i = 1;
  for (; i < argc && std::wcsncmp(argv[i], L"--", 2) == 0; ++i) {
    std::wstring option = argv[i];
    if (option.rfind(L"--hold=", 0) == 0) {
      held = Hold(option.substr(7));
    } else if (option == L"--no-input") {
      no_input = true;
    } else if (option == L"--no-output") {
      no_output = true;
    } else if (option == L"--pipe-input") {
      pipe_input = true;
    } else if (option == L"--closed-pipe-output") {
      closed_pipe_output = true;
    } else if (option.rfind(L"--probe=", 0) == 0) {
      stop = ParseStop(option.substr(8), Stop::kProbe);
    } else if (option.rfind(L"--end-at=", 0) == 0) {
      stop = ParseStop(option.substr(9), Stop::kEnd);
    } else if (option.rfind(L"--event-at=", 0) == 0) {
      stop = ParseStop(option.substr(11), Stop::kEvent);
    } else if (option.rfind(L"--hold-at=", 0) == 0) {
      stop = ParseStop(option.substr(10), Stop::kHold);
    } else if (option.rfind(L"--run-at=", 0) == 0) {
      stop = ParseStop(option.substr(9), Stop::kRun);
    } else {
      Fail(kUsageError, "unknown option");
    }
  }
  if (argc - i != 2) Fail(kUsageError, "usage: [OPTION...] TOOL COMMAND_LINE");
  std::wstring command_line = argv[i + 1];

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = no_input     ? nullptr
                      : pipe_input ? PipedInput()
                                   : Inheritable(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = no_output            ? nullptr
                       : closed_pipe_output ? ClosedPipeOutput()
                                            : Inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = Inheritable(GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process = {};
  DWORD creation = stop.function.empty() ? 0 : DEBUG_ONLY_THIS_PROCESS;
  if (!CreateProcessW(argv[i], &command_line[0], nullptr, nullptr, TRUE, creation, nullptr,
                      nullptr, &startup, &process)) {
    Fail(kStartError, "cannot start the tool");
  }
  // The tool's ends of the pipes belong to the tool alone now: the closed pipe's writes
  // fail, and the input pipe ends when the tool has read it.
  if (pipe_input) CloseHandle(startup.hStdInput);
  if (closed_pipe_output) CloseHandle(startup.hStdOutput);
  // Ctrl+C reaches every process of the console; the helper's own handler keeps it
  // running (ignoring the event instead would be inherited by the tool).
  if (stop.action == Stop::kEvent) SetConsoleCtrlHandler(KeepRunning, TRUE);
  int status;
  if (stop.function.empty()) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    status = static_cast<int>(exit_code);
  } else {
    status = DebugUntilExit(process, stop, argv[i], held_later);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (held != nullptr) CloseHandle(held);
  if (held_later != nullptr) CloseHandle(held_later);
  return status;
}
