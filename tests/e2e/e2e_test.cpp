// The tool as its users meet it: a file converted in a folder of its own, what standard
// output shows, the exit status, and which files are there afterwards.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "letter.h"
#include "tool_process.h"

namespace {

using namespace std::chrono_literals;

const std::string& kLetter = letter::kInput;
const std::string& kLetterText = letter::kText;

const std::string kAskForName = "Dateinamen angeben\r\nDatei:";

std::string Announcement(const std::string& name) { return "Datei " + name + " wird konvertiert\r\n"; }
std::string NotFound(const std::string& name) { return "Datei " + name + " kann nicht gefunden werden\r\n"; }
const std::string kDone = "Fertig\r\n";

constexpr const char* kWineRunsForItsOwnerOnly =
    "Wine runs only for the owner of its prefix, so the tool cannot run as another user";
constexpr const char* kPosixOnly = "file modes and symbolic links are POSIX matters";

std::string ModuleName() {
  const std::string& path = ToolCommand().back();
  return path.substr(path.find_last_of("/\\") + 1);
}

// The failure report's two lines; the address is checked for its form only.
std::string ReportPattern(const std::string& error_class, const std::string& message) {
  std::string escaped;
  for (char c : message) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) escaped += '\\';
    escaped += c;
  }
  return "Exception " + error_class + " in Modul " + ModuleName() +
         " bei [0-9A-F]{8}\\.\n" + escaped + "\r\n";
}

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/rtflines-e2e-XXXXXX";
    path_ = mkdtemp(name);
    chmod(path_.c_str(), 0777);  // also for a run as an unprivileged user
  }
  ~Folder() { std::system(("rm -rf '" + path_ + "'").c_str()); }

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream(*this / name, std::ios::binary) << bytes;
    chmod((*this / name).c_str(), mode);
  }
  std::string Get(const std::string& name) const {
    std::ifstream file(*this / name, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      closedir(dir);
    }
    return names;
  }

 private:
  std::string path_;
};

class Tool : public ::testing::Test {
 protected:
  ToolResult Run(std::vector<std::string> arguments, ToolRun run = {}) {
    run.arguments = std::move(arguments);
    run.folder = folder_.path();
    return RunTool(run);
  }
  void ExpectReport(const ToolResult& result, const std::string& before,
                    const std::string& error_class, const std::string& message) {
    EXPECT_EQ(result.exit_status, 1);
    ASSERT_EQ(result.output.substr(0, before.size()), before);
    EXPECT_TRUE(std::regex_match(result.output.substr(before.size()),
                                 std::regex(ReportPattern(error_class, message))))
        << result.output;
  }

  Folder folder_;
};

// ---------------------------------------------------------------------------------
// Starting with a name

TEST_F(Tool, ConvertsTheFileNamedByTheFirstArgument) {
  folder_.Put("brief.rtf", kLetter);
  ToolResult result = Run({"brief.rtf"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement("brief.rtf") + kDone);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
  EXPECT_LT(result.elapsed, 4s) << "no pause after a run with an argument";
}

TEST_F(Tool, UsesOnlyTheFirstArgumentAndNeverReadsStandardInput) {
  folder_.Put("mit blank.rtf", kLetter);
  ToolRun run;
  run.close_input = true;
  ToolResult result = Run({"mit blank.rtf", "zweites.rtf", "drittes"}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement("mit blank.rtf") + kDone);
  EXPECT_EQ(folder_.Get("mit blank.txt"), kLetterText);
  EXPECT_LT(result.elapsed, 4s);
}

TEST_F(Tool, SaysSoWhenTheNameIsNoFile) {
  folder_.Put("brief.rtf", kLetter);
  mkdir((folder_ / "ordner.rtf").c_str(), 0755);
  for (const std::string name : {"fehlt.rtf", "ordner.rtf", "brief.rt*", "brief.rt?"}) {
    ToolResult result = Run({name});
    EXPECT_EQ(result.exit_status, 0) << name;
    EXPECT_EQ(result.output, NotFound(name)) << name;
  }
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "ordner.rtf"}));
}

