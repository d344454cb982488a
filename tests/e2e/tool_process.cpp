#include "tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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

// A copy of the native tool in a folder of its own that every user may enter, for the runs
// as another user: the build's folder may lie where only its owner can go. Made once, in
// the test program, and removed as it ends.
std::string g_reachable_folder;

const std::string& ReachableTool() {
  static const std::string path = [] {
    const std::string& tool = ToolCommand().back();
    char folder[] = "/tmp/rtflines-tool-XXXXXX";
    if (mkdtemp(folder) == nullptr) return tool;
    g_reachable_folder = folder;
    chmod(folder, 0755);
    std::string copy = g_reachable_folder + tool.substr(tool.rfind('/'));
    {
      std::ifstream from(tool, std::ios::binary);
      std::ofstream to(copy, std::ios::binary);
      to << from.rdbuf();
    }
    chmod(copy.c_str(), 0755);
    std::atexit([] { std::system(("rm -rf '" + g_reachable_folder + "'").c_str()); });
    return copy;
  }();
  return path;
}

std::vector<std::string> ChildCommand(const ToolRun& run) {
  std::vector<std::string> words = ToolCommand();
  if (run.as_unprivileged_user && !ToolRunsUnderLoader()) words.back() = ReachableTool();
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

[[noreturn]] void StartChild(const ToolRun& run, int input_fd, int output_fd) {
  DefaultSignals();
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
  if (run.as_unprivileged_user && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
  }
  if (chdir(run.folder.c_str()) != 0) _exit(126);
  std::vector<std::string> words = ChildCommand(run);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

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

ToolResult RunTool(const ToolRun& run) {
  ToolResult result;
  if (ToolCommand().empty()) {
    ADD_FAILURE() << "RTFLINES_COMMAND is not set";
    return result;
  }
  if (run.as_unprivileged_user && !ToolRunsUnderLoader()) ReachableTool();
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

  // Output is read until its end, then the tool is waited for; both within the deadline.
  const auto deadline = start + std::chrono::seconds(60);
  char block[65536];
  int status = 0;
  bool ended = false;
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
    if (output_ours == -1) ended = waitpid(child, &status, WNOHANG) == child;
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
