// The POSIX save's own part of a replacement (platform.h's Replacement holds it): what
// only replacement_posix.cpp reads.
#pragma once

#include <string>

namespace platform {

struct SystemReplacement {
  int folder = -1;             // the target's folder, which the names below are relative to
  std::string base;            // the target's name there, symbolic links followed
  std::string temporary_name;  // the temporary file's name; an unnamed one's at its link
  bool named = false;          // the temporary file has that name now
  int unnamed = -1;            // rename way: the temporary file made without a name, kept
                               // open for its link at the commit
  bool replaces = false;       // the target exists
};

}  // namespace platform
