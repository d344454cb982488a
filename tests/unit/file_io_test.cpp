// The conversion's file work on the real system when memory runs out at any request: on
// the way into the load, while the temporary file is set up, at the save. Whatever
// request fails, the folder holds what it held and nothing stays open.
#include "runtime/file_io.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "convert/convert_file.h"
#include "failing_memory.h"
#include "platform/platform.h"
#include "system_probe.h"

namespace {

namespace fs = std::filesystem;

const std::string kLetter =
    "H1\r\nH2\r\nH3\r\nH4\r\nH5\r\nH6\r\nH7\r\nH8\r\n\\a eins\r\nzwei\r\n\\b drei\r\n\\par \r\n}\r\n";
const std::string kLetterText = "\\a einszwei\r\n\\b drei\r\n";

// The entries of a folder with their bytes; a symbolic link as "-> TARGET".
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(entry.path()).string();
      continue;
    }
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    contents[name] = bytes.str();
  }
  return contents;
}

// A folder of its own below the system's temporary folder, removed with all it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    do {
      path_ = fs::temp_directory_path() / ("rtflines-unit-" + std::to_string(stamp++));
    } while (!fs::create_directory(path_));
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct Arrangement {
  const char* case_name;
  std::string input_name;
  std::map<std::string, std::string> files;  // besides the input; "-> X" makes a link to X
  std::string converted_name;                // the file that holds the conversion afterwards
  bool needs_links = false;
};

void PrintTo(const Arrangement& a, std::ostream* out) { *out << a.case_name; }

class ConvertFileOutOfMemory : public ::testing::TestWithParam<Arrangement> {
 protected:
  // As the tool does first: readies what a failure needs before memory runs out.
  static void SetUpTestSuite() {
    static char name[] = "rtflines_unit_tests";
    static char* argv[] = {name, nullptr};
    platform::Startup(1, argv);
  }

  void SetUp() override {
    if (GetParam().needs_links && !kMakesSymbolicLinks) {
      GTEST_SKIP() << "no symbolic link can be made here";
    }
  }

  void Arrange() {
    for (const auto& entry : Contents(folder_)) fs::remove(folder_ / entry.first);
    std::map<std::string, std::string> files = GetParam().files;
    files[GetParam().input_name] = kLetter;
    for (const auto& [name, bytes] : files) {
      if (bytes.rfind("-> ", 0) == 0) {
        fs::create_symlink(bytes.substr(3), folder_ / name);
      } else {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
      }
    }
  }

  ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

TEST_P(ConvertFileOutOfMemory, LeavesTheFolderAsItWasAndNoFileOpen) {
  const std::string input = (folder_ / GetParam().input_name).string();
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
    const int handles = OpenHandleCount();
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
    EXPECT_EQ(OpenHandleCount(), handles);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConvertFileOutOfMemory,
    ::testing::Values(Arrangement{"NewOutput", "brief.rtf", {}, "brief.txt"},
                      Arrangement{"OldOutput", "brief.rtf", {{"brief.txt", "alt"}}, "brief.txt"},
                      Arrangement{"TextInputReplacesItself", "brief.txt", {}, "brief.txt"},
                      Arrangement{"LinkedOutput", "brief.rtf",
                                  {{"brief.txt", "-> ziel.txt"}, {"ziel.txt", "alt"}}, "ziel.txt", true}),
    [](const auto& info) { return std::string(info.param.case_name); });

}  // namespace

namespace {

// The order of a streamed conversion on the real system: a .txt input that its conversion
// replaces, written while the input is still open for reading (on Windows with read
// sharing only), and committed once it is closed. Before the commit the file is as it was;
// given up instead, it stays so, and nothing is left open or behind.
struct OpenInput {
  const char* case_name;
  bool hard_linked;  // a second name for the file, so that it is written in place
};

void PrintTo(const OpenInput& o, std::ostream* out) { *out << o.case_name; }

class ReplacedWhileRead : public ::testing::TestWithParam<OpenInput> {
 protected:
  ScratchFolder scratch_;
  const fs::path& folder_ = scratch_.path();
};

TEST_P(ReplacedWhileRead, ChangesTheFileOnlyAtTheCommit) {
  const std::string name = (folder_ / "brief.txt").string();
  for (const bool commits : {true, false}) {
    SCOPED_TRACE(commits ? "committed" : "given up before the commit");
    for (const auto& entry : Contents(folder_)) fs::remove(folder_ / entry.first);
    std::ofstream(name, std::ios::binary) << kLetter;
    std::map<std::string, std::string> before = {{"brief.txt", kLetter}};
    if (GetParam().hard_linked) {
      fs::create_hard_link(name, folder_ / "ablage.txt");
      before["ablage.txt"] = kLetter;
    }
    const int handles = OpenHandleCount();
    platform::FileHandle input = platform::kNoFile;
    platform::ErrorCode error = 0;
    ASSERT_TRUE(platform::OpenForReading(name, input, error)) << error;
    std::string written;
    {
      ReplacementFile output(name);
      char piece[16];
      for (;;) {
        std::size_t got = 0;
        ASSERT_TRUE(platform::Read(input, piece, sizeof piece, got, error)) << error;
        if (got == 0) break;
        // Read back reversed, so that the new content differs from the old.
        std::string reversed(piece, got);
        std::reverse(reversed.begin(), reversed.end());
        output.Write(reversed.data(), reversed.size());
        written += reversed;
      }
      ASSERT_TRUE(platform::Close(input, error));
      std::map<std::string, std::string> now = Contents(folder_);
      for (const auto& [file, bytes] : before) EXPECT_EQ(now[file], bytes) << file;
      if (commits) output.Commit();
    }
    std::map<std::string, std::string> after = before;
    for (auto& [file, bytes] : after) bytes = commits ? written : kLetter;
    EXPECT_EQ(Contents(folder_), after);
    EXPECT_EQ(OpenHandleCount(), handles);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ReplacedWhileRead,
                         ::testing::Values(OpenInput{"ByRename", false}, OpenInput{"InPlace", true}),
                         [](const auto& info) { return std::string(info.param.case_name); });

}  // namespace