TEST_F(Tool, ReplacesATextInputByItsConversion) {
  folder_.Put("brief.txt", kLetter);
  ToolResult result = Run({"brief.txt"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.txt"}));
}

TEST_F(Tool, WritesIntoTheFolderOfANameWithADottedFolder) {
  mkdir((folder_ / "alt.dir").c_str(), 0755);
  folder_.Put("alt.dir/brief", kLetter);
  ToolResult result = Run({"alt.dir/brief"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(folder_.Get("alt.dir/brief.txt"), kLetterText);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"alt.dir"}));
}

// ---------------------------------------------------------------------------------
// Starting without a name: the prompt, and the pause at the end

struct TypedName {
  const char* case_name;
  std::string typed;
  std::string expected_output;
  bool converts;
  bool through_pipe = false;  // typed into a pipe that is then closed, not read from a file
};

void PrintTo(const TypedName& t, std::ostream* out) { *out << t.case_name; }

class Prompt : public Tool, public ::testing::WithParamInterface<TypedName> {};

TEST_P(Prompt, ReadsTheNameThenPausesFiveSeconds) {
  folder_.Put("brief.rtf", kLetter);
  ToolRun run;
  run.input = GetParam().typed;
  run.input_through_pipe = GetParam().through_pipe;
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, GetParam().expected_output);
  EXPECT_EQ(folder_.Names().count("brief.txt"), GetParam().converts ? 1u : 0u);
  EXPECT_GE(result.elapsed, 4900ms);
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, Prompt,
    ::testing::Values(
        TypedName{"CrLf", "brief.rtf\r\nweiter\r\n", kAskForName + Announcement("brief.rtf") + kDone, true},
        TypedName{"LoneCr", "brief.rtf\rweiter", kAskForName + Announcement("brief.rtf") + kDone, true},
        TypedName{"LoneLf", "brief.rtf\nweiter", kAskForName + Announcement("brief.rtf") + kDone, true},
        TypedName{"EndOfFileByte", "brief.rtf\x1A\r\n", kAskForName + Announcement("brief.rtf") + kDone, true},
        TypedName{"BlanksKept", " brief.rtf \r\n", kAskForName + NotFound(" brief.rtf "), false},
        TypedName{"EmptyInput", "", kAskForName + NotFound(""), false},
        // A pipe whose writer has gone ends the input: on Windows its read fails with
        // ERROR_BROKEN_PIPE, which is no error.
        TypedName{"PipeClosedAfterTheName", "brief.rtf", kAskForName + Announcement("brief.rtf") + kDone,
                  true, true},
        TypedName{"PipeClosedAtOnce", "", kAskForName + NotFound(""), false, true}),
    [](const auto& info) { return std::string(info.param.case_name); });

TEST_F(Tool, AnEmptyQuotedArgumentCountsAsNone) {
  ToolRun run;
  run.input = "";
  ToolResult result = Run({""}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, kAskForName + "Datei  kann nicht gefunden werden\r\n");
  EXPECT_GE(result.elapsed, 4900ms);
}

TEST_F(Tool, OnATerminalThePromptShowsBeforeAnythingIsTyped) {
  if (ToolRunsUnderLoader()) {
    GTEST_SKIP() << "Wine puts its console emulation between a terminal and the tool, which "
                    "redraws the screen and converts the bytes to the terminal's encoding";
  }
  folder_.Put("brief.rtf", kLetter);
  ToolRun run;
  run.terminal = true;
  bool typed = false;
  bool prompt_seen_in_time = false;
  run.watch = [&](const std::string& seen, std::chrono::milliseconds elapsed) -> std::string {
    if (typed) return "";
    if (seen == kAskForName) prompt_seen_in_time = elapsed < 3s;
    if (seen != kAskForName && elapsed < 3s) return "";
    typed = true;
    return "brief.rtf\r";  // Enter; the terminal hands the tool a line ended by LF
  };
  ToolResult result = Run({}, run);
  EXPECT_TRUE(prompt_seen_in_time);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, kAskForName + Announcement("brief.rtf") + kDone);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
}

TEST_F(Tool, ToAPipeNothingLeavesBeforeTheEnd) {
  ToolRun run;
  run.input = "fehlt.rtf\r\n";
  bool early_output = false;
  run.watch = [&](const std::string& seen, std::chrono::milliseconds elapsed) -> std::string {
    if (elapsed < 4s && !seen.empty()) early_output = true;
    return "";
  };
  ToolResult result = Run({}, run);
  EXPECT_FALSE(early_output) << "fewer than 128 bytes wait in the buffer for the orderly end";
  EXPECT_EQ(result.output, kAskForName + NotFound("fehlt.rtf"));
}

// ---------------------------------------------------------------------------------
// Failures: the report on standard output and exit status 1, files as they were

struct BadInput {
  const char* case_name;
  std::string bytes;
  std::string index;
};

std::string Lines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "\\z\r\n";
  return bytes;
}

void PrintTo(const BadInput& b, std::ostream* out) { *out << b.case_name; }

