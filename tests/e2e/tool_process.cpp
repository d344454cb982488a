#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> SplitCommand(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text; *p; ++p) {
    if (*p == ';') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool StartsThroughHelper(const ToolRun& run) {
  return !WindowsHelper().empty() &&
         (run.command_line || !run.helper_options.empty() || run.close_input ||
          run.close_output || run.input_through_pipe || run.output_reader_gone);
}

// The command line a Windows shell would build from the arguments.
std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line = "rtflines.exe";
  for (const std::string& argument : arguments) {
    bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    line += quoted ? " \"" + argument + "\"" : " " + argument;
  }
  return line;
}

constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

bool BecomeOtherUser() {
  return setgroups(0, nullptr) == 0 && setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0;
}

// A copy of the tool in a folder that every user can enter, for as long as the test
// program runs: the build itself may lie below a folder that only its owner can enter.
class ReachableCopy {
 public:
  ReachableCopy() {
    char name[] = "/tmp/rtflines-tool-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      error_ = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    folder_ = name;
    const std::string& tool = ToolCommand().front();
    path_ = folder_ + tool.substr(tool.find_last_of('/'));
    std::ifstream source(tool, std::ios::binary);
    std::ofstream copy(path_, std::ios::binary);
    copy << source.rdbuf();
    copy.close();
    if (!source || !copy || chmod(folder_.c_str(), 0755) != 0 || chmod(path_.c_str(), 0755) != 0) {
      error_ = "cannot copy " + tool + " to " + path_;
    }
  }
  ~ReachableCopy() {
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_;
  std::string path_;
  std::string error_;
};

const ReachableCopy& ToolCopy() {
  static const ReachableCopy copy;
  return copy;
}

std::vector<std::string> ChildCommand(const ToolRun& run) {
  std::vector<std::string> words = ToolCommand();
  if (run.as_another_user) words.front() = ToolCopy().path();
  if (!StartsThroughHelper(run)) {
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    return words;
  }
  std::string tool = words.back();
  words.back() = WindowsHelper();
  words.insert(words.end(), run.helper_options.begin(), run.helper_options.end());
  if (run.close_input) words.push_back("--no-input");
  if (run.close_output) words.push_back("--no-output");
  if (run.input_through_pipe) words.push_back("--pipe-input");
  if (run.output_reader_gone) words.push_back("--closed-pipe-output");
  words.push_back(tool);
  words.push_back(run.command_line ? *run.command_line : WindowsCommandLine(run.arguments));
  return words;
}

// The tool starts with every signal at its default action and none blocked, whatever the
// test program inherited (a background job ignores SIGINT), so that what a signal does
// to it is its own doing.
void DefaultSignals() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kArch = 0;
#endif

// A seccomp filter under which openat with O_TMPFILE fails with `error`; every other call
// goes through.
bool RefuseUnnamedFiles(int error) {
  constexpr std::uint32_t kFlagsLow = offsetof(struct seccomp_data, args[2]);  // little-endian
  struct sock_filter steps[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFlagsLow),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof steps / sizeof steps[0]), steps};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

[[noreturn]] void StartChild(const ToolRun& run, int input_fd, int output_fd) {
  DefaultSignals();
  for (int sig : run.ignored_signals) signal(sig, SIG_IGN);
  if (run.terminal) setsid();
  bool through_helper = StartsThroughHelper(run);
  if (run.close_input && !through_helper) {
    close(0);
  } else {
    dup2(input_fd, 0);
  }
  if (run.close_output && !through_helper) {
    close(1);
  } else {
    dup2(output_fd, 1);
  }
  if (run.terminal) ioctl(0, TIOCSCTTY, 0);
  umask(run.umask_value);
  if (!run.file_size_signal) signal(SIGXFSZ, SIG_IGN);  // a write past the limit is then
                                                        // an error, as on a full disk
  if (run.file_size_limit) {
    struct rlimit limit = {*run.file_size_limit, *run.file_size_limit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (run.address_space_limit) {
    struct rlimit limit = {*run.address_space_limit, *run.address_space_limit};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (run.as_another_user && !BecomeOtherUser()) _exit(126);
  if (chdir(run.folder.c_str()) != 0) _exit(126);
  if (run.unnamed_files_refused != 0 && !RefuseUnnamedFiles(run.unnamed_files_refused)) _exit(126);
  if (run.stop_at && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
  std::vector<std::string> words = ChildCommand(run);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Follows the tool from its start through its system calls to the first for which
// run.stop_at is true, calls run.stopped there and lets it go. True, `status` its end,
// when it ended first and has been waited for.
bool TraceToTheStop(pid_t child, const ToolRun& run, int& status) {
  if (waitpid(child, &status, 0) != child) return false;
  if (!WIFSTOPPED(status)) return true;  // ended before its exec
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long passed_on = 0;
  SystemCall last_entry;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child, nullptr, passed_on) != 0) return false;
    passed_on = 0;
    if (waitpid(child, &status, 0) != child) return false;
    if (!WIFSTOPPED(status)) return true;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      passed_on = WSTOPSIG(status);  // a signal of the tool's own, delivered as it would be
      continue;
    }
    struct __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) continue;
    SystemCall call;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      call.number = static_cast<long>(info.entry.nr);
      for (int i = 0; i < 6; ++i) call.args[i] = info.entry.args[i];
      last_entry = call;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      call = last_entry;
      call.entry = false;
      call.result = info.exit.rval;
    } else {
      continue;
    }
    if (run.stop_at(call)) {
      if (run.stopped) run.stopped(child);
      ptrace(PTRACE_DETACH, child, nullptr, nullptr);
      return false;
    }
  }
}

}  // namespace

