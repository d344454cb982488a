// The Windows save's own part of a replacement (platform.h's Replacement holds it): what
// only replacement_win32.cpp reads. Names in the form the system's calls take.
#pragma once

#include <string>

namespace platform {

struct SystemReplacement {
  std::wstring final_name;      // the target, symbolic links followed where the system shows them
  std::wstring temporary_name;  // the temporary file while it has a name
  bool existed = false;         // the target was there when the replacement began
  // A second handle of the temporary file, which keeps it while the first is closed
  // before the commit: the file is marked for deletion till then, so that the system
  // removes it if the process dies; null when there is none.
  void* keeper = nullptr;
  bool holds_events = false;    // console events wait till this replacement lets them go
};

}  // namespace platform