class BadLayout : public Tool, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadLayout, EndsWithTheListIndexError) {
  folder_.Put("brief.rtf", GetParam().bytes);
  folder_.Put("brief.txt", "alt");
  ToolRun run;
  run.input = "brief.rtf\r\n";
  ToolResult result = Run({}, run);  // also shows: no pause after a failure
  ExpectReport(result, kAskForName + Announcement("brief.rtf"), "EStringListError",
               "Der Index der Liste \xFC" "berschreitet das Maximum (" + GetParam().index + ").");
  EXPECT_LT(result.elapsed, 4s);
  EXPECT_EQ(folder_.Get("brief.txt"), "alt");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadLayout,
    ::testing::Values(BadInput{"Empty", "", "0"}, BadInput{"SevenLines", Lines(7), "0"},
                      BadInput{"EightLines", Lines(8), "-1"},
                      BadInput{"NineLines", Lines(9), "-1"},
                      BadInput{"BodyStartsWithContinuation", Lines(8) + "\r\nText\r\n\\z\r\n" + Lines(2), "-1"}),
    [](const auto& info) { return std::string(info.param.case_name); });

TEST_F(Tool, AnInputThatCannotBeOpened) {
  // A socket exists but cannot be opened as a file, also by root.
  std::string socket_name = "brief.rtf";
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder_ / socket_name).c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ToolResult result = Run({socket_name});
  close(fd);
  ExpectReport(result, Announcement(socket_name), "EFOpenError",
               "Datei brief.rtf kann nicht ge\xF6" "ffnet werden.");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf"}));
}

TEST_F(Tool, AFifoIsNoFileToOpenAndNeverBlocks) {
  ASSERT_EQ(mkfifo((folder_ / "brief.rtf").c_str(), 0644), 0);
  ToolResult result = Run({"brief.rtf"});
  ExpectReport(result, Announcement("brief.rtf"), "EFOpenError",
               "Datei brief.rtf kann nicht ge\xF6" "ffnet werden.");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf"}));
}

TEST_F(Tool, AnInputWithoutReadPermission) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << kWineRunsForItsOwnerOnly;
  folder_.Put("100%.rtf", kLetter, 0000);
  ToolRun run;
  run.as_unprivileged_user = true;
  ToolResult result = Run({"100%.rtf"}, run);
  ExpectReport(result, Announcement("100%.rtf"), "EFOpenError",
               "Datei 100%.rtf kann nicht ge\xF6" "ffnet werden.");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"100%.rtf"}));
}

TEST_F(Tool, AnOutputThatIsAFolder) {
  folder_.Put("brief.rtf", kLetter);
  mkdir((folder_ / "brief.txt").c_str(), 0755);
  ToolResult result = Run({"brief.rtf"});
  ExpectReport(result, Announcement("brief.rtf"), "EFCreateError",
               "Datei brief.txt kann nicht erstellt werden.");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

TEST_F(Tool, AReadOnlyOutputStays) {
  // Run by root, Wine lets the file without write permission (its read-only attribute)
  // be written, where Windows refuses it to every user.
  if (ToolRunsUnderLoader()) GTEST_SKIP() << kWineRunsForItsOwnerOnly;
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("brief.txt", "alt", 0444);
  ToolRun run;
  run.as_unprivileged_user = true;
  ToolResult result = Run({"brief.rtf"}, run);
  ExpectReport(result, Announcement("brief.rtf"), "EFCreateError",
               "Datei brief.txt kann nicht erstellt werden.");
  EXPECT_EQ(folder_.Get("brief.txt"), "alt");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

TEST_F(Tool, AFolderWithoutWritePermission) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << kWineRunsForItsOwnerOnly;
  mkdir((folder_ / "fest").c_str(), 0755);
  folder_.Put("fest/brief.rtf", kLetter);
  ToolRun run;
  run.as_unprivileged_user = true;
  ToolResult result = Run({"fest/brief.rtf"}, run);
  ExpectReport(result, Announcement("fest/brief.rtf"), "EFCreateError",
               "Datei fest/brief.txt kann nicht erstellt werden.");
}

TEST_F(Tool, AFailedWriteLeavesTheOutputAsItWas) {
  folder_.Put("brief.txt", kLetter);
  ToolRun run;
  run.file_size_limit = 20;  // the text has 73 bytes
  ToolResult result = Run({"brief.txt"}, run);
  ExpectReport(result, Announcement("brief.txt"), "EWriteError", "Stream-Write-Fehler.");
  EXPECT_EQ(folder_.Get("brief.txt"), kLetter);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.txt"}));
}

TEST_F(Tool, ExhaustedMemory) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << "an address-space limit stops the loader too";
  if (std::getenv("RTFLINES_SANITIZED") != nullptr) {
    GTEST_SKIP() << "a sanitized tool reserves its shadow memory at start, which an "
                    "address-space limit forbids";
  }
  // The input is read in pieces, whatever its size; what grows is a line whose removals
  // nest ever deeper: each undecided partial occurrence of "\i0 " is held until the
  // line settles them, and here they alternate in length, so no count sums them up.
  std::string nesting = "H1\r\nH2\r\nH3\r\nH4\r\nH5\r\nH6\r\nH7\r\nH8\r\n\\a";
  for (int i = 0; i < (8 << 20); ++i) nesting += "\\i\\i0";
  folder_.Put("gross.rtf", nesting + "\r\n\\b\r\n}\r\n");
  ToolRun run;
  run.address_space_limit = 128 << 20;
  ToolResult result = Run({"gross.rtf"}, run);
  ExpectReport(result, Announcement("gross.rtf"), "EOutOfMemory", "Zu wenig Arbeitsspeicher.");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"gross.rtf"}));
}

