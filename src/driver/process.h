// The whole process, from start-up to its end.
#pragma once

/// How long a run started without arguments waits before its end. The tests take it from
/// here; CONTRIBUTING.md lists the documents that state it in words.
inline constexpr unsigned kPauseMilliseconds = 5000;

/// Starts the platform, runs RunConverter inside the top level that turns a run error
/// (or exhausted memory) into the failure report, pauses when the run was started
/// without arguments (after a report too), and takes the orderly end: exit status 0
/// after a normal run, 1 after a report. Never returns.
[[noreturn]] void RunProcess(int argc, char** argv);
