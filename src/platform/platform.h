// The operating system as the tool sees it: a handful of free functions, one file per
// system behind them (platform_posix.cpp, platform_win32.cpp), chosen by the build.
// Failing calls return false and hand back the system's error code. Nothing here throws
// but a memory request, which raises as every one of the tool's does: on Windows a name
// is converted for the system before any handle is made, and EchoName and
// NameFromTypedLine give new strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The system's own error code of a failed call (errno, or GetLastError on Windows).
using ErrorCode = int;

/// A file opened by this interface; kNoFile when none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

/// Records the command line and the executable's path and readies the process: on POSIX
/// it reserves closed standard descriptors and makes a broken pipe and a write past the
/// file-size limit error codes, not signals; on Windows no error dialog box stops a run,
/// and an error can be raised when memory has run out. Called once, first thing.
void Startup(int argc, char** argv);

/// The command line as the system hands it over: either one string to be split by the
/// tool's own rule (Windows, `whole_line` set) or items the shell has split already.
/// Its items are names: bytes on POSIX, on Windows the UTF-16 command line in WTF-8
/// (names_win32.h), whose separators and quotes are the same ASCII bytes.
struct NativeCommandLine {
  bool is_whole_line = false;
  std::string whole_line;          // the whole command line, program name first
  std::vector<std::string> items;  // the items after the program name
};
const NativeCommandLine& CommandLine();

/// True when `name` denotes an existing entry that is not a directory. The name is taken
/// literally: no wildcard patterns.
bool IsExistingNonDirectory(const std::string& name);

/// The bytes that show `name` in a message. On Windows the name in the system's ANSI
/// code page, where a character that the code page cannot spell shows as its default
/// character; elsewhere the name itself. What it gives is never used as a name.
std::string EchoName(const std::string& name);

/// The name that a line read from standard input stands for. On Windows a console
/// hands over the typed text as a name already (see ReadStd), and a redirected input
/// gives bytes in the ANSI code page, which this makes a name; elsewhere the bytes are
/// the name.
std::string NameFromTypedLine(std::string line);

/// The quote characters that may wrap a name typed at the prompt, as a name copied from a
/// file manager or dropped into the window arrives: the double quote on Windows, where no
/// name holds one; elsewhere also the single quote, which terminals use.
std::string_view NameQuotes();

/// Opens an existing regular file for reading, sharing it with readers only. Fails for
/// entries that are no regular file, so that nothing blocks on a FIFO or device.
bool OpenForReading(const std::string& name, FileHandle& file, ErrorCode& error);

/// What the system says of an open file at one moment: which file it is, its size, and
/// when its content last changed (POSIX: the change time, which no program can set; on
/// Windows the last write and change times). A write to the file changes the state.
struct FileState {
  std::uint64_t volume = 0;   // the device or volume that holds the file
  std::uint64_t index = 0;    // the file's number on it
  std::uint64_t size = 0;     // in bytes, as the system reports it
  std::uint64_t changed = 0;  // the system's own time count
};
inline bool operator==(const FileState& a, const FileState& b) {
  return a.volume == b.volume && a.index == b.index && a.size == b.size && a.changed == b.changed;
}
inline bool operator!=(const FileState& a, const FileState& b) { return !(a == b); }

/// The state of an open file (fstat; on Windows GetFileInformationByHandle and its Ex form).
bool StateOf(FileHandle file, FileState& state, ErrorCode& error);

/// One read of up to `capacity` bytes; `got` is 0 at the end of the file.
bool Read(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got,
          ErrorCode& error);

/// Sets where the next read of the file begins.
bool Seek(FileHandle file, std::uint64_t offset, ErrorCode& error);

/// One write of up to `size` bytes; `written` may be less than asked.
bool Write(FileHandle file, const char* data, std::size_t size, std::size_t& written,
           ErrorCode& error);

/// Closes the file; the handle is gone also when this fails.
bool Close(FileHandle file, ErrorCode& error);