TEST_F(Tool, ClosedStandardOutput) {
  folder_.Put("brief.rtf", kLetter);
  ToolRun run;
  run.close_output = true;
  ToolResult result = Run({"brief.rtf"}, run);
  EXPECT_EQ(result.exit_status, 1) << "error 103 at the announcement";
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf"}));
}

TEST_F(Tool, ClosedStandardInput) {
  ToolRun run;
  run.close_input = true;
  ToolResult result = Run({}, run);
  ExpectReport(result, kAskForName, "EInOutError", "E/A-Fehler 104.");
  EXPECT_LT(result.elapsed, 4s);
}

TEST_F(Tool, TheReportNamesAFunctionOfTheTool) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << "addr2line reads the native build";
  folder_.Put("brief.rtf", Lines(3));
  ToolResult result = Run({"brief.rtf"});
  std::smatch address;
  ASSERT_TRUE(std::regex_search(result.output, address, std::regex(" bei ([0-9A-F]{8})\\.")));
  std::string command = "addr2line -f -e '" + ToolCommand().back() + "' 0x" + address[1].str();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char function[4096] = {};
  ASSERT_NE(std::fgets(function, sizeof function, pipe), nullptr);
  pclose(pipe);
  EXPECT_NE(std::string(function), "??\n");
}

// ---------------------------------------------------------------------------------
// The replaced file

TEST_F(Tool, TheReplacedFileKeepsItsPermissionsAndALinkStays) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << kPosixOnly;
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("ziel.txt", "alt", 0640);
  ASSERT_EQ(symlink("ziel.txt", (folder_ / "brief.txt").c_str()), 0);
  ToolResult result = Run({"brief.rtf"});
  EXPECT_EQ(result.exit_status, 0);
  struct stat link;
  ASSERT_EQ(lstat((folder_ / "brief.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(folder_.Get("ziel.txt"), kLetterText);
  struct stat target;
  ASSERT_EQ(stat((folder_ / "ziel.txt").c_str(), &target), 0);
  EXPECT_EQ(target.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt", "ziel.txt"}));
}

TEST_F(Tool, ANewFileTakesTheUmask) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << kPosixOnly;
  folder_.Put("brief.rtf", kLetter);
  ToolRun run;
  run.umask_value = 027;
  EXPECT_EQ(Run({"brief.rtf"}, run).exit_status, 0);
  struct stat output;
  ASSERT_EQ(stat((folder_ / "brief.txt").c_str(), &output), 0);
  EXPECT_EQ(output.st_mode & 07777, 0640u);
}

// ---------------------------------------------------------------------------------
// Windows only: the raw command line, and other processes holding the files open

class WindowsTool : public Tool {
 protected:
  void SetUp() override {
    if (WindowsHelper().empty()) GTEST_SKIP() << "for a Windows build only";
    folder_.Put("brief.rtf", kLetter);
  }
};

struct RawCommandLine {
  const char* case_name;
  std::string command_line;
  std::string expected_output;
  const char* converted;  // the file that the run writes
  bool pauses;
};

void PrintTo(const RawCommandLine& r, std::ostream* out) { *out << r.case_name; }

class CommandLine : public WindowsTool, public ::testing::WithParamInterface<RawCommandLine> {};

TEST_P(CommandLine, TakesTheFirstItemByTheQuotingRule) {
  folder_.Put("mit blank.rtf", kLetter);
  folder_.Put("ab cd.rtf", kLetter);
  ToolRun run;
  run.command_line = GetParam().command_line;
  run.input = "brief.rtf\r\n";
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, GetParam().expected_output);
  EXPECT_EQ(folder_.Get(GetParam().converted), kLetterText);
  EXPECT_EQ(folder_.Names().size(), 4u);
  if (GetParam().pauses) {
    EXPECT_GE(result.elapsed, 4900ms);
  } else {
    EXPECT_LT(result.elapsed, 4s);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Items, CommandLine,
    ::testing::Values(
        RawCommandLine{"QuotedBlank", "rtflines.exe \"mit blank.rtf\"",
                       Announcement("mit blank.rtf") + kDone, "mit blank.txt", false},
        RawCommandLine{"QuotesInsideAnItem", "rtflines.exe a\"b c\"d.rtf",
                       Announcement("ab cd.rtf") + kDone, "ab cd.txt", false},
        RawCommandLine{"QuoteOpenToTheEnd", "rtflines.exe \"mit blank.rtf",
                       Announcement("mit blank.rtf") + kDone, "mit blank.txt", false},
        RawCommandLine{"EmptyQuotesOnly", "rtflines.exe \"\"",
                       kAskForName + Announcement("brief.rtf") + kDone, "brief.txt", true},
        RawCommandLine{"EmptyQuotesBeforeTheName", "rtflines.exe \"\" brief.rtf",
                       Announcement("brief.rtf") + kDone, "brief.txt", false},
        RawCommandLine{"QuotedProgramName", "\"C:\\Program Files\\rtflines.exe\" brief.rtf zwei",
                       Announcement("brief.rtf") + kDone, "brief.txt", false},
        RawCommandLine{"ControlBytesSeparate", "rtflines.exe\tbrief.rtf\x01zwei",
                       Announcement("brief.rtf") + kDone, "brief.txt", false}),
    [](const auto& info) { return std::string(info.param.case_name); });

struct HeldFile {
  const char* case_name;
  std::string hold;      // the helper's --hold: access, sharing, file
  std::string outcome;   // what follows the announcement
  bool converts;
};

void PrintTo(const HeldFile& h, std::ostream* out) { *out << h.case_name; }

class HeldOpen : public WindowsTool, public ::testing::WithParamInterface<HeldFile> {};

TEST_P(HeldOpen, BlocksTheFileWhereSharingForbidsIt) {
  folder_.Put("brief.txt", "alt");
  ToolRun run;
  run.helper_options = {"--hold=" + GetParam().hold};
  ToolResult result = Run({"brief.rtf"}, run);
  if (GetParam().converts) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, Announcement("brief.rtf") + kDone);
  } else {
    std::string error_class = GetParam().outcome.substr(0, GetParam().outcome.find(' '));
    ExpectReport(result, Announcement("brief.rtf"), error_class,
                 GetParam().outcome.substr(error_class.size() + 1));
  }
  EXPECT_EQ(folder_.Get("brief.txt"), GetParam().converts ? kLetterText : "alt");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldOpen,
    ::testing::Values(
        HeldFile{"InputHeldForWriting", "w:rwd:brief.rtf",
                 "EFOpenError Datei brief.rtf kann nicht ge\xF6" "ffnet werden.", false},
        HeldFile{"InputHeldForReading", "r:r:brief.rtf", "", true},
        HeldFile{"OutputHeldForReading", "r:rwd:brief.txt",
                 "EFCreateError Datei brief.txt kann nicht erstellt werden.", false},
        HeldFile{"OutputHeldForWriting", "w:rw:brief.txt",
                 "EFCreateError Datei brief.txt kann nicht erstellt werden.", false}),
    [](const auto& info) { return std::string(info.param.case_name); });

