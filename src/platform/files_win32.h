// What the Windows platform files share: handles and error codes in the interface's
// types, and the test for a file that may be read or replaced.
#pragma once

#include "platform/platform.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform {

inline HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
inline FileHandle AsFile(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

inline ErrorCode LastError() { return static_cast<ErrorCode>(GetLastError()); }

// Only a file on a disk is a file to read or replace: a device (NUL, CON, COM1) or a pipe
// opens just as well, and would block or swallow the text.
inline bool IsDiskFile(HANDLE handle, ErrorCode& error) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  return true;
}

/// Makes every console event (Ctrl+C, Ctrl+Break, the console window closed, logoff,
/// shutdown) end the process as the system's own handling does, but only once no
/// replacement holds it back (replacement_win32.cpp). Called once, at start-up.
void EndAtConsoleEvents();

}  // namespace platform