std::string WhyNoTracing() {
  if (ToolRunsUnderLoader()) return "the native tool's system calls";
  // The build whose converter reads and writes a few bytes at a time makes millions of
  // calls on the large file before the later points are reached, each one a stop of the
  // trace: minutes a case, for a save that is the same code in every build.
#if defined(RTFLINES_INPUT_BUFFER)
  constexpr bool kPiecesOfAFewBytes = true;
#else
  constexpr bool kPiecesOfAFewBytes = false;
#endif
  if (kPiecesOfAFewBytes) return "the tool's pieces are a few bytes in this build";
  if (kArch == 0) return "no seccomp architecture known for this build";
  // A container's own filter may forbid either to this process.
  static const bool allowed = [] {
    pid_t probe = fork();
    if (probe == 0) {
      bool traced = ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0;
      _exit(traced && RefuseUnnamedFiles(EOPNOTSUPP) ? 0 : 1);
    }
    int status = 0;
    return probe != -1 && waitpid(probe, &status, 0) == probe && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }();
  return allowed ? "" : "ptrace or a seccomp filter is not allowed here";
}

const std::vector<std::string>& ToolCommand() {
  static const std::vector<std::string> command = [] {
    const char* text = std::getenv("RTFLINES_COMMAND");
    return SplitCommand(text ? text : "");
  }();
  return command;
}

bool ToolRunsUnderLoader() { return ToolCommand().size() > 1; }

const std::string& WindowsHelper() {
  static const std::string helper = [] {
    const char* path = std::getenv("RTFLINES_WINDOWS_HELPER");
    return std::string(path ? path : "");
  }();
  return helper;
}

std::string RunAsAnotherUser(ToolRun& run) {
  if (ToolCommand().empty()) return "RTFLINES_COMMAND is not set";
  if (ToolRunsUnderLoader()) {
    return "under Wine the tool runs only for the owner of the Wine prefix";
  }
  if (geteuid() != 0) return "only root can start the tool as another user";
  if (!ToolCopy().error().empty()) return ToolCopy().error();
  // Whether the system lets this process change its user (a user namespace may not), and
  // whether that user can then start the copy.
  pid_t probe = fork();
  if (probe == 0) _exit(BecomeOtherUser() && access(ToolCopy().path().c_str(), X_OK) == 0 ? 0 : 1);
  int status = 0;
  if (probe == -1 || waitpid(probe, &status, 0) != probe || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "cannot change to uid " + std::to_string(kOtherUser) + " and start " + ToolCopy().path();
  }
  run.as_another_user = true;
  return "";
}

ToolResult RunTool(const ToolRun& run) {
  ToolResult result;
  if (ToolCommand().empty()) {
    ADD_FAILURE() << "RTFLINES_COMMAND is not set";
    return result;
  }
  // The child's standard input and output, and our ends of them.
  int input_child = -1, input_ours = -1, output_child = -1, output_ours = -1;
  if (run.terminal) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return result;
    }
    // Bytes as the tool writes them, and no echo of what the test types.
    struct termios modes;
    tcgetattr(slave, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (run.terminal_keeps_cr) modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &modes);
    input_child = output_child = slave;
    input_ours = output_ours = master;
  } else {
    if (run.output_path) {
      output_child = open(run.output_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (output_child == -1) {
        ADD_FAILURE() << *run.output_path << ": " << std::strerror(errno);
        return result;
      }
    } else {
      int out_pipe[2];
      if (pipe(out_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
      }
      output_ours = out_pipe[0];
      output_child = out_pipe[1];
      if (run.output_reader_gone) {
        close(output_ours);
        output_ours = -1;
      }
    }
    if (run.input && run.input_through_pipe && !StartsThroughHelper(run)) {
      int in_pipe[2];
      if (pipe(in_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
      }
      WriteAll(in_pipe[1], *run.input);
      close(in_pipe[1]);
      input_child = in_pipe[0];
    } else if (run.input) {
      // A file, so that the whole input is there at once, whatever its size.
      char name[] = "/tmp/rtflines-input-XXXXXX";
      input_child = mkstemp(name);
      unlink(name);
      WriteAll(input_child, *run.input);
      lseek(input_child, 0, SEEK_SET);
    } else {
      input_child = open("/dev/null", O_RDONLY);
    }
  }

  Clock::time_point start = Clock::now();
  pid_t child = fork();
  if (child == 0) StartChild(run, input_child, output_child);
  close(output_child);
  if (input_child != output_child) close(input_child);
  if (run.started) run.started(child);
  int status = 0;
  bool ended = run.stop_at && TraceToTheStop(child, run, status);

  // Output is read until its end, then the tool is waited for; both within the deadline.
  const auto deadline = start + std::chrono::seconds(60);
  char block[65536];
  bool reaped = ended;  // ended while traced: waited for already
  ended = false;
  while (!ended) {
    struct pollfd watched = {output_ours, POLLIN, 0};
    int ready = poll(&watched, output_ours != -1 ? 1 : 0, 50);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (ready > 0) {
      ssize_t n = read(output_ours, block, sizeof block);
      if (n > 0) {
        result.output.append(block, static_cast<std::size_t>(n));
      } else {  // end of the pipe, or EIO once the terminal's last user has gone
        close(output_ours);
        output_ours = -1;
      }
    }
    if (run.watch && output_ours != -1) {
      std::string typed = run.watch(result.output, elapsed);
      if (!typed.empty()) WriteAll(input_ours, typed);
    }
    if (output_ours == -1) ended = reaped || waitpid(child, &status, WNOHANG) == child;
    if (!ended && Clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the tool ran longer than a minute";
      break;
    }
  }
  if (output_ours != -1) close(output_ours);
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}