/// How the new content of a file reaches it.
enum class ReplacementWay {
  kRename,   // written under a temporary name beside the target, renamed over it
  kInPlace,  // spooled, then copied into the target, which stays the file it was
};

}  // namespace platform

// Each system's own part of a replacement, SystemReplacement, read by its calls alone.
#if defined(_WIN32)
#include "platform/replacement_win32.h"
#else
#include "platform/replacement_posix.h"
#endif

namespace platform {

/// A file being replaced. Until the commit the target is as it was.
struct Replacement {
  ReplacementWay way = ReplacementWay::kRename;
  FileHandle file = kNoFile;    // where the new content goes: the temporary file or the spool
  FileHandle target = kNoFile;  // in place: the target, open for writing from the commit on
  SystemReplacement system;
};

/// Readies the replacement of `target` (symbolic links followed) and chooses the way: by
/// rename normally; in place when a rename would change what the target is (its owner,
/// group or access list, its hard links) or cannot be done in its folder. The rename way
/// creates an exclusive, unpredictably named temporary file beside the target; the
/// in-place way an unnamed spool, beside it where the folder allows. Fails, creating
/// nothing, when the target exists and could not be written (a folder, no access,
/// read-only). Holds nothing of the target: that is the commit's.
bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error);

/// Rename way, the temporary file closed (Close): puts it in place of the target in one
/// step. Where the system will not, but the target's own save could still write it (on
/// Windows: a handle that reads attributes only; a symbolic link that points nowhere),
/// turns the replacement in place, its target open. Fails, the target as it was, where
/// that save would be refused (on Windows: another process has the target open).
bool CommitReplacement(Replacement& replacement, ErrorCode& error);

/// In place: opens the target for writing, unless the commit has, and turns the spool
/// back to its start for reading. Touches no byte of the target; fails when it cannot be
/// opened.
bool OpenReplacedFile(Replacement& replacement, ErrorCode& error);

/// In place: cuts the target after the bytes written into it and closes it. Fails when it
/// cannot be cut or closed.
bool FinishReplacedFile(Replacement& replacement, ErrorCode& error);

/// Closes whatever the replacement still holds and removes the temporary file or spool;
/// touches no byte of the target.
void AbandonReplacement(Replacement& replacement) noexcept;

/// The two console streams.
enum class StdStream { kInput, kOutput };

/// What a standard stream is connected to; kNone when there is no usable handle.
enum class StreamKind { kNone, kCharDevice, kOther };
StreamKind KindOf(StdStream stream);

/// One write to standard output; `written` may be less than asked. On a Windows console
/// the bytes are shown as text of the ANSI code page, a character cut at the end of one
/// write completed by the next; anywhere else they are written as they are.
bool WriteStd(const char* data, std::size_t size, std::size_t& written, ErrorCode& error);

/// One read from standard input; `got` is 0 at the end of input, also when the writing
/// end of a pipe has been closed. A Windows console gives the typed text as a name
/// (WTF-8), at most a third of `capacity` characters per read; anywhere else the bytes
/// come as they are.
bool ReadStd(char* buffer, std::size_t capacity, std::size_t& got, ErrorCode& error);

/// Blocks the run for the given time.
void SleepMilliseconds(unsigned milliseconds);

/// The path of the running executable as the system reports it, in the bytes that show
/// it (the ANSI code page on Windows); held in fixed storage from start-up on, so that it
/// costs no memory when a failure is reported.
const char* ExecutablePath();

/// The address at which the executable's image is loaded.
std::uintptr_t ImageBase();

/// `return_address` when it lies in the executable's image; otherwise the nearest
/// return address further up the stack that does (a call made from a system library on
/// behalf of the tool). Needs no heap memory.
const void* NearestAddressInImage(const void* return_address);

/// Ends the process at once with the given status.
[[noreturn]] void ExitProcess(int status);

}  // namespace platform
