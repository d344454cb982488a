#include "system_probe.h"

#include <dirent.h>

int OpenHandleCount() {
#if defined(__APPLE__)
  const char* const kDescriptors = "/dev/fd";
#else
  const char* const kDescriptors = "/proc/self/fd";
#endif
  int count = 0;
  DIR* dir = opendir(kDescriptors);
  if (dir == nullptr) return -1;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

const bool kMakesSymbolicLinks = true;