struct Probe {
  const char* case_name;
  std::string probe;  // the helper's --probe: where the tool is held, which file is tried
};

void PrintTo(const Probe& p, std::ostream* out) { *out << p.case_name; }

class HeldTool : public WindowsTool, public ::testing::WithParamInterface<Probe> {};

TEST_P(HeldTool, NoOtherProcessOpensTheFileForWritingMeanwhile) {
  folder_.Put("brief.txt", "alt");
  ToolRun run;
  run.helper_options = {"--probe=" + GetParam().probe};
  ToolResult result = Run({"brief.rtf"}, run);
  EXPECT_NE(result.exit_status, 124) << "the file could be opened for writing";
  EXPECT_NE(result.exit_status, 125) << "the tool never got there";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement("brief.rtf") + kDone);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
}

INSTANTIATE_TEST_SUITE_P(
    Sharing, HeldTool,
    ::testing::Values(Probe{"InputWhileItLoads", "ReadFile:brief.rtf"},
                      Probe{"OutputWhileItIsWritten", "WriteFile:brief.txt"}),
    [](const auto& info) { return std::string(info.param.case_name); });

// The rename refused: another process opens the old output without delete sharing in the
// moment between the tool's release of it and MoveFileExA. The report says so, the old
// output stays, and the temporary file is gone.
TEST_F(WindowsTool, ARefusedRenameLeavesTheOutputAsItWasAndNoTemporaryFile) {
  folder_.Put("brief.txt", "alt");
  ToolRun run;
  run.helper_options = {"--hold-at=MoveFileExA:r:rw:brief.txt"};
  ToolResult result = Run({"brief.rtf"}, run);
  ExpectReport(result, Announcement("brief.rtf"), "EFCreateError",
               "Datei brief.txt kann nicht erstellt werden.");
  EXPECT_EQ(folder_.Get("brief.txt"), "alt");
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// ---------------------------------------------------------------------------------
// A console that fails while the report is written: the tool still ends with its own
// status, never by a signal, and never hangs.

struct ConsoleFault {
  const char* case_name;
  std::function<void(ToolRun&, const Folder&)> arrange;
  std::string name;
  std::string input;
  int exit_status;
  bool converts;
};

void PrintTo(const ConsoleFault& c, std::ostream* out) { *out << c.case_name; }

class ConsoleFaults : public Tool, public ::testing::WithParamInterface<ConsoleFault> {};

TEST_P(ConsoleFaults, EndWithTheStatusNeverWithASignal) {
  const ConsoleFault& c = GetParam();
  folder_.Put(c.name, c.input);
  ToolRun run;
  c.arrange(run, folder_);
  ToolResult result = Run({c.name}, run);
  EXPECT_EQ(result.signal, 0) << strsignal(result.signal);
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_LT(result.elapsed, 10s);
  std::set<std::string> names = {c.name};
  if (c.converts) names.insert("brief.txt");
  if (run.output_path && run.output_path->rfind(folder_.path(), 0) == 0) names.insert("ausgabe");
  EXPECT_EQ(folder_.Names(), names);
  if (c.converts) {
    EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  }
}

const std::string kNameThatFillsTheBuffer = std::string(200, 'n') + ".rtf";

INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleFaults,
    ::testing::Values(
        // Fewer than 128 bytes: the only write is at the orderly end, whose failure is not
        // reported.
        ConsoleFault{"ReaderGoneAfterANormalRun",
                     [](ToolRun& run, const Folder&) { run.output_reader_gone = true; },
                     "brief.rtf", kLetter, 0, true},
        ConsoleFault{"ReaderGoneAfterAFailure",
                     [](ToolRun& run, const Folder&) { run.output_reader_gone = true; },
                     "brief.rtf", Lines(3), 1, false},
        // The announcement fills the buffer: its write fails, and so does the report's.
        ConsoleFault{"ReaderGoneWhileTheRunWrites",
                     [](ToolRun& run, const Folder&) { run.output_reader_gone = true; },
                     kNameThatFillsTheBuffer, kLetter, 1, false},
        // A character device: every line is written at once, the announcement fails.
        ConsoleFault{"FullDevice",
                     [](ToolRun& run, const Folder&) { run.output_path = "/dev/full"; },
                     "brief.rtf", kLetter, 1, false},
        // A redirect to a file on a full disk: the conversion's write fails first, then the
        // report's at the orderly end.
        ConsoleFault{"FullDiskBehindARedirect",
                     [](ToolRun& run, const Folder& folder) {
                       run.output_path = folder / "ausgabe";
                       run.file_size_limit = 10;
                     },
                     "brief.rtf", kLetter, 1, false}),
    [](const auto& info) { return std::string(info.param.case_name); });

