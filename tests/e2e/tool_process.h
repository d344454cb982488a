// Runs the built tool as a child process in a folder, with its standard streams under
// the test's control.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

/// The words of the command that starts the tool (RTFLINES_COMMAND, split at ';').
const std::vector<std::string>& ToolCommand();

/// True when the tool runs under a loader such as Wine (more than one word).
bool ToolRunsUnderLoader();

/// The Windows program of the tests that starts the tool with an exact command line
/// (RTFLINES_WINDOWS_HELPER); empty unless the tool is a Windows build.
const std::string& WindowsHelper();

/// One system call of the tool as a tracer sees it: at its entry, or at its exit with its
/// result (a negative error number when it failed).
struct SystemCall {
  bool entry = true;
  long number = -1;  // SYS_...
  std::uint64_t args[6] = {};
  std::int64_t result = 0;
};

struct ToolRun {
  std::vector<std::string> arguments;
  std::string folder;                 // working folder
  std::optional<std::string> input;   // standard input's bytes; none: /dev/null
  bool input_through_pipe = false;    // `input` in a pipe whose writing end is closed, not
                                      // in a file (at most 64 KiB)
  bool close_input = false;           // standard input closed
  bool close_output = false;          // standard output closed
  // A Windows build is started through WindowsHelper() when one of these is set, for a
  // closed standard stream, which there is a missing standard handle, and for the pipes
  // above and below, which are then pipes of the Windows system.
  std::optional<std::string> command_line;  // the exact command line, in place of arguments
  std::vector<std::string> helper_options;  // such as "--hold=w:rwd:brief.rtf"
  std::optional<std::string> output_path;  // standard output written to this file instead
  bool output_reader_gone = false;    // standard output a pipe whose reader has gone
  bool terminal = false;              // standard input and output on a pseudo-terminal
  bool terminal_keeps_cr = false;     // the terminal hands on a typed CR as it is, as a
                                      // console program such as Wine's wants it
  std::optional<rlim_t> file_size_limit;
  bool file_size_signal = false;      // SIGXFSZ at its default action, as a shell starts the
                                      // tool; otherwise ignored, so that a write past the
                                      // limit fails as on a full disk whatever the tool does
  std::optional<rlim_t> address_space_limit;
  bool as_another_user = false;       // set by RunAsAnotherUser, never directly
  mode_t umask_value = 022;
  // Called with what the child has written so far while it runs; on a terminal run it
  // may answer (the returned bytes are typed), on a pipe it only watches.
  std::function<std::string(const std::string& seen, std::chrono::milliseconds elapsed)> watch;
  // Called once the tool has been started, before its output is read: to signal it.
  std::function<void(pid_t tool)> started;
  // The tool traced (ptrace) from its start: at its first system call for which `stop_at`
  // is true it is held there, at that entry or exit, while `stopped` is called (to signal
  // it), then let go untraced. Native builds only.
  std::function<bool(const SystemCall& call)> stop_at;
  std::function<void(pid_t tool)> stopped;
  std::vector<int> ignored_signals;   // the tool starts with these ignored, as nohup starts it
  int unnamed_files_refused = 0;      // an open with O_TMPFILE fails with this error, as on a
                                      // file system without unnamed files (seccomp)
};

struct ToolResult {
  int exit_status = -1;  // -1 when it ended by a signal
  int signal = 0;
  std::string output;    // everything written to standard output
  std::chrono::milliseconds elapsed{0};
};

/// Makes `run` start the tool as uid/gid 65534, from a copy of the tool in a folder of
/// its own that this user can reach wherever the build lies. Returns an empty string
/// then, otherwise why the tool cannot run as another user here, for a skip.
std::string RunAsAnotherUser(ToolRun& run);

/// Why `stop_at` or `unnamed_files_refused` cannot be used here, for a skip; empty when
/// they can.
std::string WhyNoTracing();

/// Runs the tool to its end, every signal at its default action; fails the test (and
/// gives an empty result) when it cannot be started or runs longer than a minute.
ToolResult RunTool(const ToolRun& run);
