// The whole process, from start-up to its end.
#pragma once

/// Starts the platform, runs RunConverter inside the top level that turns a run error
/// (or exhausted memory) into the failure report, waits five seconds when the run was
/// started without arguments (after a report too), and takes the orderly end: exit
/// status 0 after a normal run, 1 after a report. Never returns.
[[noreturn]] void RunProcess(int argc, char** argv);