// ---------------------------------------------------------------------------------
// An interrupted save: the output name holds the old file or the whole conversion, never
// a part of it, and what the interrupt leaves is a temporary file that says what it is
// and that no later run takes for output.

const std::regex kUnfinishedConversion("\\.gross\\.txt\\.rtflines-[A-Za-z0-9]{6}\\.tmp");

// A large input and its conversion, so that the save lasts long enough to be caught.
struct LargeLetter {
  std::string input;
  std::string text;
};

const LargeLetter& Large() {
  static const LargeLetter letter = [] {
    const std::string line = "\\pard Eine Zeile mit etwas Text\\i1 , kursiv\\i0 \r\nund ihre Fortsetzung\r\n";
    const std::string converted = "\\pard Eine Zeile mit etwas Text, kursivund ihre Fortsetzung\r\n";
    LargeLetter large;
    large.input = "H1\r\nH2\r\nH3\r\nH4\r\nH5\r\nH6\r\nH7\r\nH8\r\n";
    for (std::size_t size = 0; size < (64u << 20); size += line.size()) {
      large.input += line;
      large.text += converted;
    }
    large.input += "\\par \r\n}\r\n";
    return large;
  }();
  return letter;
}

class UnfinishedSave : public Tool {
 protected:
  // The leftover beside the old output, its bytes a beginning of the conversion; then a new
  // run that converts as if it were not there and leaves it alone.
  void ExpectAnUnfinishedConversionOnly(const std::string& leftover) {
    EXPECT_TRUE(std::regex_match(leftover, kUnfinishedConversion)) << leftover;
    EXPECT_EQ(folder_.Get("gross.txt"), "alt");
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"gross.rtf", "gross.txt", leftover}));
    const std::string part = folder_.Get(leftover);
    EXPECT_EQ(Large().text.compare(0, part.size(), part), 0) << "a beginning of the conversion";

    ToolResult again = Run({"gross.rtf"});
    EXPECT_EQ(again.exit_status, 0);
    EXPECT_TRUE(folder_.Get("gross.txt") == Large().text);
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"gross.rtf", "gross.txt", leftover}));
    EXPECT_EQ(folder_.Get(leftover), part);
  }
};

class Interrupted : public UnfinishedSave, public ::testing::WithParamInterface<int> {};

