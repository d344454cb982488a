// A platform for the tests: an in-memory file system and console behind platform.h, whose
// calls can be made to fail one kind at a time, and a process end that hands control back
// to the test. Linked instead of the real platform, so that the tool runs from its entry
// to its end inside a test.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"

namespace fake {

using platform::ErrorCode;

/// Thrown by platform::ExitProcess: the process has ended with `status`.
struct ProcessEnded {
  int status;
};

/// How far a run has come, as the platform saw it: the input opened, read to its end, the
/// temporary file or spool created, the content put in place.
enum class Stage { kStart, kLoad, kConvert, kSave, kSaved };

/// When another program writes the input while the tool has it open: just after the
/// tool has taken its state at the open, after the first read that gave bytes, or at the
/// first Seek, before it moves.
enum class Moment { kOnceOpened, kAfterFirstRead, kAtReadAgain };

/// The failures of a run; the defaults fail nothing.
struct Faults {
  // The input.
  std::optional<ErrorCode> open;                  // OpenForReading fails
  std::optional<ErrorCode> state;                 // StateOf fails
  std::optional<std::uint64_t> reported_size;     // StateOf says this, whatever the file holds
  std::optional<std::string> written;             // another program's bytes, written into the
  Moment written_at = Moment::kOnceOpened;        // input at this moment; the write moves its
  bool written_within_clock_step = false;         // change time unless the clock has not moved
  bool handle_on_another_file = false;            // at that moment the handle reads another file
  std::size_t read_limit = SIZE_MAX;              // bytes one Read gives at most
  std::optional<ErrorCode> read;                  // a Read from byte `read_fails_at` on fails
  std::size_t read_fails_at = 0;
  // The output.
  std::optional<ErrorCode> begin;                 // BeginReplacement fails
  std::size_t write_limit = SIZE_MAX;             // bytes one Write takes at most
  std::size_t write_capacity = SIZE_MAX;          // bytes the temporary file or spool takes
  std::size_t copy_capacity = SIZE_MAX;           // bytes the in-place copy gets into the target
  std::optional<ErrorCode> write;                 // a Write past a capacity fails with this;
                                                  // without it, it takes 0 bytes
  std::optional<ErrorCode> close;                 // Close of the temporary file fails
  std::optional<ErrorCode> commit;                // CommitReplacement fails
  bool rename_refused = false;                    // the rename is refused, the target stays
                                                  // writable: the commit turns in place
  std::optional<ErrorCode> open_target;           // OpenReplacedFile fails
  std::optional<ErrorCode> cut;                   // FinishReplacedFile fails
  // The console.
  platform::StreamKind stdout_kind = platform::StreamKind::kOther;
  platform::StreamKind stdin_kind = platform::StreamKind::kOther;
  std::optional<ErrorCode> stdout_error;          // WriteStd calls number `stdout_failing_from`
  int stdout_failing_from = 1;                    // to `stdout_failing_to` fail
  int stdout_failing_to = INT_MAX;
  std::optional<ErrorCode> stdin_error;           // every ReadStd fails
};

/// What a run sees, and what it left.
struct Machine {
  std::map<std::string, std::string> files;  // name as the tool gives it -> bytes
  std::set<std::string> folders;
  std::set<std::string> in_place;  // files that a rename would change: saved in place
  std::string standard_input;
  std::string name_quotes = "\"'";  // NameQuotes: a POSIX system's; "\"" for Windows'
  Faults faults;

  std::string standard_output;
  std::size_t input_read = 0;    // bytes of standard input taken
  int file_reads = 0;            // Read calls on files with a name, and Write calls
  int file_writes = 0;
  int reads_after_written = 0;   // Read calls on the input once Faults::written is in it
  int open_files = 0;            // handles open now
  int spools = 0;                // spools that exist now
  unsigned slept_milliseconds = 0;
  std::size_t output_at_sleep = 0;  // bytes on standard output when the last pause began
  Stage stage = Stage::kStart;
};

/// The one machine of the test program.
Machine& TheMachine();

/// A new machine: no files, no faults, nothing written.
void Reset();

}  // namespace fake
