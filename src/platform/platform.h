// The operating system as the tool sees it: a handful of free functions, one file per
// system behind them (platform_posix.cpp, platform_win32.cpp), chosen by the build.
// Nothing here throws; failing calls return false and hand back the system's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// The system's own error code of a failed call (errno, or GetLastError on Windows).
using ErrorCode = int;

/// A file opened by this interface; kNoFile when none.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

/// Records the command line and the executable's path and readies the process: on POSIX
/// it reserves closed standard descriptors and makes a broken pipe an error code, not a
/// signal; on Windows no error dialog box stops a run, and an error can be raised when
/// memory has run out. Called once, first thing.
void Startup(int argc, char** argv);

/// The command line as the system hands it over: either one string to be split by the
/// tool's own rule (Windows, `whole_line` set) or items the shell has split already.
struct NativeCommandLine {
  bool is_whole_line = false;
  std::string whole_line;          // the whole command line, program name first
  std::vector<std::string> items;  // the items after the program name
};
const NativeCommandLine& CommandLine();

/// True when `name` denotes an existing entry that is not a directory. The name is taken
/// literally: no wildcard patterns.
bool IsExistingNonDirectory(const std::string& name);

/// Opens an existing regular file for reading, sharing it with readers only. Fails for
/// entries that are no regular file, so that nothing blocks on a FIFO or device.
bool OpenForReading(const std::string& name, FileHandle& file, ErrorCode& error);

/// A hint that `block` is large and will be filled at once: where the system can, it
/// backs the block with large pages, which are much cheaper to touch. May do nothing.
void AdviseLargeBlock(void* block, std::size_t size);

/// The size in bytes of an open file.
bool FileSize(FileHandle file, std::uint64_t& size, ErrorCode& error);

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

/// A file being written under a temporary name beside the file it is to replace.
struct Replacement {
  FileHandle file = kNoFile;
  std::string temporary_name;  // ".NAME.rtflines-XXXXXX.tmp" in the target's folder
  std::string final_name;      // the target, with symbolic links followed on POSIX
  std::uint32_t final_mode = 0;  // POSIX: the permission bits the file gets
  FileHandle target_hold = kNoFile;  // where the system needs it: the target kept open
};

/// Creates the temporary file for replacing `target`: exclusive create, unpredictable
/// name, in the folder of the file the target finally names. Fails, creating nothing,
/// when the target exists and could not be written (a folder, no access, read-only, on
/// Windows also a file open in another process).
bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error);

/// Closes the temporary file; fails when not all of its bytes could be stored.
bool CloseReplacement(Replacement& replacement, ErrorCode& error);

/// Puts the closed temporary file in place of the target in one step.
bool CommitReplacement(Replacement& replacement, ErrorCode& error);

/// Closes and removes the temporary file; the target stays as it was.
void AbandonReplacement(Replacement& replacement) noexcept;

/// The two console streams.
enum class StdStream { kInput, kOutput };

/// What a standard stream is connected to; kNone when there is no usable handle.
enum class StreamKind { kNone, kCharDevice, kOther };
StreamKind KindOf(StdStream stream);

/// One write to standard output; `written` may be less than asked.
bool WriteStd(const char* data, std::size_t size, std::size_t& written, ErrorCode& error);

/// One read from standard input; `got` is 0 at the end of input, also when the writing
/// end of a pipe has been closed.
bool ReadStd(char* buffer, std::size_t capacity, std::size_t& got, ErrorCode& error);

/// Blocks the run for the given time.
void SleepMilliseconds(unsigned milliseconds);

/// The path of the running executable as the system reports it; held in fixed storage
/// from start-up on, so that it costs no memory when a failure is reported.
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