// The tool is stopped the moment its temporary file appears, then signalled and let go, so
// that it ends in the state in which it was stopped. Should the save have finished by
// then, the output must be the whole conversion.
TEST_P(Interrupted, DuringTheSaveLeavesTheOutputAsItWas) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << "signals of the native system";
  const int sig = GetParam();
  folder_.Put("gross.rtf", Large().input);
  folder_.Put("gross.txt", "alt");
  int events = inotify_init1(IN_CLOEXEC);
  ASSERT_NE(events, -1);
  ASSERT_NE(inotify_add_watch(events, folder_.path().c_str(), IN_CREATE | IN_MODIFY), -1);

  std::string leftover;
  bool stopped_in_save = false;
  ToolRun run;
  run.started = [&](pid_t tool) {
    // Waits for the temporary file, or for a write into the output itself.
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    for (struct pollfd ready = {events, POLLIN, 0}; !seen && poll(&ready, 1, 30000) == 1;) {
      ssize_t n = read(events, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
        std::string name = event->len > 0 ? event->name : "";
        if ((event->mask & IN_CREATE) && std::regex_match(name, kUnfinishedConversion)) {
          leftover = name;
          seen = true;
        }
        if ((event->mask & IN_MODIFY) && name == "gross.txt") seen = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    kill(tool, SIGSTOP);
    stopped_in_save = !leftover.empty() && folder_.Names().count(leftover) == 1;
    kill(tool, sig);
    kill(tool, SIGCONT);
  };
  ToolResult result = Run({"gross.rtf"}, run);
  close(events);
  ASSERT_FALSE(leftover.empty()) << "no temporary file appeared; output: " << folder_.Get("gross.txt").size()
                                 << " bytes";
  EXPECT_EQ(result.signal, sig) << "the default action: no handler of the tool's own";
  if (stopped_in_save) {
    ExpectAnUnfinishedConversionOnly(leftover);
  } else {
    std::cout << "[ NOTE     ] the save had finished before the tool was stopped\n";
    EXPECT_TRUE(folder_.Get("gross.txt") == Large().text);
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"gross.rtf", "gross.txt"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// A write past the file-size limit kills the tool in the middle of writing its
// temporary file, at the same byte every time.
TEST_F(UnfinishedSave, AKillInTheMiddleOfTheWriteLeavesTheOutputAsItWas) {
  folder_.Put("gross.rtf", Large().input);
  folder_.Put("gross.txt", "alt");
  ToolRun run;
  run.file_size_limit = 1 << 20;
  run.file_size_signal = true;
  ToolResult result = Run({"gross.rtf"}, run);
  EXPECT_EQ(result.signal, SIGXFSZ);
  std::set<std::string> names = folder_.Names();
  names.erase("gross.rtf");
  names.erase("gross.txt");
  ASSERT_EQ(names.size(), 1u);
  const std::string leftover = *names.begin();
  EXPECT_EQ(folder_.Get(leftover).size(), 1u << 20);
  ExpectAnUnfinishedConversionOnly(leftover);
}

// The Windows build ended from outside at a fixed step of its save, with TerminateProcess
// as Task Manager does; the default handling of Ctrl+C and of a closed console window ends
// it just as abruptly (ExitProcess, no clean-up of the tool's), but Wine raises no console
// events in a run without a terminal. No timing is involved: the helper stops the tool
// at its first call of the function and ends it there.
struct EndPoint {
  const char* case_name;
  const char* function;
  bool written;  // the temporary file holds the whole conversion by then
};

void PrintTo(const EndPoint& e, std::ostream* out) { *out << e.case_name; }

class EndedFromOutside : public UnfinishedSave, public ::testing::WithParamInterface<EndPoint> {
 protected:
  void SetUp() override {
    if (WindowsHelper().empty()) GTEST_SKIP() << "for a Windows build only";
  }
};

TEST_P(EndedFromOutside, DuringTheSaveLeavesTheOutputAsItWas) {
  folder_.Put("gross.rtf", Large().input);
  folder_.Put("gross.txt", "alt");
  ToolRun run;
  run.helper_options = {std::string("--end-at=") + GetParam().function};
  ToolResult result = Run({"gross.rtf"}, run);
  ASSERT_EQ(result.exit_status, 110) << "not ended at " << GetParam().function;
  EXPECT_EQ(result.output, "") << "the announcement was still in the buffer";
  std::set<std::string> names = folder_.Names();
  names.erase("gross.rtf");
  names.erase("gross.txt");
  ASSERT_EQ(names.size(), 1u);
  const std::string leftover = *names.begin();
  EXPECT_EQ(folder_.Get(leftover).size(), GetParam().written ? Large().text.size() : 0u);
  ExpectAnUnfinishedConversionOnly(leftover);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EndedFromOutside,
    ::testing::Values(EndPoint{"AtTheFirstWrite", "WriteFile", false},
                      EndPoint{"BeforeTheRename", "MoveFileExA", true}),
    [](const auto& info) { return std::string(info.param.case_name); });

// ---------------------------------------------------------------------------------
// Untrusted names stay data: echoed and used byte for byte, never taken as a pattern, an
// option or a format.

enum class Outcome { kConverted, kNotFound, kCannotCreate };

struct UntrustedName {
  const char* case_name;
  std::string name;
  std::string output_name;
  Outcome outcome;
  std::string existing = "";  // the file that is there; none when empty
  bool typed = false;         // given at the prompt instead of as the argument
  const char* not_under_wine = nullptr;  // why the row cannot run against the .exe
};

constexpr const char* kNoWindowsName = "no Windows file name holds quotes or control bytes";

void PrintTo(const UntrustedName& u, std::ostream* out) { *out << u.case_name; }

class UntrustedNames : public Tool, public ::testing::WithParamInterface<UntrustedName> {};

TEST_P(UntrustedNames, AreEchoedAndUsedUnchanged) {
  const UntrustedName& u = GetParam();
  if (u.not_under_wine && ToolRunsUnderLoader()) GTEST_SKIP() << u.not_under_wine;
  if (!u.existing.empty()) folder_.Put(u.existing, kLetter);
  if (u.outcome == Outcome::kCannotCreate) mkdir((folder_ / u.output_name).c_str(), 0755);
  ToolRun run;
  if (u.typed) run.input = u.name + "\r\n";
  ToolResult result = Run(u.typed ? std::vector<std::string>{} : std::vector<std::string>{u.name}, run);
  const std::string prompt = u.typed ? kAskForName : "";
  std::set<std::string> names;
  if (!u.existing.empty()) names.insert(u.existing);
  switch (u.outcome) {
    case Outcome::kConverted:
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.output, prompt + Announcement(u.name) + kDone);
      EXPECT_EQ(folder_.Get(u.output_name), kLetterText);
      names.insert(u.output_name);
      break;
    case Outcome::kNotFound:
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.output, prompt + NotFound(u.name));
      break;
    case Outcome::kCannotCreate:
      ExpectReport(result, prompt + Announcement(u.name), "EFCreateError",
                   "Datei " + u.output_name + " kann nicht erstellt werden.");
      names.insert(u.output_name);
      break;
  }
  EXPECT_EQ(folder_.Names(), names);
}

const std::string kLongName = std::string(4100, 'x') + ".rtf";
const std::string kLongPathToBrief = [] {
  std::string path;
  while (path.size() < 4100) path += "./";
  return path + "brief.rtf";
}();

INSTANTIATE_TEST_SUITE_P(
    Names, UntrustedNames,
    ::testing::Values(
        UntrustedName{"Percent", "100% %s %d %n.rtf", "100% %s %d %n.txt", Outcome::kConverted,
                      "100% %s %d %n.rtf"},
        UntrustedName{"PercentInTheReport", "%s %x %n.rtf", "%s %x %n.txt", Outcome::kCannotCreate,
                      "%s %x %n.rtf"},
        UntrustedName{"Quotes", "\"zitiert\" und 'so'.rtf", "\"zitiert\" und 'so'.txt",
                      Outcome::kConverted, "\"zitiert\" und 'so'.rtf", false, kNoWindowsName},
        UntrustedName{"Blanks", "  mit   Blanks .rtf", "  mit   Blanks .txt", Outcome::kConverted,
                      "  mit   Blanks .rtf"},
        UntrustedName{"BytesAbove7F", "\xC4rger \xFC\xDF\xFF.rtf", "\xC4rger \xFC\xDF\xFF.txt",
                      Outcome::kConverted, "\xC4rger \xFC\xDF\xFF.rtf", false,
                      "Wine maps ANSI names through a code page onto the host's UTF-8 names"},
        UntrustedName{"ControlBytes", "tab\there\nzeile.rtf", "tab\there\nzeile.txt",
                      Outcome::kConverted, "tab\there\nzeile.rtf", false, kNoWindowsName},
        UntrustedName{"LeadingDash", "-rf.rtf", "-rf.txt", Outcome::kConverted, "-rf.rtf"},
        UntrustedName{"AnOptionThatIsNoFile", "--help", "", Outcome::kNotFound},
        UntrustedName{"Wildcards", "*.rtf", "", Outcome::kNotFound, "brief.rtf"},
        UntrustedName{"LongName", kLongName, "", Outcome::kNotFound},
        UntrustedName{"LongPathToAnExistingFile", kLongPathToBrief, "", Outcome::kNotFound,
                      "brief.rtf"},
        UntrustedName{"LongNameTyped", kLongName, "", Outcome::kNotFound, "", true}),
    [](const auto& info) { return std::string(info.param.case_name); });

}  // namespace
