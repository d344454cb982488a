// The Windows save's own part of a replacement (platform.h's Replacement holds it): what
// only replacement_win32.cpp reads. Names in the form the system's calls take.
#pragma once

#include <string>

namespace platform {

struct SystemReplacement {
  std::wstring final_name;      // the target, symbolic links followed where the system shows them
  std::wstring temporary_name;  // the temporary file while it has a name
  bool existed = false;         // the target was there when the replacement began
};

}  // namespace platform
