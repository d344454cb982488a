#include "system_probe.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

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

// Linux lists a processor's features under "flags", without those the system does not
// save the registers of.
bool SystemReportsAvx2() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.compare(0, 5, "flags") != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) {
      if (word == "avx2") return true;
    }
    return false;
  }
  return false;
}
