// The conversion's file work on the real system when memory runs out at any request: on
// the way into the load, while the temporary file is set up, at the save. Whatever
// request fails, the folder holds what it held and no descriptor stays open.
#include "runtime/file_io.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "failing_memory.h"

namespace {

const std::string kLetter =
    "H1\r\nH2\r\nH3\r\nH4\r\nH5\r\nH6\r\nH7\r\nH8\r\n\\a eins\r\nzwei\r\n\\b drei\r\n\\par \r\n}\r\n";
const std::string kLetterText = "\\a einszwei\r\n\\b drei\r\n";

// The entries of a folder with their bytes; a symbolic link as "-> TARGET".
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    char target[256];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    if (n >= 0) {
      contents[name] = "-> " + std::string(target, static_cast<std::size_t>(n));
      continue;
    }
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    contents[name] = bytes.str();
  }
  closedir(dir);
  return contents;
}

int OpenDescriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

struct Arrangement {
  const char* case_name;
  std::string input_name;
  std::map<std::string, std::string> files;  // besides the input; "-> X" makes a link to X
  std::string converted_name;                // the file that holds the conversion afterwards
};

void PrintTo(const Arrangement& a, std::ostream* out) { *out << a.case_name; }

class ConvertFileOutOfMemory : public ::testing::TestWithParam<Arrangement> {
 protected:
  void SetUp() override {
    char name[] = "/tmp/rtflines-unit-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  void Arrange() {
    for (const auto& entry : Contents(folder_)) unlink((folder_ + "/" + entry.first).c_str());
    std::map<std::string, std::string> files = GetParam().files;
    files[GetParam().input_name] = kLetter;
    for (const auto& [name, bytes] : files) {
      std::string path = folder_ + "/" + name;
      if (bytes.rfind("-> ", 0) == 0) {
        ASSERT_EQ(symlink(bytes.substr(3).c_str(), path.c_str()), 0);
      } else {
        std::ofstream(path, std::ios::binary) << bytes;
      }
    }
  }

  std::string folder_;
};

TEST_P(ConvertFileOutOfMemory, LeavesTheFolderAsItWasAndNoFileOpen) {
  const std::string input = folder_ + "/" + GetParam().input_name;
  Arrange();
  std::map<std::string, std::string> converted = Contents(folder_);
  converted[GetParam().converted_name] = kLetterText;
  failing_memory::FailFrom(0);
  ConvertFile(input);
  const long requests = failing_memory::Stop();
  ASSERT_EQ(Contents(folder_), converted);

  for (long n = 1; n <= requests; ++n) {
    SCOPED_TRACE("memory out from request " + std::to_string(n) + " of " + std::to_string(requests));
    Arrange();
    const std::map<std::string, std::string> before = Contents(folder_);
    const int descriptors = OpenDescriptors();
    bool ran_out = false;
    failing_memory::FailFrom(n);
    try {
      ConvertFile(input);
    } catch (const std::bad_alloc&) {
      ran_out = true;
    }
    failing_memory::Stop();
    EXPECT_TRUE(ran_out);
    EXPECT_EQ(Contents(folder_), before);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConvertFileOutOfMemory,
    ::testing::Values(Arrangement{"NewOutput", "brief.rtf", {}, "brief.txt"},
                      Arrangement{"OldOutput", "brief.rtf", {{"brief.txt", "alt"}}, "brief.txt"},
                      Arrangement{"TextInputReplacesItself", "brief.txt", {}, "brief.txt"},
                      Arrangement{"LinkedOutput", "brief.rtf",
                                  {{"brief.txt", "-> ziel.txt"}, {"ziel.txt", "alt"}}, "ziel.txt"}),
    [](const auto& info) { return std::string(info.param.case_name); });

}  // namespace
