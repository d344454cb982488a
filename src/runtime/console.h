// The console text streams. Standard output collects bytes in a 128-byte buffer that is
// written out when full, on a flush when it is a character device, and at the orderly
// end; standard input is read in blocks of up to 128 bytes. Both open at their first
// use. A failed operation sets the I/O result (io_error.h) and raises nothing: the I/O
// test after the statement does.
#pragma once

#include <string>
#include <string_view>

namespace console {

/// Appends the bytes to standard output unchanged.
void Write(std::string_view text);

/// Write, then CR LF, then Flush.
void WriteLine(std::string_view text);

/// Writes out the buffer when standard output is a character device; otherwise nothing.
void Flush();

/// The next line of standard input without its end: it ends at CR (with one LF right
/// after it), at LF, before a byte 0x1A, or at the end of input.
std::string ReadLine();

}  // namespace console

/// The orderly end: closes standard input, then standard output (writing out what is
/// buffered, a failure of that ignored), and ends the process with `exit_status`.
[[noreturn]] void OrderlyEnd(int exit_status);
