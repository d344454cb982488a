// The tool as its users meet it: a file converted in a folder of its own, what standard
// output shows, the exit status, and which files are there afterwards.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

#include "driver/process.h"
#include "letter.h"
#include "tool_process.h"

namespace {

using namespace std::chrono_literals;

const std::string& kLetter = letter::kInput;
const std::string& kLetterText = letter::kText;

// The file that a run replaces: longer than the letter's conversion, so that a file
// written in place and not cut to its new length keeps a tail of it.
const std::string kOldOutput = [] {
  std::string old;
  for (int i = 0; i < 16; ++i) old += "alte Fassung\r\n";
  return old;
}();

const std::string kAskForName = "Dateinamen angeben\r\nDatei:";

// The pause of a run started without arguments, and bounds that tell it from none,
// whatever its length: a run that pauses lasts at least the pause, but for the slack of
// the clocks; one that does not, less than four fifths of it. The rest is for starting the
// tool, which under Wine through the Windows helper takes up to 3 s on a busy machine.
constexpr std::chrono::milliseconds kPause{kPauseMilliseconds};
constexpr std::chrono::milliseconds kPaused = kPause - kPause / 50;
constexpr std::chrono::milliseconds kNoPause = kPause * 4 / 5;

std::string Announcement(const std::string& name) { return "Datei " + name + " wird konvertiert\r\n"; }
std::string NotFound(const std::string& name) { return "Datei " + name + " kann nicht gefunden werden\r\n"; }
const std::string kDone = "Fertig\r\n";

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
  std::set<std::string> Names(const std::string& subfolder = "") const {
    std::set<std::string> names;
    if (DIR* dir = opendir(subfolder.empty() ? path_.c_str() : (*this / subfolder).c_str())) {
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

// The Windows path of a file of the tests' folders: Wine's drive Z: is the Unix root.
std::string WindowsPath(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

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
  EXPECT_LT(result.elapsed, kNoPause) << "no pause after a run with an argument";
}

TEST_F(Tool, UsesOnlyTheFirstArgumentAndNeverReadsStandardInput) {
  folder_.Put("mit blank.rtf", kLetter);
  ToolRun run;
  run.close_input = true;
  ToolResult result = Run({"mit blank.rtf", "zweites.rtf", "drittes"}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement("mit blank.rtf") + kDone);
  EXPECT_EQ(folder_.Get("mit blank.txt"), kLetterText);
  EXPECT_LT(result.elapsed, kNoPause);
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

TEST_P(Prompt, ReadsTheNameThenPauses) {
  folder_.Put("brief.rtf", kLetter);
  ToolRun run;
  run.input = GetParam().typed;
  run.input_through_pipe = GetParam().through_pipe;
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, GetParam().expected_output);
  EXPECT_EQ(folder_.Names().count("brief.txt"), GetParam().converts ? 1u : 0u);
  EXPECT_GE(result.elapsed, kPaused);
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
  EXPECT_GE(result.elapsed, kPaused);
}

// A name typed in quotes, as a name copied from a file manager or dropped into the
// window comes: on Windows, where no name holds a quote, the double quotes always go; on
// POSIX single quotes go too, unless the name as typed is a file. The messages show the
// name used.
struct Taken {
  std::string name;    // shown in the messages
  std::string output;  // the file written; none when the name is not found
};

struct QuotedName {
  const char* case_name;
  std::string typed;
  Taken posix;
  Taken windows;
  bool quoted_file = false;  // a file of the name as typed is there too (on POSIX's side)
};

void PrintTo(const QuotedName& q, std::ostream* out) { *out << q.case_name; }

class QuotedAtThePrompt : public Tool, public ::testing::WithParamInterface<QuotedName> {};

TEST_P(QuotedAtThePrompt, IsTheNameWithoutQuotesWhereQuotesAreNoPartOfIt) {
  const QuotedName& q = GetParam();
  std::set<std::string> names = {"brief.rtf", "mit blank.rtf"};
  for (const std::string& name : names) folder_.Put(name, kLetter);
  if (q.quoted_file) {
    folder_.Put(q.typed, kLetter);
    names.insert(q.typed);
  }
  const Taken& taken = WindowsHelper().empty() ? q.posix : q.windows;
  ToolRun run;
  run.input = q.typed + "\r\n";
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  if (taken.output.empty()) {
    EXPECT_EQ(result.output, kAskForName + NotFound(taken.name));
  } else {
    EXPECT_EQ(result.output, kAskForName + Announcement(taken.name) + kDone);
    EXPECT_EQ(folder_.Get(taken.output), kLetterText);
    names.insert(taken.output);
  }
  EXPECT_EQ(folder_.Names(), names);
  EXPECT_GE(result.elapsed, kPaused);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, QuotedAtThePrompt,
    ::testing::Values(
        QuotedName{"DoubleQuotes", "\"brief.rtf\"", {"brief.rtf", "brief.txt"},
                   {"brief.rtf", "brief.txt"}},
        QuotedName{"DoubleQuotesAroundBlanks", "\"mit blank.rtf\"",
                   {"mit blank.rtf", "mit blank.txt"}, {"mit blank.rtf", "mit blank.txt"}},
        QuotedName{"SingleQuotes", "'brief.rtf'", {"brief.rtf", "brief.txt"}, {"'brief.rtf'", ""}},
        QuotedName{"OnlyAnOpeningQuote", "\"brief.rtf", {"\"brief.rtf", ""}, {"\"brief.rtf", ""}},
        QuotedName{"EmptyQuotes", "\"\"", {"", ""}, {"", ""}},
        QuotedName{"QuotesInside", "\"brief\".rtf\"", {"\"brief\".rtf\"", ""},
                   {"\"brief\".rtf\"", ""}},
        // Wine shows a file whose POSIX name holds a quote under another name.
        QuotedName{"QuotedNameThatIsAFile", "\"brief.rtf\"", {"\"brief.rtf\"", "\"brief.txt"},
                   {"brief.rtf", "brief.txt"}, true}),
    [](const auto& info) { return std::string(info.param.case_name); });

// The whole path, as Explorer's "Als Pfad kopieren" gives it, or a terminal when a file is
// dragged into it.
TEST_F(Tool, TakesACopiedPathInQuotes) {
  folder_.Put("mit blank.rtf", kLetter);
  const bool windows = !WindowsHelper().empty();
  const std::string path =
      windows ? WindowsPath(folder_ / "mit blank.rtf") : folder_ / "mit blank.rtf";
  ToolRun run;
  run.input = (windows ? "\"" + path + "\"" : "'" + path + "'") + "\r\n";
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, kAskForName + Announcement(path) + kDone);
  EXPECT_EQ(folder_.Get("mit blank.txt"), kLetterText);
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
    if (elapsed < kNoPause && !seen.empty()) early_output = true;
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
  folder_.Put("brief.txt", kOldOutput);
  ToolRun run;
  run.input = "brief.rtf\r\n";
  ToolResult result = Run({}, run);  // also shows: the pause after a failure at the prompt
  ExpectReport(result, kAskForName + Announcement("brief.rtf"), "EStringListError",
               "Der Index der Liste \xFC" "berschreitet das Maximum (" + GetParam().index + ").");
  EXPECT_GE(result.elapsed, kPaused);
  EXPECT_EQ(folder_.Get("brief.txt"), kOldOutput);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadLayout,
    ::testing::Values(BadInput{"Empty", "", "0"}, BadInput{"SevenLines", Lines(7), "0"},
                      BadInput{"EightLines", Lines(8), "-1"},
                      BadInput{"NineLines", Lines(9), "-1"},
                      BadInput{"BodyStartsWithContinuation", Lines(8) + "\r\nText\r\n\\z\r\n" + Lines(2), "-1"}),
    [](const auto& info) { return std::string(info.param.case_name); });

TEST_F(Tool, AFailureWithAnArgumentEndsAtOnce) {
  folder_.Put("brief.rtf", Lines(7));
  ToolResult result = Run({"brief.rtf"});
  ExpectReport(result, Announcement("brief.rtf"), "EStringListError",
               "Der Index der Liste \xFC" "berschreitet das Maximum (0).");
  EXPECT_LT(result.elapsed, kNoPause) << "no pause after a run with an argument";
}

// Started without arguments in a window of its own, the run's report must be readable
// before the window closes: it is on the screen at once and the run ends after the pause.
TEST_F(Tool, OnATerminalAFailureReportShowsBeforeThePause) {
  if (ToolRunsUnderLoader()) {
    GTEST_SKIP() << "Wine puts its console emulation between a terminal and the tool, which "
                    "redraws the screen and converts the bytes to the terminal's encoding";
  }
  folder_.Put("brief.rtf", Lines(7));
  ToolRun run;
  run.terminal = true;
  bool typed = false;
  std::optional<std::chrono::milliseconds> typed_at;
  std::optional<std::chrono::milliseconds> report_seen_at;
  run.watch = [&](const std::string& seen, std::chrono::milliseconds elapsed) -> std::string {
    if (!report_seen_at && seen.find("Maximum (0).") != std::string::npos) report_seen_at = elapsed;
    if (typed || seen != kAskForName) return "";
    typed = true;
    typed_at = elapsed;
    return "brief.rtf\r";
  };
  ToolResult result = Run({}, run);
  ASSERT_TRUE(typed_at);
  ASSERT_TRUE(report_seen_at) << result.output;
  EXPECT_LT(*report_seen_at - *typed_at, 3s);
  EXPECT_GE(result.elapsed - *report_seen_at, kPause - kPause / 10)
      << "the report stays on the screen";
  EXPECT_EQ(result.exit_status, 1);
}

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
  ToolRun run;
  if (std::string why = RunAsAnotherUser(run); !why.empty()) GTEST_SKIP() << why;
  folder_.Put("100%.rtf", kLetter, 0000);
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
  ToolRun run;
  if (std::string why = RunAsAnotherUser(run); !why.empty()) GTEST_SKIP() << why;
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("brief.txt", kOldOutput, 0444);
  ToolResult result = Run({"brief.rtf"}, run);
  ExpectReport(result, Announcement("brief.rtf"), "EFCreateError",
               "Datei brief.txt kann nicht erstellt werden.");
  EXPECT_EQ(folder_.Get("brief.txt"), kOldOutput);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

TEST_F(Tool, AFolderWithoutWritePermission) {
  ToolRun run;
  if (std::string why = RunAsAnotherUser(run); !why.empty()) GTEST_SKIP() << why;
  mkdir((folder_ / "fest").c_str(), 0755);
  folder_.Put("fest/brief.rtf", kLetter);
  ToolResult result = Run({"fest/brief.rtf"}, run);
  ExpectReport(result, Announcement("fest/brief.rtf"), "EFCreateError",
               "Datei fest/brief.txt kann nicht erstellt werden.");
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
  // Two backslashes and an "i", again and again, stack them densest: two in three bytes,
  // each held in a byte, 32 MiB of them here, twice the limit.
  std::string nesting = "H1\r\nH2\r\nH3\r\nH4\r\nH5\r\nH6\r\nH7\r\nH8\r\n\\a";
  for (int i = 0; i < (16 << 20); ++i) nesting += "\\\\i";
  folder_.Put("gross.rtf", nesting + "\r\n\\b\r\n}\r\n");
  ToolRun run;
  run.address_space_limit = 16 << 20;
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
  EXPECT_GE(result.elapsed, kPaused) << "started without arguments: the pause after the report";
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
  folder_.Put("ziel.txt", kOldOutput, 0640);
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

// Made from the Unix side, so that the Windows build meets it under Wine as well: by
// rename, in place (a second link of the file it leads to), and a link that points
// nowhere yet, through which the file is made as the plain create through it makes it.
TEST_F(Tool, ALinkNamedAsTheOutputStaysALink) {
  for (const char* way : {"by rename", "in place", "pointing nowhere"}) {
    SCOPED_TRACE(way);
    const std::string_view how = way;
    folder_.Put("brief.rtf", kLetter);
    mkdir((folder_ / "ablage").c_str(), 0755);
    if (how != "pointing nowhere") folder_.Put("ablage/ziel.txt", kOldOutput);
    if (how == "in place") link((folder_ / "ablage/ziel.txt").c_str(), (folder_ / "ablage/zweit.txt").c_str());
    ASSERT_EQ(symlink("ablage/ziel.txt", (folder_ / "brief.txt").c_str()), 0);
    EXPECT_EQ(Run({"brief.rtf"}).exit_status, 0);
    struct stat link;
    ASSERT_EQ(lstat((folder_ / "brief.txt").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(folder_.Get("ablage/ziel.txt"), kLetterText);
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"ablage", "brief.rtf", "brief.txt"}));
    std::set<std::string> kept = {"ziel.txt"};
    if (how == "in place") kept.insert("zweit.txt");
    EXPECT_EQ(folder_.Names("ablage"), kept);
    std::system(("rm -rf '" + (folder_ / "ablage") + "' '" + (folder_ / "brief.txt") + "'").c_str());
  }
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
// The replaced file stays the file it was. A rename would give it a new owner, split its
// hard links, or cannot be made where the folder takes no new file: then it is written in
// place, from a spool, and only once the conversion is complete.

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(Tool, AnOutputOfAnotherUserKeepsItsOwnerAndGroup) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << kPosixOnly;
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the output another owner";
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("brief.txt", kOldOutput, 0664);
  ASSERT_EQ(chown((folder_ / "brief.txt").c_str(), 65534, 65534), 0);
  EXPECT_EQ(Run({"brief.rtf"}).exit_status, 0);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  struct stat output = StatOf(folder_ / "brief.txt");
  EXPECT_EQ(output.st_uid, 65534u);
  EXPECT_EQ(output.st_gid, 65534u);
  EXPECT_EQ(output.st_mode & 07777, 0664u);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// On Windows a file's access list, which Wine derives from the permission bits: one that
// a new file in the folder would not get keeps the output in place.
TEST_F(Tool, AnOutputOnlyItsOwnerMayReadKeepsItsAccess) {
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("brief.txt", kOldOutput, 0600);
  EXPECT_EQ(Run({"brief.rtf"}).exit_status, 0);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(StatOf(folder_ / "brief.txt").st_mode & 07777, 0600u);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// An access list that lets one more user write the output, in the kernel's own form: the
// owner, that user, the group, the mask and the others.
TEST_F(Tool, AnOutputWithAnAccessListKeepsIt) {
  if (ToolRunsUnderLoader()) GTEST_SKIP() << kPosixOnly;
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("brief.txt", kOldOutput);
  const std::string output = folder_ / "brief.txt";
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  struct {
    std::uint32_t version = 2;
    Entry entries[5] = {{0x01, 6, ~0u}, {0x02, 6, 65534}, {0x04, 4, ~0u}, {0x10, 6, ~0u}, {0x20, 4, ~0u}};
  } acl;
  if (setxattr(output.c_str(), "system.posix_acl_access", &acl, sizeof acl, 0) != 0) {
    GTEST_SKIP() << "no access lists on this file system";
  }
  EXPECT_EQ(Run({"brief.rtf"}).exit_status, 0);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  decltype(acl) kept;
  ASSERT_EQ(getxattr(output.c_str(), "system.posix_acl_access", &kept, sizeof kept),
            static_cast<ssize_t>(sizeof acl));
  EXPECT_EQ(std::memcmp(&kept, &acl, sizeof acl), 0);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// Made from the Unix side, so that the Windows build meets them under Wine as well.
TEST_F(Tool, BothHardLinksOfTheOutputShowTheConversion) {
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("ablage.txt", kOldOutput);
  ASSERT_EQ(link((folder_ / "ablage.txt").c_str(), (folder_ / "brief.txt").c_str()), 0);
  const ino_t inode = StatOf(folder_ / "brief.txt").st_ino;
  EXPECT_EQ(Run({"brief.rtf"}).exit_status, 0);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(folder_.Get("ablage.txt"), kLetterText);
  struct stat output = StatOf(folder_ / "brief.txt");
  EXPECT_EQ(output.st_nlink, 2u);
  EXPECT_EQ(output.st_ino, inode);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"ablage.txt", "brief.rtf", "brief.txt"}));
}

// A folder "fest" that takes no new file from the user who runs the tool, with a writable
// output in it.
struct ClosedFolder {
  const char* case_name;
  mode_t folder_mode;
};

void PrintTo(const ClosedFolder& c, std::ostream* out) { *out << c.case_name; }

class FolderTakesNoNewFile : public Tool, public ::testing::WithParamInterface<ClosedFolder> {};

TEST_P(FolderTakesNoNewFile, StillItsWritableOutputIsConverted) {
  if (geteuid() != 0) GTEST_SKIP() << "the folder and its output belong to another user";
  mkdir((folder_ / "fest").c_str(), 0755);
  folder_.Put("fest/brief.rtf", kLetter);
  folder_.Put("fest/brief.txt", kOldOutput, 0666);
  chmod((folder_ / "fest").c_str(), GetParam().folder_mode);
  ToolRun run;
  if (std::string why = RunAsAnotherUser(run); !why.empty()) GTEST_SKIP() << why;
  ToolResult result = Run({"fest/brief.rtf"}, run);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(folder_.Get("fest/brief.txt"), kLetterText);
  EXPECT_EQ(StatOf(folder_ / "fest/brief.txt").st_uid, 0u) << "still root's file";
  EXPECT_EQ(folder_.Names("fest"), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderTakesNoNewFile,
    ::testing::Values(ClosedFolder{"NoWriteRight", 0555},
                      // Anyone may create files here, but renaming over root's file is
                      // refused to everyone else.
                      ClosedFolder{"StickyFolderOfAnother", 01777}),
    [](const auto& info) { return std::string(info.param.case_name); });

// An immutable folder refuses every new name to every user, root too, while the files in
// it stay writable: under Wine this stands for a Windows folder whose access list allows
// changing its files but not creating one.
TEST_F(Tool, AnImmutableFolderStillLetsItsOutputBeConverted) {
  mkdir((folder_ / "fest").c_str(), 0755);
  folder_.Put("fest/brief.rtf", kLetter);
  folder_.Put("fest/brief.txt", kOldOutput);
  const std::string chattr = "chattr +i '" + (folder_ / "fest") + "' 2>/dev/null";
  if (std::system(chattr.c_str()) != 0) GTEST_SKIP() << "no immutable folders here";
  ToolResult result = Run({"fest/brief.rtf"});
  std::system(("chattr -i '" + (folder_ / "fest") + "'").c_str());
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(folder_.Get("fest/brief.txt"), kLetterText);
  EXPECT_EQ(folder_.Names("fest"), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// A name whose ".NAME.rtflines-XXXXXX.tmp" would pass a limit that the name itself keeps.
// The test reaches the files folder by folder, as its own paths from the root would pass
// PATH_MAX.
struct LongName {
  const char* case_name;
  std::string folders;  // made one by one, each ending in '/'
  std::string stem;     // the input is the stem with ".rtf"
  bool under_wine;
};

void PrintTo(const LongName& l, std::ostream* out) { *out << l.case_name; }

class LongNames : public Tool, public ::testing::WithParamInterface<LongName> {};

int OpenInnermost(const Folder& folder, const std::string& folders) {
  int fd = open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (std::string::size_type at = 0, slash; (slash = folders.find('/', at)) != std::string::npos;
       at = slash + 1) {
    const std::string name = folders.substr(at, slash - at);
    mkdirat(fd, name.c_str(), 0755);
    int inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = inner;
  }
  return fd;
}

std::string ReadAt(int folder, const std::string& name) {
  int fd = openat(folder, name.c_str(), O_RDONLY);
  std::string bytes;
  char block[4096];
  for (ssize_t n; fd != -1 && (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, n);
  if (fd != -1) close(fd);
  return bytes;
}

void WriteAt(int folder, const std::string& name, const std::string& bytes) {
  int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_NE(fd, -1) << name;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST_P(LongNames, ConvertWhereTheOutputsOwnNameFits) {
  const LongName& c = GetParam();
  if (ToolRunsUnderLoader() && !c.under_wine) {
    GTEST_SKIP() << "Wine hands the system the whole path from the root";
  }
  int inner = OpenInnermost(folder_, c.folders);
  ASSERT_NE(inner, -1);
  WriteAt(inner, c.stem + ".rtf", kLetter);
  WriteAt(inner, c.stem + ".txt", kOldOutput);
  ToolResult result = Run({c.folders + c.stem + ".rtf"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement(c.folders + c.stem + ".rtf") + kDone);
  EXPECT_EQ(ReadAt(inner, c.stem + ".txt"), kLetterText);
  std::set<std::string> names;
  if (DIR* dir = fdopendir(inner)) {
    while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  EXPECT_EQ(names, (std::set<std::string>{".", "..", c.stem + ".rtf", c.stem + ".txt"}));
}

// Folders of 200 bytes up to a relative path of PATH_MAX - 1 bytes, the longest that the
// system takes, for the output.
std::string DeepFolders() {
  std::string folders;
  while (folders.size() + 201 + 10 < PATH_MAX - 1) folders += std::string(200, 'd') + "/";
  return folders;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LongNames,
    ::testing::Values(LongName{"ComponentOf255Bytes", "", std::string(251, 'n'), true},
                      LongName{"PathOfPathMax", DeepFolders(),
                               std::string(PATH_MAX - 1 - DeepFolders().size() - 4, 'n'), false}),
    [](const auto& info) { return std::string(info.param.case_name); });

// A write past the file-size limit, with SIGXFSZ at its default action as a shell leaves
// it: the write error's report, and every file as it was, on each way of the save.
struct LimitedSave {
  const char* case_name;
  std::string input;
  std::function<void(const Folder&, ToolRun&)> arrange;
  std::map<std::string, std::string> after;  // files that are there afterwards, besides the input
  bool needs_another_user;
};

void PrintTo(const LimitedSave& l, std::ostream* out) { *out << l.case_name; }

class FileSizeLimit : public Tool, public ::testing::WithParamInterface<LimitedSave> {};

TEST_P(FileSizeLimit, IsAWriteErrorThatLeavesEveryFileAsItWas) {
  const LimitedSave& c = GetParam();
  if (c.needs_another_user && geteuid() != 0) GTEST_SKIP() << "needs a folder of another user";
  const std::string folder = c.input.substr(0, c.input.rfind('/') + 1);
  if (!folder.empty()) mkdir((folder_ / folder).c_str(), 0755);
  folder_.Put(c.input, kLetter);
  ToolRun run;
  if (c.needs_another_user) {
    if (std::string why = RunAsAnotherUser(run); !why.empty()) GTEST_SKIP() << why;
  }
  c.arrange(folder_, run);
  run.file_size_limit = 20;  // the text has 73 bytes
  // Wine is a Unix process of its own, which the signal would end before the tool sees
  // the error.
  run.file_size_signal = !ToolRunsUnderLoader();
  ToolResult result = Run({c.input}, run);
  EXPECT_EQ(result.signal, 0) << strsignal(result.signal);
  ExpectReport(result, Announcement(c.input), "EWriteError", "Stream-Write-Fehler.");
  std::map<std::string, std::string> files = c.after;
  files[c.input.substr(folder.size())] = kLetter;
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) {
    names.insert(name);
    EXPECT_EQ(folder_.Get(folder + name), bytes) << name;
  }
  EXPECT_EQ(folder_.Names(folder), names) << "no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FileSizeLimit,
    ::testing::Values(
        LimitedSave{"ATextInputByRename", "brief.txt", [](const Folder&, ToolRun&) {}, {}, false},
        LimitedSave{"AnOldOutputByRename", "brief.rtf",
                    [](const Folder& f, ToolRun&) { f.Put("brief.txt", kOldOutput); },
                    {{"brief.txt", kOldOutput}}, false},
        LimitedSave{"InPlaceSpooledBesideTheOutput", "brief.rtf",
                    [](const Folder& f, ToolRun&) {
                      f.Put("brief.txt", kOldOutput);
                      link((f / "brief.txt").c_str(), (f / "ablage.txt").c_str());
                    },
                    {{"brief.txt", kOldOutput}, {"ablage.txt", kOldOutput}}, false},
        LimitedSave{"InPlaceSpooledInTheSystemsTemporaryFolder", "fest/brief.rtf",
                    [](const Folder& f, ToolRun&) {
                      f.Put("fest/brief.txt", kOldOutput, 0666);
                      chmod((f / "fest").c_str(), 0555);
                    },
                    {{"brief.txt", kOldOutput}}, true}),
    [](const auto& info) { return std::string(info.param.case_name); });

// The disk of the output full while the spool, elsewhere, holds the whole conversion: the
// in-place write fails at the commit, and the output holds what was written, as the save
// of the file itself would leave it.
TEST_F(Tool, ADiskThatFillsDuringTheInPlaceWriteIsAWriteError) {
  ToolRun run;
  if (std::string why = RunAsAnotherUser(run); !why.empty()) GTEST_SKIP() << why;
  const std::string disk = folder_ / "voll";
  mkdir(disk.c_str(), 0755);
  if (std::system(("mount -t tmpfs -o size=64k rtflines-e2e '" + disk + "' 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no file system can be mounted here";
  }
  std::string input = letter::kHeader;
  std::string text;
  for (int i = 0; i < 400; ++i) {
    input += "\\z Zeile " + std::to_string(i) + " mit etwas Text\r\n";
    text += "\\z Zeile " + std::to_string(i) + " mit etwas Text\r\n";
  }
  input += letter::kTrailer;
  folder_.Put("voll/brief.rtf", input);
  folder_.Put("voll/brief.txt", kOldOutput, 0666);
  folder_.Put("voll/fueller", std::string(64 << 10, 'f'));  // as much as fits
  chmod(disk.c_str(), 0555);
  ToolResult result = Run({"voll/brief.rtf"}, run);
  const std::string written = folder_.Get("voll/brief.txt");
  const std::set<std::string> names = folder_.Names("voll");
  std::system(("umount '" + disk + "'").c_str());
  ASSERT_GT(text.size(), 4096u * 2);
  ExpectReport(result, Announcement("voll/brief.rtf"), "EWriteError", "Stream-Write-Fehler.");
  EXPECT_LT(written.size(), text.size());
  EXPECT_EQ(text.compare(0, written.size(), written), 0) << "the bytes written, nothing else";
  EXPECT_EQ(names, (std::set<std::string>{"brief.rtf", "brief.txt", "fueller"}));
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

// Wine keeps a file's DOS attributes in the extended attribute user.DOSATTRIB, as hex
// text; set there, the tool meets them as the file's own.
constexpr const char kDosAttributes[] = "user.DOSATTRIB";

unsigned long DosAttributes(const std::string& path) {
  char text[64] = {};
  if (getxattr(path.c_str(), kDosAttributes, text, sizeof text - 1) < 0) return 0;
  return std::strtoul(text, nullptr, 16);
}

TEST_F(WindowsTool, AHiddenSystemOutputKeepsItsAttributes) {
  constexpr unsigned long kHiddenSystem = 0x2 | 0x4;
  folder_.Put("brief.txt", kOldOutput);
  const std::string output = folder_ / "brief.txt";
  if (setxattr(output.c_str(), kDosAttributes, "0x6", 3, 0) != 0) {
    GTEST_SKIP() << "no extended attributes on this file system";
  }
  ASSERT_EQ(DosAttributes(output) & kHiddenSystem, kHiddenSystem);
  EXPECT_EQ(Run({"brief.rtf"}).exit_status, 0);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(DosAttributes(output) & kHiddenSystem, kHiddenSystem);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// Root under Wine could open it for writing; its read-only attribute still refuses it.
TEST_F(WindowsTool, AReadOnlyOutputIsRefusedAlsoToRoot) {
  folder_.Put("brief.txt", kOldOutput, 0444);
  ToolResult result = Run({"brief.rtf"});
  ExpectReport(result, Announcement("brief.rtf"), "EFCreateError",
               "Datei brief.txt kann nicht erstellt werden.");
  EXPECT_EQ(folder_.Get("brief.txt"), kOldOutput);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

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
    EXPECT_GE(result.elapsed, kPaused);
  } else {
    EXPECT_LT(result.elapsed, kNoPause);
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
  folder_.Put("brief.txt", kOldOutput);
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
  EXPECT_EQ(folder_.Get("brief.txt"), GetParam().converts ? kLetterText : kOldOutput);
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
                 "EFCreateError Datei brief.txt kann nicht erstellt werden.", false},
        // As a preview, a search indexer or a virus scanner holds it: no file is moved over
        // it then, but it is written as its own save would write it.
        HeldFile{"OutputHeldForItsAttributes", "a:rwd:brief.txt", "", true},
        HeldFile{"OutputHeldForItsAttributesWithoutSharing", "a:-:brief.txt", "", true}),
    [](const auto& info) { return std::string(info.param.case_name); });

struct Probe {
  const char* case_name;
  std::string probe;  // the helper's --probe: where the tool is held, which file is tried
};

void PrintTo(const Probe& p, std::ostream* out) { *out << p.case_name; }

class HeldTool : public WindowsTool, public ::testing::WithParamInterface<Probe> {};

TEST_P(HeldTool, NoOtherProcessOpensTheFileForWritingMeanwhile) {
  folder_.Put("brief.txt", kOldOutput);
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
    ::testing::Values(Probe{"InputWhileItLoads", "ReadFile:brief.rtf"}),
    [](const auto& info) { return std::string(info.param.case_name); });

// Two runs on the same output a moment apart, as a batch started twice or a folder watcher
// makes them: the second runs its whole course while the first is stopped at its first
// write of the new content, on each way of the save. Both convert, as the output is held
// only while the new content is put in place.
class TwoRuns : public WindowsTool, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoRuns, OnTheSameOutputBothConvert) {
  folder_.Put("brief.txt", kOldOutput);
  std::set<std::string> names = {"brief.rtf", "brief.txt"};
  if (GetParam()) {
    ASSERT_EQ(link((folder_ / "brief.txt").c_str(), (folder_ / "ablage.txt").c_str()), 0);
    names.insert("ablage.txt");
  }
  ToolRun run;
  run.helper_options = {"--run-at=WriteFile:rtflines.exe brief.rtf"};
  ToolResult result = Run({"brief.rtf"}, run);
  EXPECT_NE(result.exit_status, 126) << "the second run failed";
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement("brief.rtf") + kDone);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(folder_.Names(), names);
}

INSTANTIATE_TEST_SUITE_P(Ways, TwoRuns, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "InPlace" : "ByRename"); });

// The rename refused: another process opens the old output without delete sharing in the
// moment between the tool's release of it and MoveFileExW. The report says so, the old
// output stays, and the temporary file is gone.
TEST_F(WindowsTool, ARefusedRenameLeavesTheOutputAsItWasAndNoTemporaryFile) {
  folder_.Put("brief.txt", kOldOutput);
  ToolRun run;
  run.helper_options = {"--hold-at=MoveFileExW:r:rw:brief.txt"};
  ToolResult result = Run({"brief.rtf"}, run);
  ExpectReport(result, Announcement("brief.rtf"), "EFCreateError",
               "Datei brief.txt kann nicht erstellt werden.");
  EXPECT_EQ(folder_.Get("brief.txt"), kOldOutput);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// ---------------------------------------------------------------------------------
// Windows only: every name that Windows gives, as Explorer and cmd give it (UTF-16), is
// the name of the file read and written; the messages show it in the ANSI code page
// (Windows-1252 under the tests' Wine), a letter it lacks as '?'.

struct WindowsName {
  const char* case_name;
  std::string name;                 // as given: the UTF-16 command line, here in UTF-8
  std::string shown;                // the messages' bytes for it
  std::string output;               // the file written; none when the name is not found
  std::set<std::string> beside = {};  // look-alikes in the folder, never touched
  bool typed = false;               // `shown` typed into redirected standard input
};

void PrintTo(const WindowsName& w, std::ostream* out) { *out << w.case_name; }

class WindowsNames : public WindowsTool, public ::testing::WithParamInterface<WindowsName> {};

TEST_P(WindowsNames, AreTheFilesReadAndWritten) {
  const WindowsName& w = GetParam();
  std::set<std::string> names = w.beside;
  names.insert("brief.rtf");
  for (const std::string& name : w.beside) folder_.Put(name, kLetter);
  if (!w.output.empty()) {
    folder_.Put(w.name, kLetter);
    names.insert({w.name, w.output});
  }
  ToolRun run;
  if (w.typed) {
    run.input = w.shown + "\r\n";
  } else {
    run.command_line = "rtflines.exe \"" + w.name + "\"";
  }
  ToolResult result = Run({}, run);
  const std::string prompt = w.typed ? kAskForName : "";
  EXPECT_EQ(result.exit_status, 0);
  if (w.output.empty()) {
    EXPECT_EQ(result.output, prompt + NotFound(w.shown));
  } else {
    EXPECT_EQ(result.output, prompt + Announcement(w.shown) + kDone);
    EXPECT_EQ(folder_.Get(w.output), kLetterText);
  }
  EXPECT_EQ(folder_.Names(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsNames,
    ::testing::Values(
        WindowsName{"Polish", "Łódź.rtf", "?\xF3" "d?.rtf", "Łódź.txt", {"Lódz.rtf", "Lodz.rtf"}},
        WindowsName{"PolishNotThere", "Łódź.rtf", "?\xF3" "d?.rtf", "", {"Lódz.rtf", "Lodz.rtf"}},
        WindowsName{"Greek", "Αθήνα.rtf", "?????.rtf", "Αθήνα.txt"},
        WindowsName{"Windows1252", "Büro Äpfel ß.rtf", "B\xFCro \xC4pfel \xDF.rtf",
                    "Büro Äpfel ß.txt"},
        WindowsName{"Windows1252Typed", "Büro.rtf", "B\xFCro.rtf", "Büro.txt", {}, true}),
    [](const auto& info) { return std::string(info.param.case_name); });

// Under Wine a console stands between a terminal and the .exe, and speaks the terminal's
// UTF-8 with it: a name typed there reaches the tool as its letters, and the messages
// (ANSI bytes) are shown as the letters they are. A Windows console's own code page, in
// which ANSI bytes would show garbled, is not there to be shown under Wine.
struct ConsoleName {
  const char* case_name;
  std::string typed;   // the file's name, typed at the console in UTF-8
  std::string shown;   // how the messages show it there
};

void PrintTo(const ConsoleName& c, std::ostream* out) { *out << c.case_name; }

class ConsoleNames : public WindowsTool, public ::testing::WithParamInterface<ConsoleName> {};

TEST_P(ConsoleNames, AreTakenAsTypedAndShownAsTheLettersTheyAre) {
  const ConsoleName& c = GetParam();
  folder_.Put(c.typed + ".rtf", kLetter);
  ToolRun run;
  run.terminal = true;
  run.terminal_keeps_cr = true;
  bool typed = false;
  run.watch = [&](const std::string& seen, std::chrono::milliseconds) -> std::string {
    if (typed || seen.find("Datei:") == std::string::npos) return "";
    typed = true;
    return c.typed + ".rtf\r";
  };
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.output.find("Datei " + c.shown + ".rtf wird konvertiert"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Fertig"), std::string::npos) << result.output;
  EXPECT_EQ(folder_.Get(c.typed + ".txt"), kLetterText);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ConsoleNames,
    ::testing::Values(ConsoleName{"Umlaut", "Büro", "Büro"},
                      ConsoleName{"OutsideTheAnsiCodePage", "Αθήνα", "?????"}),
    [](const auto& info) { return std::string(info.param.case_name); });

TEST_F(WindowsTool, TakesANameInItsLongFormAsItIs) {
  const std::string folder = "\\\\?\\" + WindowsPath(folder_.path());
  for (const std::string& name : {folder + "\\fehlt.rtf", folder + "\\*.rtf", folder + "\\brief.rt?"}) {
    ToolRun run;
    run.command_line = "rtflines.exe " + name;
    ToolResult result = Run({}, run);
    EXPECT_EQ(result.exit_status, 0) << name;
    EXPECT_EQ(result.output, NotFound(name));
  }
  ToolRun run;
  run.command_line = "rtflines.exe " + folder + "\\brief.rtf";
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement(folder + "\\brief.rtf") + kDone);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

class LongPaths : public WindowsTool, public ::testing::WithParamInterface<std::size_t> {};

// The output path, as the system makes it full, has the given length; the input's is
// the same.
TEST_P(LongPaths, AreConverted) {
  const std::size_t length = GetParam();
  const std::string file = "\\brief.txt";
  std::string folder = folder_.path();
  std::string unix_folder;
  while (WindowsPath(folder).size() + file.size() < length) {
    std::size_t left = length - WindowsPath(folder).size() - file.size();
    // A part of at most 100 characters, never leaving a rest too short for one more.
    std::size_t part = left <= 101 ? left - 1 : std::min<std::size_t>(100, left - 3);
    std::string name(part, 'o');
    folder += "/" + name;
    unix_folder += (unix_folder.empty() ? "" : "/") + name;
    mkdir(folder.c_str(), 0755);
  }
  const std::string input = WindowsPath(folder) + "\\brief.rtf";
  ASSERT_EQ(input.size(), length);
  folder_.Put(unix_folder + "/brief.rtf", kLetter);
  ToolRun run;
  run.command_line = "rtflines.exe \"" + input + "\"";
  ToolResult result = Run({}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement(input) + kDone);
  EXPECT_EQ(folder_.Get(unix_folder + "/brief.txt"), kLetterText);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongPaths, ::testing::Values(245u, 255u, 259u, 300u));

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
    EXPECT_EQ(folder_.Get("gross.txt"), kOldOutput);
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

// A run cut off from outside at a fixed step of its save: the tool is traced to that system
// call and held there while the signal is sent, so no timing is involved. SIGINT, SIGTERM
// and SIGHUP are answered: the temporary file goes and the run ends by that signal; the
// in-place overwrite and the step from the link to the rename finish first. SIGKILL
// finds the temporary file without a name until the commit.
enum class Step { kCreated, kWriting, kOverwriting, kLinked };
enum class Arrangement { kNewOutput, kRename, kInPlace };
enum class Left {
  kOldOutput,     // the old output as it was, nothing else
  kNewOutput,     // the whole conversion under the output's name(s), nothing else
  kNoOutput,      // only the input
  kLeftover,      // the old output and a temporary file with a beginning of the conversion
  kCutOverwrite,  // in place cut by SIGKILL: no other file, the output's bytes unknown
};

struct CutPoint {
  const char* case_name;
  Arrangement arrangement;
  Step step;
  int unnamed_refused;  // the error of an open with O_TMPFILE; 0: such files are made
  Left answered;        // SIGINT, SIGTERM, SIGHUP
  Left killed;          // SIGKILL
};

void PrintTo(const CutPoint& c, std::ostream* out) { *out << c.case_name; }

// Recognises the save's steps among the tool's system calls: the temporary file or spool
// made, its 20th write, the 100th write into the target opened for the overwrite, the link.
class SaveSteps {
 public:
  explicit SaveSteps(Step step) : step_(step) {}
  bool operator()(const SystemCall& call) {
    const std::uint64_t flags = call.number == SYS_openat ? call.args[2] : 0;
    if (!call.entry && call.number == SYS_openat && call.result >= 0) {
      if ((flags & (O_TMPFILE & ~O_DIRECTORY)) != 0 ||
          (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        made_ = call.result;
        return step_ == Step::kCreated;
      }
      if ((flags & O_ACCMODE) == O_WRONLY && (flags & O_CREAT) == 0) target_ = call.result;
    }
    if (call.entry && call.number == SYS_write) {
      const auto fd = static_cast<std::int64_t>(call.args[0]);
      if (fd == made_ && ++made_writes_ == 20) return step_ == Step::kWriting;
      if (fd == target_ && ++target_writes_ == 100) return step_ == Step::kOverwriting;
    }
    return !call.entry && call.number == SYS_linkat && call.result == 0 && step_ == Step::kLinked;
  }

 private:
  Step step_;
  std::int64_t made_ = -1, target_ = -1;
  int made_writes_ = 0, target_writes_ = 0;
};

class CutOff : public UnfinishedSave,
               public ::testing::WithParamInterface<std::tuple<CutPoint, int>> {
 protected:
  void SetUp() override {
    if (!WhyNoTracing().empty()) GTEST_SKIP() << WhyNoTracing();
  }
};

TEST_P(CutOff, LeavesTheOldOutputOrTheWholeNewOneAndEndsByTheSignal) {
  const CutPoint& point = std::get<0>(GetParam());
  const int sig = std::get<1>(GetParam());
  folder_.Put("gross.rtf", Large().input);
  std::set<std::string> outputs;
  if (point.arrangement != Arrangement::kNewOutput) {
    folder_.Put("gross.txt", kOldOutput);
    outputs.insert("gross.txt");
  }
  if (point.arrangement == Arrangement::kInPlace) {
    ASSERT_EQ(link((folder_ / "gross.txt").c_str(), (folder_ / "zweiter.txt").c_str()), 0);
    outputs.insert("zweiter.txt");
  }
  bool stopped = false;
  ToolRun run;
  run.unnamed_files_refused = point.unnamed_refused;
  run.stop_at = SaveSteps(point.step);
  run.stopped = [&](pid_t tool) {
    stopped = true;
    kill(tool, sig);
  };
  ToolResult result = Run({"gross.rtf"}, run);
  ASSERT_TRUE(stopped) << "the step was not reached; exit status " << result.exit_status;
  EXPECT_EQ(result.signal, sig);
  EXPECT_EQ(result.output, "") << "the announcement was still in the buffer";

  std::set<std::string> names = outputs;
  names.insert("gross.rtf");
  switch (sig == SIGKILL ? point.killed : point.answered) {
    case Left::kOldOutput:
      for (const std::string& output : outputs) {
        EXPECT_TRUE(folder_.Get(output) == kOldOutput) << output;
      }
      EXPECT_EQ(folder_.Names(), names);
      break;
    case Left::kNewOutput:
      names.insert("gross.txt");
      for (const std::string& output : names) {
        if (output != "gross.rtf") {
          EXPECT_TRUE(folder_.Get(output) == Large().text) << output;
        }
      }
      EXPECT_EQ(folder_.Names(), names);
      break;
    case Left::kNoOutput:
      EXPECT_EQ(folder_.Names(), names);
      break;
    case Left::kLeftover: {
      std::set<std::string> left = folder_.Names();
      for (const std::string& name : names) left.erase(name);
      ASSERT_EQ(left.size(), 1u);
      if (point.step == Step::kLinked) {
        EXPECT_EQ(folder_.Get(*left.begin()).size(), Large().text.size());
      }
      ExpectAnUnfinishedConversionOnly(*left.begin());
      break;
    }
    case Left::kCutOverwrite:
      EXPECT_EQ(folder_.Names(), names);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CutOff,
    ::testing::Combine(
        ::testing::Values(
            CutPoint{"NewOutput_Created", Arrangement::kNewOutput, Step::kCreated, 0,
                     Left::kNoOutput, Left::kNoOutput},
            CutPoint{"NewOutput_Linked", Arrangement::kNewOutput, Step::kLinked, 0,
                     Left::kNewOutput, Left::kNewOutput},
            CutPoint{"Rename_Created", Arrangement::kRename, Step::kCreated, 0,
                     Left::kOldOutput, Left::kOldOutput},
            CutPoint{"Rename_Writing", Arrangement::kRename, Step::kWriting, 0,
                     Left::kOldOutput, Left::kOldOutput},
            // The one instant that SIGKILL can still catch with a name: the whole conversion
            // under the temporary name.
            CutPoint{"Rename_Linked", Arrangement::kRename, Step::kLinked, 0,
                     Left::kNewOutput, Left::kLeftover},
            CutPoint{"InPlace_SpoolCreated", Arrangement::kInPlace, Step::kCreated, 0,
                     Left::kOldOutput, Left::kOldOutput},
            CutPoint{"InPlace_Overwriting", Arrangement::kInPlace, Step::kOverwriting, 0,
                     Left::kNewOutput, Left::kCutOverwrite},
            // A file system without unnamed files: the named temporary file of old.
            CutPoint{"Named_Created", Arrangement::kRename, Step::kCreated, EOPNOTSUPP,
                     Left::kOldOutput, Left::kLeftover},
            CutPoint{"Named_Writing", Arrangement::kRename, Step::kWriting, EISDIR,
                     Left::kOldOutput, Left::kLeftover}),
        ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGKILL)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).case_name) + "_" +
             sigabbrev_np(std::get<1>(info.param));
    });

// A folder that takes no new file, where the system makes no unnamed file either: the spool
// in the system's temporary folder has a name for an instant, and a signal waits until
// that name is gone.
TEST_F(Tool, ASignalLeavesNoNamedSpoolInTheSystemsTemporaryFolder) {
  if (!WhyNoTracing().empty()) GTEST_SKIP() << WhyNoTracing();
  if (geteuid() != 0) GTEST_SKIP() << "the folder and its output belong to another user";
  mkdir((folder_ / "fest").c_str(), 0755);
  folder_.Put("fest/brief.rtf", kLetter);
  folder_.Put("fest/brief.txt", kOldOutput, 0666);
  chmod((folder_ / "fest").c_str(), 0555);
  ToolRun run;
  if (std::string why = RunAsAnotherUser(run); !why.empty()) GTEST_SKIP() << why;
  run.unnamed_files_refused = EOPNOTSUPP;
  SaveSteps steps(Step::kCreated);
  std::int64_t made = -1;
  run.stop_at = [&](const SystemCall& call) {
    if (!steps(call)) return false;
    made = call.result;
    return true;
  };
  std::string spool;
  run.stopped = [&](pid_t tool) {
    char target[PATH_MAX];
    const std::string fd = "/proc/" + std::to_string(tool) + "/fd/" + std::to_string(made);
    ssize_t n = readlink(fd.c_str(), target, sizeof target);
    if (n > 0) spool.assign(target, static_cast<std::size_t>(n));
    kill(tool, SIGTERM);
  };
  ToolResult result = Run({"fest/brief.rtf"}, run);
  EXPECT_EQ(result.signal, SIGTERM);
  ASSERT_EQ(spool.rfind(P_tmpdir "/.rtflines-", 0), 0u) << spool;
  EXPECT_NE(access(spool.c_str(), F_OK), 0) << spool << " is left";
  EXPECT_EQ(folder_.Get("fest/brief.txt"), kOldOutput);
  EXPECT_EQ(folder_.Names("fest"), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

// A signal that the run was started to ignore stays ignored: the run ends by itself.
TEST_F(UnfinishedSave, AnIgnoredHangUpLetsTheRunFinish) {
  if (!WhyNoTracing().empty()) GTEST_SKIP() << WhyNoTracing();
  folder_.Put("gross.rtf", Large().input);
  folder_.Put("gross.txt", kOldOutput);
  ToolRun run;
  run.ignored_signals = {SIGHUP};
  run.stop_at = SaveSteps(Step::kWriting);
  run.stopped = [](pid_t tool) { kill(tool, SIGHUP); };
  ToolResult result = Run({"gross.rtf"}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, Announcement("gross.rtf") + kDone);
  EXPECT_TRUE(folder_.Get("gross.txt") == Large().text);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"gross.rtf", "gross.txt"}));
}

// Where the file system makes no unnamed file, the save takes a named one, with the same
// outcome: the permissions kept, nothing left over.
class NoUnnamedFiles : public Tool, public ::testing::WithParamInterface<int> {};

TEST_P(NoUnnamedFiles, TheNamedTemporaryFileDoes) {
  if (!WhyNoTracing().empty()) GTEST_SKIP() << WhyNoTracing();
  folder_.Put("brief.rtf", kLetter);
  folder_.Put("brief.txt", kOldOutput, 0640);
  ToolRun run;
  run.unnamed_files_refused = GetParam();
  ToolResult result = Run({"brief.rtf"}, run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
  EXPECT_EQ(StatOf(folder_ / "brief.txt").st_mode & 07777, 0640u);
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Refusals, NoUnnamedFiles, ::testing::Values(EOPNOTSUPP, EISDIR, EINVAL),
                         [](const auto& info) { return std::string(strerrorname_np(info.param)); });

// The Windows build cut off at a fixed step of its save: ended with TerminateProcess, as
// Task Manager or a crash ends it, or sent Ctrl+C, which the tool answers. No timing is
// involved: the helper stops the tool at the Nth call of a function and acts there. The
// save writes the 57 MB conversion in about 220 writes, and in place copies it into the
// output in about 880 more.
enum class CutOffOutcome {
  kOldOutput,        // the output as it was, nothing else
  kMoveLeftOver,     // the output as it was, and beside it the whole conversion under the
                     // temporary name: the instant between the mark taken off and the move
  kPartOfTheOutput,  // a beginning of the conversion in the output, nothing else
  kNewOutput,        // the whole conversion in the output, nothing else
};

struct CutOffPoint {
  const char* case_name;
  const char* stop;  // FUNCTION[:N], for the helper's --end-at or --event-at
  bool in_place;     // the old output has a second hard link
  CutOffOutcome outcome;
};

void PrintTo(const CutOffPoint& c, std::ostream* out) { *out << c.case_name; }

class WindowsCutOff : public UnfinishedSave, public ::testing::WithParamInterface<CutOffPoint> {
 protected:
  void SetUp() override {
    if (WindowsHelper().empty()) GTEST_SKIP() << "for a Windows build only";
    folder_.Put("gross.rtf", Large().input);
    folder_.Put("gross.txt", kOldOutput);
    if (GetParam().in_place) {
      ASSERT_EQ(link((folder_ / "gross.txt").c_str(), (folder_ / "zweit.txt").c_str()), 0);
    }
  }

  void ExpectTheOutcome(CutOffOutcome outcome) {
    std::set<std::string> names = folder_.Names();
    names.erase("gross.rtf");
    names.erase("gross.txt");
    if (GetParam().in_place) names.erase("zweit.txt");
    const std::string output = folder_.Get("gross.txt");
    if (outcome == CutOffOutcome::kMoveLeftOver) {
      ASSERT_EQ(names.size(), 1u);
      EXPECT_EQ(folder_.Get(*names.begin()).size(), Large().text.size());
      ExpectAnUnfinishedConversionOnly(*names.begin());
      return;
    }
    EXPECT_EQ(names, std::set<std::string>{}) << "nothing of the run's own stays";
    if (outcome == CutOffOutcome::kOldOutput) {
      EXPECT_TRUE(output == kOldOutput);
    }
    if (outcome == CutOffOutcome::kNewOutput) {
      EXPECT_TRUE(output == Large().text) << output.size() << " bytes";
    }
    if (outcome == CutOffOutcome::kPartOfTheOutput) {
      EXPECT_LT(output.size(), Large().text.size());
      EXPECT_EQ(Large().text.compare(0, output.size(), output), 0) << "a beginning of the conversion";
    }
    if (GetParam().in_place) {
      EXPECT_TRUE(folder_.Get("zweit.txt") == output) << "still one file";
    }
  }
};

using EndedFromOutside = WindowsCutOff;

TEST_P(EndedFromOutside, LeavesTheOutputAsItWasAndNoFile) {
  ToolRun run;
  run.helper_options = {std::string("--end-at=") + GetParam().stop};
  ToolResult result = Run({"gross.rtf"}, run);
  ASSERT_EQ(result.exit_status, 110) << "not ended at " << GetParam().stop;
  EXPECT_EQ(result.output, "") << "the announcement was still in the buffer";
  ExpectTheOutcome(GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EndedFromOutside,
    ::testing::Values(
        CutOffPoint{"AtTheFirstWrite", "WriteFile", false, CutOffOutcome::kOldOutput},
        CutOffPoint{"InTheMiddleOfTheWrite", "WriteFile:100", false, CutOffOutcome::kOldOutput},
        CutOffPoint{"AtTheMove", "MoveFileExW", false, CutOffOutcome::kMoveLeftOver},
        CutOffPoint{"InPlaceBeforeTheOverwrite", "WriteFile:150", true, CutOffOutcome::kOldOutput},
        // Nothing can make a kill wait: the output holds what was copied by then.
        CutOffPoint{"InPlaceDuringTheOverwrite", "WriteFile:600", true, CutOffOutcome::kPartOfTheOutput}),
    [](const auto& info) { return std::string(info.param.case_name); });

// Ctrl+C as a console delivers it: Wine does so only to programs on a terminal. The run
// ends with the status of a program stopped by Ctrl+C, or, had the event waited till the
// end of the save, as a run that converted.
using StoppedByCtrlC = WindowsCutOff;

TEST_P(StoppedByCtrlC, LeavesTheOutputAsItWasOrWholeAndNoFile) {
  ToolRun run;
  run.terminal = true;
  run.helper_options = {std::string("--event-at=") + GetParam().stop};
  ToolResult result = Run({"gross.rtf"}, run);
  if (result.exit_status == 127) GTEST_SKIP() << "the system delivers no console event here";
  if (GetParam().outcome == CutOffOutcome::kNewOutput && result.exit_status == 0) {
    std::cout << "[ NOTE     ] the run ended before the event was handled\n";
  } else {
    ASSERT_EQ(result.exit_status, 110) << "not ended by Ctrl+C at " << GetParam().stop;
  }
  ExpectTheOutcome(GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StoppedByCtrlC,
    ::testing::Values(
        CutOffPoint{"AtTheFirstWrite", "WriteFile", false, CutOffOutcome::kOldOutput},
        CutOffPoint{"InTheMiddleOfTheWrite", "WriteFile:100", false, CutOffOutcome::kOldOutput},
        CutOffPoint{"AtTheMove", "MoveFileExW", false, CutOffOutcome::kNewOutput},
        CutOffPoint{"InPlaceDuringTheOverwrite", "WriteFile:600", true, CutOffOutcome::kNewOutput}),
    [](const auto& info) { return std::string(info.param.case_name); });

// ---------------------------------------------------------------------------------
// Another program writes the input while the tool reads it: the tool is stopped the
// moment inotify sees its first read, the file is changed, and the tool goes on. It
// reports the failed read, and the old output stays. Under Wine the writer is a Unix
// process, which Windows sharing does not keep out: so the Windows build's check is met
// too.

struct OutsideWrite {
  const char* case_name;
  std::function<void(const std::string& path)> write;
};

void PrintTo(const OutsideWrite& w, std::ostream* out) { *out << w.case_name; }

class WrittenWhileRead : public Tool, public ::testing::WithParamInterface<OutsideWrite> {};

// The descriptor by which `process` has the file at `path` open; empty when it has none.
std::string DescriptorOf(pid_t process, const std::string& path) {
  const std::string fds = "/proc/" + std::to_string(process) + "/fd/";
  std::string found;
  if (DIR* dir = opendir(fds.c_str())) {
    while (dirent* entry = readdir(dir)) {
      char target[PATH_MAX];
      ssize_t n = readlink((fds + entry->d_name).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found = entry->d_name;
    }
    closedir(dir);
  }
  return found;
}

// The process that reads the file at `path`: the tool, or under Wine the Windows process
// that the loader started beside it.
pid_t ReaderOf(pid_t tool, const std::string& path) {
  if (!DescriptorOf(tool, path).empty()) return tool;
  pid_t reader = -1;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* entry = readdir(dir)) {
      const pid_t process = static_cast<pid_t>(std::atoi(entry->d_name));
      if (process > 0 && process != getpid() && !DescriptorOf(process, path).empty()) reader = process;
    }
    closedir(dir);
  }
  return reader;
}

// Stops `process` and waits until the system shows it stopped.
bool Stop(pid_t process) {
  if (kill(process, SIGSTOP) != 0) return false;
  for (int tries = 0; tries < 5000; ++tries) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::string::size_type name_end = line.rfind(')');
    if (name_end == std::string::npos) return false;
    if (line.compare(name_end + 1, 3, " T ") == 0 || line.compare(name_end + 1, 3, " t ") == 0) return true;
    usleep(1000);
  }
  return false;
}

// Where `process` stands in the file it has open as descriptor `fd`.
long long PositionOf(pid_t process, const std::string& fd) {
  std::ifstream info("/proc/" + std::to_string(process) + "/fdinfo/" + fd);
  std::string key;
  long long position = -1;
  info >> key >> position;  // "pos: N"
  return position;
}

TEST_P(WrittenWhileRead, IsAFailedReadThatLeavesTheOutput) {
  const std::string input = folder_ / "gross.rtf";
  folder_.Put("gross.rtf", Large().input);
  folder_.Put("gross.txt", kOldOutput);
  int events = inotify_init1(IN_CLOEXEC);
  ASSERT_NE(events, -1);
  ASSERT_NE(inotify_add_watch(events, input.c_str(), IN_ACCESS), -1);

  long long stopped_at = -1;
  bool unseen = false;  // the write moved neither the size nor the times
  ToolRun run;
  run.started = [&](pid_t tool) {
    // Wine's CreateFileW reads the first bytes of the file in place (pread) as it opens
    // it, before the tool has taken the file's state: only a read that has moved the
    // reader on is one of the tool's.
    alignas(inotify_event) char buffer[4096];
    for (struct pollfd ready = {events, POLLIN, 0}; stopped_at <= 0 && poll(&ready, 1, 30000) == 1;) {
      if (read(events, buffer, sizeof buffer) <= 0) break;
      const pid_t reader = ReaderOf(tool, input);
      if (reader <= 0 || !Stop(reader)) continue;
      const std::string fd = DescriptorOf(reader, input);
      stopped_at = fd.empty() ? -1 : PositionOf(reader, fd);
      if (stopped_at > 0 && stopped_at < static_cast<long long>(Large().input.size())) {
        const struct stat before = StatOf(input);
        GetParam().write(input);
        const struct stat after = StatOf(input);
        auto same = [](const timespec& a, const timespec& b) {
          return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        unseen = after.st_size == before.st_size && same(after.st_ctim, before.st_ctim) &&
                 same(after.st_mtim, before.st_mtim);
      }
      kill(reader, SIGCONT);
    }
  };
  ToolResult result = Run({"gross.rtf"}, run);
  close(events);
  ASSERT_GT(stopped_at, 0) << "the tool was not stopped after a read";
  ASSERT_LT(stopped_at, static_cast<long long>(Large().input.size()))
      << "the tool had read the whole input before it was stopped";
  if (unseen) GTEST_SKIP() << "the file system's clock had not moved since the file was made";
  ExpectReport(result, Announcement("gross.rtf"), "EReadError", "Stream-Read-Fehler.");
  EXPECT_TRUE(folder_.Get("gross.txt") == kOldOutput) << "the old output stays";
  EXPECT_EQ(folder_.Names(), (std::set<std::string>{"gross.rtf", "gross.txt"}));
}

void Append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WrittenWhileRead,
    ::testing::Values(
        OutsideWrite{"CutToNothing", [](const std::string& path) { truncate(path.c_str(), 0); }},
        OutsideWrite{"CutInTheMiddle",
                     [](const std::string& path) { truncate(path.c_str(), Large().input.size() / 2); }},
        OutsideWrite{"RewrittenInPlace",
                     [](const std::string& path) { std::ofstream(path, std::ios::binary) << kLetter; }},
        // Only the change time tells this one: the size stays.
        OutsideWrite{"RewrittenAtTheSameSize",
                     [](const std::string& path) {
                       std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
                       file.seekp(static_cast<std::streamoff>(Large().input.size() - 100));
                       file << std::string(40, 'x');
                     }},
        // Then its write time set back, as a copy that keeps the times does: only the
        // change time tells this one.
        OutsideWrite{"RewrittenWithTheWriteTimeSetBack",
                     [](const std::string& path) {
                       const struct stat before = StatOf(path);
                       {
                         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
                         file.seekp(static_cast<std::streamoff>(Large().input.size() - 100));
                         file << std::string(40, 'y');
                       }
                       const timespec times[2] = {before.st_atim, before.st_mtim};
                       utimensat(AT_FDCWD, path.c_str(), times, 0);
                     }},
        OutsideWrite{"GrownByAppending",
                     [](const std::string& path) { Append(path, "\\pard Noch eine Zeile\r\n"); }}),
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
                      "bytes that are no UTF-8 have no UTF-16 form under Wine; WindowsNames gives "
                      "such names as Windows does"},
        UntrustedName{"ControlBytes", "tab\there\nzeile.rtf", "tab\there\nzeile.txt",
                      Outcome::kConverted, "tab\there\nzeile.rtf", false, kNoWindowsName},
        UntrustedName{"LeadingDash", "-rf.rtf", "-rf.txt", Outcome::kConverted, "-rf.rtf"},
        // A name given as the argument keeps its quotes; on Windows a single quote is no
        // quote of the command line.
        UntrustedName{"QuotedArgument", "'brief.rtf'", "", Outcome::kNotFound, "brief.rtf"},
        UntrustedName{"AnOptionThatIsNoFile", "--help", "", Outcome::kNotFound},
        UntrustedName{"Wildcards", "*.rtf", "", Outcome::kNotFound, "brief.rtf"},
        UntrustedName{"LongName", kLongName, "", Outcome::kNotFound},
        UntrustedName{"LongNameTyped", kLongName, "", Outcome::kNotFound, "", true}),
    [](const auto& info) { return std::string(info.param.case_name); });

// A path past the system's limit is no file on POSIX (PATH_MAX). Windows makes it a full
// path first, which takes out the "./" steps, and takes paths up to 32,767 characters.
TEST_F(Tool, ALongPathToAnExistingFile) {
  folder_.Put("brief.rtf", kLetter);
  ToolResult result = Run({kLongPathToBrief});
  EXPECT_EQ(result.exit_status, 0);
  if (ToolRunsUnderLoader()) {
    EXPECT_EQ(result.output, Announcement(kLongPathToBrief) + kDone);
    EXPECT_EQ(folder_.Get("brief.txt"), kLetterText);
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf", "brief.txt"}));
  } else {
    EXPECT_EQ(result.output, NotFound(kLongPathToBrief));
    EXPECT_EQ(folder_.Names(), (std::set<std::string>{"brief.rtf"}));
  }
}

}  // namespace
