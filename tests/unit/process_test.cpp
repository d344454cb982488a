// The process from its entry to its end over the fake platform: every failure that the
// converter and the run driver know, forced at the platform interface, and what each
// leaves behind: standard output byte for byte, the exit status, the files, the handles.
#include "driver/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "convert/passes.h"
#include "failing_memory.h"
#include "fake_platform.h"
#include "runtime/errors.h"
#include "runtime/file_io.h"
#include "runtime/io_error.h"

#include "letter.h"

namespace {

using letter::kHeader;
using letter::kTrailer;
const std::string& kLetter = letter::kInput;
const std::string& kLetterText = letter::kText;

std::string Lines(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes += "\\z\r\n";
  return bytes;
}

const std::string kAskForName = "Dateinamen angeben\r\nDatei:";
const std::string kDone = "Fertig\r\n";
std::string Announcement(const std::string& name) { return "Datei " + name + " wird konvertiert\r\n"; }
std::string NotFound(const std::string& name) { return "Datei " + name + " kann nicht gefunden werden\r\n"; }
std::string OpenError(const std::string& name) { return "Datei " + name + " kann nicht ge\xF6" "ffnet werden."; }
std::string CreateError(const std::string& name) { return "Datei " + name + " kann nicht erstellt werden."; }
std::string ListIndexError(const char* index) {
  return std::string("Der Index der Liste \xFC" "berschreitet das Maximum (") + index + ").";
}
const std::string kReadError = "Stream-Read-Fehler.";
const std::string kWriteError = "Stream-Write-Fehler.";
const std::string kOutOfMemory = "Zu wenig Arbeitsspeicher.";

// The process started with these arguments, as many times as a test needs.
class Invocation {
 public:
  explicit Invocation(std::vector<std::string> arguments) : words_(std::move(arguments)) {
    words_.insert(words_.begin(), "rtflines");
    for (std::string& word : words_) argv_.push_back(&word[0]);
    argv_.push_back(nullptr);
  }

  /// Runs the process to its end and gives its exit status. Asks for no memory itself
  /// unless the process fails to end.
  int Run() {
    SetInOutResult(0);  // as in a new process
    try {
      RunProcess(static_cast<int>(words_.size()), argv_.data());
    } catch (const fake::ProcessEnded& end) {
      return end.status;
    } catch (...) {
      failing_memory::Stop();  // so that the test can report it
      ADD_FAILURE() << "an error left the process instead of ending it";
      return -1;
    }
  }

 private:
  std::vector<std::string> words_;
  std::vector<char*> argv_;
};

int RunToTheEnd(std::vector<std::string> arguments) {
  return Invocation(std::move(arguments)).Run();
}

// `output` is `before` and then the failure report of `error_class` with `message`; the
// report's address depends on the build and is checked for its form, and that one was
// recorded at all.
void ExpectReport(const std::string& output, const std::string& before,
                  const std::string& error_class, const std::string& message) {
  const std::string head = before + "Exception " + error_class + " in Modul rtflines bei ";
  ASSERT_EQ(output.substr(0, head.size()), head) << output;
  const std::string address = output.substr(head.size(), 8);
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
  EXPECT_NE(address, "00000000") << "no failure address";
  EXPECT_EQ(output.substr(head.size() + address.size()), ".\n" + message + "\r\n");
}

class Process : public ::testing::Test {
 protected:
  void SetUp() override { fake::Reset(); }
  fake::Machine& machine() { return fake::TheMachine(); }
};

// ---------------------------------------------------------------------------------
// The converter's failures: the report after the announcement, exit 1, every file as it
// was, no temporary file, no open handle, no pause.

struct ConverterFault {
  const char* case_name;
  std::string input;
  std::function<void(fake::Faults&)> inject;
  std::string error_class;
  std::function<std::string(const std::string& input, const std::string& output)> message;
};

void PrintTo(const ConverterFault& c, std::ostream* out) { *out << c.case_name; }

std::function<std::string(const std::string&, const std::string&)> Fixed(std::string text) {
  return [text](const std::string&, const std::string&) { return text; };
}

// Where the input lies and what the output name holds before the run.
struct Arrangement {
  const char* case_name;
  std::string input_name;
  std::string output_name;
  std::optional<std::string> old_output;
};

void PrintTo(const Arrangement& a, std::ostream* out) { *out << a.case_name; }

const Arrangement kArrangements[] = {
    {"NewOutput", "brief.rtf", "brief.txt", std::nullopt},
    {"OldOutput", "brief.rtf", "brief.txt", "alt\r\n"},
    {"TextInputReplacesItself", "brief.txt", "brief.txt", std::nullopt}};

class ConverterFaults
    : public Process,
      public ::testing::WithParamInterface<std::tuple<ConverterFault, Arrangement>> {};

std::string ConverterFaultName(
    const ::testing::TestParamInfo<std::tuple<ConverterFault, Arrangement>>& info) {
  return std::string(std::get<0>(info.param).case_name) + "_" + std::get<1>(info.param).case_name;
}

TEST_P(ConverterFaults, LeaveEveryFileAsItWas) {
  const auto& [fault, arrangement] = GetParam();
  machine().files[arrangement.input_name] = fault.input;
  if (arrangement.old_output) machine().files[arrangement.output_name] = *arrangement.old_output;
  fault.inject(machine().faults);
  std::map<std::string, std::string> files = machine().files;
  if (machine().faults.written) files[arrangement.input_name] = *machine().faults.written;

  EXPECT_EQ(RunToTheEnd({arrangement.input_name}), 1);
  ExpectReport(machine().standard_output, Announcement(arrangement.input_name),
               fault.error_class, fault.message(arrangement.input_name, arrangement.output_name));
  EXPECT_EQ(machine().files, files) << "output name as it was, input untouched, no temporary file";
  EXPECT_EQ(machine().open_files, 0);
  EXPECT_EQ(machine().slept_milliseconds, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConverterFaults,
    ::testing::Combine(
        ::testing::Values(
            ConverterFault{"OpenRefused", kLetter, [](fake::Faults& f) { f.open = EACCES; },
                           "EFOpenError",
                           [](const std::string& input, const std::string&) { return OpenError(input); }},
            ConverterFault{"StateFails", kLetter, [](fake::Faults& f) { f.state = EIO; },
                           "EReadError", Fixed(kReadError)},
            ConverterFault{"ReadFails", kLetter, [](fake::Faults& f) { f.read = EIO; },
                           "EReadError", Fixed(kReadError)},
            ConverterFault{"ReadFailsAfterShortReads", kLetter,
                           [](fake::Faults& f) {
                             f.read_limit = 5;
                             f.read = EIO;
                             f.read_fails_at = 40;
                           },
                           "EReadError", Fixed(kReadError)},
            ConverterFault{"NoLines", "", [](fake::Faults&) {}, "EStringListError",
                           Fixed(ListIndexError("0"))},
            ConverterFault{"SevenLines", Lines(7), [](fake::Faults&) {}, "EStringListError",
                           Fixed(ListIndexError("0"))},
            ConverterFault{"EightLines", Lines(8), [](fake::Faults&) {}, "EStringListError",
                           Fixed(ListIndexError("-1"))},
            ConverterFault{"NineLines", Lines(9), [](fake::Faults&) {}, "EStringListError",
                           Fixed(ListIndexError("-1"))},
            ConverterFault{"BodyBeginsWithAContinuation", kHeader + "\r\nText\r\n\\z\r\n" + kTrailer,
                           [](fake::Faults&) {}, "EStringListError", Fixed(ListIndexError("-1"))},
            ConverterFault{"CreateRefused", kLetter, [](fake::Faults& f) { f.begin = EACCES; },
                           "EFCreateError",
                           [](const std::string&, const std::string& output) { return CreateError(output); }},
            ConverterFault{"WriteFails", kLetter,
                           [](fake::Faults& f) {
                             f.write_capacity = 0;
                             f.write = ENOSPC;
                           },
                           "EWriteError", Fixed(kWriteError)},
            ConverterFault{"WritesShortThenFails", kLetter,
                           [](fake::Faults& f) {
                             f.write_limit = 10;
                             f.write_capacity = 30;
                             f.write = ENOSPC;
                           },
                           "EWriteError", Fixed(kWriteError)},
            ConverterFault{"WritesShortThenNothing", kLetter,
                           [](fake::Faults& f) {
                             f.write_limit = 10;
                             f.write_capacity = 30;
                           },
                           "EWriteError", Fixed(kWriteError)},
            ConverterFault{"CloseFails", kLetter, [](fake::Faults& f) { f.close = EIO; },
                           "EWriteError", Fixed(kWriteError)},
            ConverterFault{"RenameFails", kLetter, [](fake::Faults& f) { f.commit = EXDEV; },
                           "EFCreateError",
                           [](const std::string&, const std::string& output) { return CreateError(output); }}),
        ::testing::ValuesIn(kArrangements)),
    ConverterFaultName);

// Another program writes the input while it is read: whatever the tool read, the run
// ends with the failed read, so that no output is taken for the conversion of a file
// that never was as it was read. An append is one of these writes: the state of the file
// does not tell it from a rewrite that ends longer, and a file still being written has not
// reached its end. Each field of the file's state is seen on its own: the change time (a
// rewrite of the same size), the size (a cut within the clock's step), the identity.

const std::string kLetterRewritten = [] {
  std::string bytes = kLetter;
  for (char& c : bytes) c = c == 'e' ? 'a' : c;
  return bytes;
}();

// A body line longer than the input buffer: it may be the trailer while it is read, and
// is read again from its start once it proves to be a body line.
const std::string kLongLine = kHeader + "\\a eins\r\n\\b " +
                              std::string(kStreamSizes.input + 100, 'x') + "\r\n\\c drei\r\n" + kTrailer;

std::function<void(fake::Faults&)> Written(std::string bytes, fake::Moment at,
                                           std::function<void(fake::Faults&)> also = {}) {
  return [bytes, at, also](fake::Faults& f) {
    f.read_limit = 64;  // the first read gives the first piece only
    f.written = bytes;
    f.written_at = at;
    if (also) also(f);
  };
}

ConverterFault ChangedWhileRead(const char* name, std::string input,
                                std::function<void(fake::Faults&)> inject) {
  return ConverterFault{name, std::move(input), std::move(inject), "EReadError", Fixed(kReadError)};
}

INSTANTIATE_TEST_SUITE_P(
    ChangedWhileRead, ConverterFaults,
    ::testing::Combine(
        ::testing::Values(
            ChangedWhileRead("CutAfterTheFirstPiece", kLetter,
                             Written("", fake::Moment::kAfterFirstRead)),
            ChangedWhileRead("RewrittenAfterTheFirstPiece", kLetter,
                             Written(kHeader + "\\n neu\r\n" + kTrailer, fake::Moment::kAfterFirstRead)),
            ChangedWhileRead("RewrittenAtTheSameSize", kLetter,
                             Written(kLetterRewritten, fake::Moment::kAfterFirstRead)),
            ChangedWhileRead("GrownByAppending", kLetter,
                             Written(kLetter + "\\c mehr\r\n", fake::Moment::kAfterFirstRead)),
            ChangedWhileRead("CutWithinTheClockStep", kLetter,
                             Written(kLetter.substr(0, 100), fake::Moment::kAfterFirstRead,
                                     [](fake::Faults& f) { f.written_within_clock_step = true; })),
            ChangedWhileRead("HandleOnAnotherFile", kLetter,
                             Written(kLetter, fake::Moment::kAfterFirstRead,
                                     [](fake::Faults& f) {
                                       f.written_within_clock_step = true;
                                       f.handle_on_another_file = true;
                                     })),
            ChangedWhileRead("SmallWhenOpenedThenAppended", "{",
                             Written("{" + kLetter.substr(1), fake::Moment::kOnceOpened)),
            ChangedWhileRead("GrownOnceOpened", kLetter,
                             Written(kLetter + "\\c mehr\r\n", fake::Moment::kOnceOpened)),
            ChangedWhileRead("ShrunkBelowTheLayoutOnceOpened", kLetter,
                             Written(Lines(3), fake::Moment::kOnceOpened)),
            ChangedWhileRead("RewrittenAtTheReadAgain", kLongLine,
                             Written(std::string(kLongLine.size(), 'y'), fake::Moment::kAtReadAgain)),
            ChangedWhileRead("CutAtTheReadAgain", kLongLine,
                             Written(kLongLine.substr(0, 200), fake::Moment::kAtReadAgain))),
        ::testing::ValuesIn(kArrangements)),
    ConverterFaultName);

// A file rewritten before a line is read again is not read on: the line's place in it
// says nothing of the new bytes.
TEST_F(Process, AFileRewrittenBeforeTheReadAgainIsReadNoFurther) {
  machine().files["brief.rtf"] = kLongLine;
  machine().faults.written = std::string(kLongLine.size(), 'y');
  machine().faults.written_at = fake::Moment::kAtReadAgain;
  EXPECT_EQ(RunToTheEnd({"brief.rtf"}), 1);
  ExpectReport(machine().standard_output, Announcement("brief.rtf"), "EReadError", kReadError);
  EXPECT_EQ(machine().reads_after_written, 0);
}

// The size at the open is a hint only: a file whose size the system reports as nothing
// (as for some virtual and network files) is read and written in pieces of the usual
// size, never a byte at a time.
TEST_F(Process, AFileOfNoReportedSizeIsReadInLargePieces) {
  std::string body;
  while (body.size() < 345000) body += "\\a Zeile\r\n";  // two fit the tiny build's buffer
  machine().files["brief.rtf"] = kHeader + body + kTrailer;
  machine().faults.reported_size = 0;
  EXPECT_EQ(RunToTheEnd({"brief.rtf"}), 0);
  EXPECT_TRUE(machine().files["brief.txt"] == body);
  // A buffer made from the reported size would take a read and a write for each byte.
  const int quarter = static_cast<int>(body.size() / 4);
  EXPECT_LT(machine().file_reads, quarter);
  EXPECT_LT(machine().file_writes, quarter);
}

// ---------------------------------------------------------------------------------
// The save in place, for a file that a rename would change, or whose rename the system
// refuses at the commit while the file can still be written: the conversion is spooled
// and copied over the old file only at the commit. A failure before the copy leaves it as
// it was; a failed copy leaves the bytes written, as the save of the file itself would.

// Longer than the conversion, so that a save that forgets to cut shows its old tail.
const std::string kLongOldOutput = std::string(100, 'x') + "\r\n";

struct InPlaceFault {
  const char* case_name;
  std::function<void(fake::Faults&)> inject;
  const char* error_class;  // none: the run converts
  std::function<std::string(const std::string& output)> message;
  std::function<std::string(const std::string& old_output)> left;  // the output afterwards
};

void PrintTo(const InPlaceFault& c, std::ostream* out) { *out << c.case_name; }

// When the save turns in place: at its beginning, or at the commit.
enum class Turn { kAtTheBeginning, kAtTheCommit };

void PrintTo(Turn t, std::ostream* out) {
  *out << (t == Turn::kAtTheCommit ? "at the commit" : "at the beginning");
}

class InPlaceSave
    : public Process,
      public ::testing::WithParamInterface<std::tuple<InPlaceFault, Arrangement, Turn>> {};

TEST_P(InPlaceSave, TouchesTheOutputOnlyWithTheWholeConversion) {
  const auto& [fault, arrangement, turn] = GetParam();
  const std::string old_output = arrangement.old_output.value_or(kLetter);
  machine().files[arrangement.input_name] = kLetter;
  machine().files[arrangement.output_name] = old_output;
  if (turn == Turn::kAtTheBeginning) {
    machine().in_place.insert(arrangement.output_name);
  } else {
    machine().faults.rename_refused = true;
  }
  fault.inject(machine().faults);
  std::map<std::string, std::string> files = machine().files;
  files[arrangement.output_name] = fault.left(old_output);

  const int status = RunToTheEnd({arrangement.input_name});
  if (fault.error_class == nullptr) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(machine().standard_output, Announcement(arrangement.input_name) + kDone);
  } else {
    EXPECT_EQ(status, 1);
    ExpectReport(machine().standard_output, Announcement(arrangement.input_name),
                 fault.error_class, fault.message(arrangement.output_name));
  }
  EXPECT_EQ(machine().files, files) << "no temporary file, and the output as stated";
  EXPECT_EQ(machine().spools, 0);
  EXPECT_EQ(machine().open_files, 0);
}

std::function<std::string(const std::string&)> Unchanged() {
  return [](const std::string& old_output) { return old_output; };
}
std::function<std::string(const std::string&)> Becomes(std::string text) {
  return [text](const std::string&) { return text; };
}
std::function<std::string(const std::string&)> NoMessage() {
  return [](const std::string&) { return std::string(); };
}
std::function<std::string(const std::string&)> WriteErrorMessage() {
  return [](const std::string&) { return kWriteError; };
}

INSTANTIATE_TEST_SUITE_P(
    Rows, InPlaceSave,
    ::testing::Combine(
        ::testing::Values(
            InPlaceFault{"Converts", [](fake::Faults&) {}, nullptr, NoMessage(), Becomes(kLetterText)},
            InPlaceFault{"ConvertsInShortWrites", [](fake::Faults& f) { f.write_limit = 7; }, nullptr,
                         NoMessage(), Becomes(kLetterText)},
            InPlaceFault{"SpoolRefused", [](fake::Faults& f) { f.begin = EACCES; }, "EFCreateError",
                         CreateError, Unchanged()},
            InPlaceFault{"SpoolWriteFails",
                         [](fake::Faults& f) {
                           f.write_capacity = 30;
                           f.write = ENOSPC;
                         },
                         "EWriteError", WriteErrorMessage(), Unchanged()},
            InPlaceFault{"OutputCannotBeOpenedAtTheCommit", [](fake::Faults& f) { f.open_target = EBUSY; },
                         "EFCreateError", CreateError, Unchanged()},
            InPlaceFault{"CopyFailsAtOnce",
                         [](fake::Faults& f) {
                           f.copy_capacity = 0;
                           f.write = ENOSPC;
                         },
                         "EWriteError", WriteErrorMessage(), Becomes("")},
            InPlaceFault{"CopyFailsAfterShortWrites",
                         [](fake::Faults& f) {
                           f.write_limit = 10;
                           f.copy_capacity = 30;
                           f.write = ENOSPC;
                         },
                         "EWriteError", WriteErrorMessage(), Becomes(kLetterText.substr(0, 30))},
            InPlaceFault{"CopyWritesNothing", [](fake::Faults& f) { f.copy_capacity = 30; },
                         "EWriteError", WriteErrorMessage(), Becomes(kLetterText.substr(0, 30))},
            InPlaceFault{"CutFails", [](fake::Faults& f) { f.cut = EIO; }, "EWriteError",
                         WriteErrorMessage(),
                         [](const std::string& old) { return kLetterText + old.substr(kLetterText.size()); }}),
        ::testing::Values(Arrangement{"OldOutput", "brief.rtf", "brief.txt", kLongOldOutput},
                          Arrangement{"TextInputReplacesItself", "brief.txt", "brief.txt", std::nullopt}),
        ::testing::Values(Turn::kAtTheBeginning, Turn::kAtTheCommit)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).case_name) + "_" + std::get<1>(info.param).case_name +
             (std::get<2>(info.param) == Turn::kAtTheCommit ? "_AtTheCommit" : "");
    });

// The order of a streamed conversion: output written while its input, the same file, is
// still open and read; the input closed before the commit. Nothing of the file changes
// before the commit, and a failure before it leaves the file as it was, on both ways.
class WrittenWhileItsInputIsOpen : public Process, public ::testing::WithParamInterface<bool> {};

TEST_P(WrittenWhileItsInputIsOpen, ChangesTheFileOnlyAtTheCommit) {
  const bool in_place = GetParam();
  for (const bool commits : {true, false}) {
    SCOPED_TRACE(commits ? "committed" : "given up before the commit");
    fake::Reset();
    machine().files["brief.txt"] = kLetter;
    if (in_place) machine().in_place.insert("brief.txt");
    platform::FileHandle input = platform::kNoFile;
    platform::ErrorCode error = 0;
    ASSERT_TRUE(platform::OpenForReading("brief.txt", input, error));
    {
      ReplacementFile output("brief.txt");
      char piece[16];
      for (;;) {
        std::size_t got = 0;
        ASSERT_TRUE(platform::Read(input, piece, sizeof piece, got, error));
        if (got == 0) break;
        output.Write(piece, got);
        EXPECT_EQ(machine().files["brief.txt"], kLetter);
      }
      ASSERT_TRUE(platform::Close(input, error));
      EXPECT_EQ(machine().files["brief.txt"], kLetter);
      if (commits) output.Commit();
    }
    // The content is the input's own bytes: what matters is where they went, and when.
    EXPECT_EQ(machine().files, (std::map<std::string, std::string>{{"brief.txt", kLetter}}));
    EXPECT_EQ(machine().stage, commits ? fake::Stage::kSaved : fake::Stage::kSave);
    EXPECT_EQ(machine().spools, 0);
    EXPECT_EQ(machine().open_files, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, WrittenWhileItsInputIsOpen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InPlace" : "ByRename"; });

// ---------------------------------------------------------------------------------
// A load that comes short of the size, or a size that is not what the file holds: the
// conversion of the bytes the file has. The size is never held against the bytes read.

struct LoadCase {
  const char* case_name;
  std::function<void(fake::Faults&)> inject;
  std::string text;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.case_name; }

class UnevenLoad : public Process, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(UnevenLoad, ConvertsTheBytesTheFileHad) {
  machine().files["brief.rtf"] = kLetter;
  GetParam().inject(machine().faults);
  EXPECT_EQ(RunToTheEnd({"brief.rtf"}), 0);
  EXPECT_EQ(machine().standard_output, Announcement("brief.rtf") + kDone);
  EXPECT_EQ(machine().files["brief.txt"], GetParam().text);
  EXPECT_EQ(machine().files.size(), 2u) << "no temporary file";
  EXPECT_EQ(machine().open_files, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnevenLoad,
    ::testing::Values(
        LoadCase{"ShortReads", [](fake::Faults& f) { f.read_limit = 3; }, kLetterText},
        LoadCase{"SizeSaysMore", [](fake::Faults& f) { f.reported_size = kLetter.size() + 4096; },
                 kLetterText},
        LoadCase{"SizeSaysLess", [](fake::Faults& f) { f.reported_size = 5; }, kLetterText},
        LoadCase{"SizeSaysNothing", [](fake::Faults& f) { f.reported_size = 0; }, kLetterText},
        // The input is read in pieces of a fixed size: no size asks for more memory.
        LoadCase{"SizeBeyondMemory", [](fake::Faults& f) { f.reported_size = std::uint64_t{1} << 62; },
                 kLetterText},
        LoadCase{"SizeBeyondAddressSpace", [](fake::Faults& f) { f.reported_size = UINT64_MAX; },
                 kLetterText},
        LoadCase{"WritesShort", [](fake::Faults& f) { f.write_limit = 7; }, kLetterText}),
    [](const auto& info) { return std::string(info.param.case_name); });

// ---------------------------------------------------------------------------------
// The run driver's failure list: a name that is not there is no failure; a console
// statement that fails ends the run with the report, without the rest of the run. A run
// without arguments pauses before its end, after a report too; a run with one never
// waits.

struct DriverCase {
  const char* case_name;
  std::vector<std::string> arguments;
  std::string typed;
  std::function<void(fake::Faults&)> inject;
  std::string before;             // standard output, up to the report if there is one
  const char* error_class;        // the report's, or none
  std::string message;
  int status;
  bool pauses;
  bool converted;                 // brief.txt holds the conversion afterwards
  std::string input_name = "brief.rtf";
};

void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.case_name; }

class DriverFailures : public Process, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(DriverFailures, EndAsTheRunDriverSays) {
  const DriverCase& c = GetParam();
  machine().files[c.input_name] = kLetter;
  machine().standard_input = c.typed;
  c.inject(machine().faults);
  EXPECT_EQ(RunToTheEnd(c.arguments), c.status);
  if (c.error_class != nullptr) {
    ExpectReport(machine().standard_output, c.before, c.error_class, c.message);
  } else {
    EXPECT_EQ(machine().standard_output, c.before);
  }
  EXPECT_EQ(machine().slept_milliseconds, c.pauses ? kPauseMilliseconds : 0u);
  std::map<std::string, std::string> files = {{c.input_name, kLetter}};
  if (c.converted) files["brief.txt"] = kLetterText;
  EXPECT_EQ(machine().files, files);
  EXPECT_EQ(machine().open_files, 0);
}

const std::string kLongName = std::string(130, 'n') + ".rtf";

INSTANTIATE_TEST_SUITE_P(
    Rows, DriverFailures,
    ::testing::Values(
        DriverCase{"NotFoundIsNoFailure", {"fehlt.rtf"}, "", [](fake::Faults&) {},
                   NotFound("fehlt.rtf"), nullptr, "", 0, false, false},
        DriverCase{"NotFoundAtThePromptThenThePause", {}, "fehlt.rtf\r\n", [](fake::Faults&) {},
                   kAskForName + NotFound("fehlt.rtf"), nullptr, "", 0, true, false},
        DriverCase{"EmptyNameAtThePrompt", {}, "", [](fake::Faults&) {},
                   kAskForName + "Datei  kann nicht gefunden werden\r\n", nullptr, "", 0, true, false},
        DriverCase{"ConvertsAtThePrompt", {}, "brief.rtf\r\n", [](fake::Faults&) {},
                   kAskForName + Announcement("brief.rtf") + kDone, nullptr, "", 0, true, true},
        DriverCase{"StandardOutputCannotBeOpened", {"brief.rtf"}, "",
                   [](fake::Faults& f) { f.stdout_kind = platform::StreamKind::kNone; },
                   "", nullptr, "", 1, false, false},
        DriverCase{"StandardOutputCannotBeOpenedAtThePrompt", {}, "brief.rtf\r\n",
                   [](fake::Faults& f) { f.stdout_kind = platform::StreamKind::kNone; },
                   "", nullptr, "", 1, true, false},
        DriverCase{"FirstPromptRefusedOnce", {}, "brief.rtf\r\n",
                   [](fake::Faults& f) {
                     f.stdout_kind = platform::StreamKind::kCharDevice;
                     f.stdout_error = EIO;
                     f.stdout_failing_to = 1;
                   },
                   "", "EInOutError", "Dateizugriff verweigert.", 1, true, false},
        DriverCase{"DiskFullAtTheAnnouncement", {"brief.rtf"}, "",
                   [](fake::Faults& f) {
                     f.stdout_kind = platform::StreamKind::kCharDevice;
                     f.stdout_error = ENOSPC;
                     f.stdout_failing_to = 1;
                   },
                   "", "EInOutError", "E/A-Fehler 28.", 1, false, false},
        DriverCase{"ReaderGoneAtTheClosingMessage", {"brief.rtf"}, "",
                   [](fake::Faults& f) {
                     f.stdout_kind = platform::StreamKind::kCharDevice;
                     f.stdout_error = EPIPE;
                     f.stdout_failing_from = 2;
                     f.stdout_failing_to = 2;
                   },
                   Announcement("brief.rtf"), "EInOutError", "E/A-Fehler 32.", 1, false, true},
        DriverCase{"ReaderGoneWhenTheBufferFills", {kLongName}, "",
                   [](fake::Faults& f) { f.stdout_error = EPIPE; }, "", nullptr, "", 1, false, false,
                   kLongName},
        DriverCase{"StandardInputCannotBeOpened", {}, "brief.rtf\r\n",
                   [](fake::Faults& f) { f.stdin_kind = platform::StreamKind::kNone; },
                   kAskForName, "EInOutError", "E/A-Fehler 104.", 1, true, false},
        DriverCase{"StandardInputRefused", {}, "brief.rtf\r\n",
                   [](fake::Faults& f) { f.stdin_error = EBADF; },
                   kAskForName, "EInOutError", "E/A-Fehler 9.", 1, true, false},
        DriverCase{"ConversionFailsAfterThePromptThenThePause", {}, "brief.rtf\r\n",
                   [](fake::Faults& f) { f.begin = EACCES; },
                   kAskForName + Announcement("brief.rtf"), "EFCreateError",
                   CreateError("brief.txt"), 1, true, false},
        DriverCase{"ConversionFailsWithAnArgumentWithoutPause", {"brief.rtf"}, "",
                   [](fake::Faults& f) { f.begin = EACCES; },
                   Announcement("brief.rtf"), "EFCreateError", CreateError("brief.txt"), 1, false,
                   false},
        DriverCase{"LastWriteFailsAfterANormalRun", {"brief.rtf"}, "",
                   [](fake::Faults& f) { f.stdout_error = ENOSPC; }, "", nullptr, "", 0, false, true},
        DriverCase{"LastWriteFailsAfterAReport", {"brief.rtf"}, "",
                   [](fake::Faults& f) {
                     f.stdout_error = ENOSPC;
                     f.begin = EACCES;
                   },
                   "", nullptr, "", 1, false, false},
        DriverCase{"LastWriteFailsAfterAReportAtThePrompt", {}, "brief.rtf\r\n",
                   [](fake::Faults& f) {
                     f.stdout_error = ENOSPC;
                     f.begin = EACCES;
                   },
                   "", nullptr, "", 1, true, false}),
    [](const auto& info) { return std::string(info.param.case_name); });

// ---------------------------------------------------------------------------------
// A name is used as it came and shown as the platform spells it (the fake's code page
// lacks the L with stroke, "\xC5\x81", and spells the u with diaeresis as "\xFC"): the
// messages show the spelling, the files are the name's.

const std::string kLodz = "\xC5\x81odz.rtf";  // beside it "?odz.rtf", which is not it
const std::string kBuero = "B\xC3\xBCro.rtf";
const std::string kHalves = "\xF0\x9F\x98\x80\xED\xA0\x80.rtf";  // a surrogate pair, a lone half

struct NameCase {
  const char* case_name;
  std::vector<std::string> arguments;
  std::string typed;
  std::function<void(fake::Faults&)> inject;
  std::string before;
  const char* error_class;
  std::string message;
  std::string converted;  // the output file the run writes; none when empty
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.case_name; }

class Names : public Process, public ::testing::WithParamInterface<NameCase> {};

TEST_P(Names, AreUsedAsTheyCameAndShownAsTheCodePageSpellsThem) {
  const NameCase& c = GetParam();
  std::map<std::string, std::string> files = {{kLodz, kLetter}, {"?odz.rtf", kLetter},
                                              {kBuero, kLetter}, {kHalves, kLetter}};
  machine().files = files;
  machine().standard_input = c.typed;
  c.inject(machine().faults);
  EXPECT_EQ(RunToTheEnd(c.arguments), c.error_class != nullptr ? 1 : 0);
  if (c.error_class != nullptr) {
    ExpectReport(machine().standard_output, c.before, c.error_class, c.message);
  } else {
    EXPECT_EQ(machine().standard_output, c.before);
  }
  if (!c.converted.empty()) files[c.converted] = kLetterText;
  EXPECT_EQ(machine().files, files);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Names,
    ::testing::Values(
        NameCase{"ConvertsTheNamedFileNotItsLookAlike", {kLodz}, "", [](fake::Faults&) {},
                 Announcement("?odz.rtf") + kDone, nullptr, "", "\xC5\x81odz.txt"},
        NameCase{"NotFound", {"\xC5\x81" "odz.txt"}, "", [](fake::Faults&) {},
                 NotFound("?odz.txt"), nullptr, "", ""},
        NameCase{"OpenError", {kLodz}, "", [](fake::Faults& f) { f.open = EACCES; },
                 Announcement("?odz.rtf"), "EFOpenError", OpenError("?odz.rtf"), ""},
        NameCase{"CreateError", {kLodz}, "", [](fake::Faults& f) { f.begin = EACCES; },
                 Announcement("?odz.rtf"), "EFCreateError", CreateError("?odz.txt"), ""},
        NameCase{"TypedIntoARedirectedInputIsCodePageText", {}, "B\xFCro.rtf\r\n",
                 [](fake::Faults&) {}, kAskForName + Announcement("B\xFCro.rtf") + kDone, nullptr,
                 "", "B\xC3\xBCro.txt"},
        NameCase{"TypedAtAConsoleIsAName", {}, kBuero + "\r\n",
                 [](fake::Faults& f) { f.stdin_kind = platform::StreamKind::kCharDevice; },
                 kAskForName + Announcement("B\xFCro.rtf") + kDone, nullptr, "", "B\xC3\xBCro.txt"},
        NameCase{"TypedSurrogatesAtAConsole", {}, kHalves + "\r\n",
                 [](fake::Faults& f) { f.stdin_kind = platform::StreamKind::kCharDevice; },
                 kAskForName + Announcement(kHalves) + kDone, nullptr, "",
                 "\xF0\x9F\x98\x80\xED\xA0\x80.txt"}),
    [](const auto& info) { return std::string(info.param.case_name); });

// A name typed in quotes, as a name copied from a file manager or dropped into the window
// comes: one pair of quotes that wraps it is taken off, where no name holds a quote (the
// Windows quotes) always, where a name can (POSIX, whose terminals also use single quotes)
// unless the name as typed is a file. The messages show the name used. A name given as the
// argument stays as it came.

struct Taken {
  std::string shown;   // the name in the messages
  std::string output;  // the file written; none when the name is not found
};

struct QuotedName {
  const char* case_name;
  std::string typed;  // the line typed, before its CR LF; or the argument
  Taken posix;
  Taken windows;
  std::set<std::string> posix_beside = {};  // files there on POSIX only: quotes in their names
  bool as_argument = false;
};

void PrintTo(const QuotedName& q, std::ostream* out) { *out << q.case_name; }

class QuotedNames : public Process, public ::testing::WithParamInterface<QuotedName> {};

TEST_P(QuotedNames, LoseTheirQuotesWhereTheQuotesAreNoPartOfTheName) {
  const QuotedName& q = GetParam();
  const std::vector<std::string> arguments =
      q.as_argument ? std::vector<std::string>{q.typed} : std::vector<std::string>{};
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "Windows quotes" : "POSIX quotes");
    fake::Reset();
    machine().name_quotes = windows ? "\"" : "\"'";
    std::map<std::string, std::string> files;
    for (const char* name :
         {"brief.rtf", "mit blank.rtf", "Peter's brief.rtf", "B\xC3\xBCro.rtf"}) {
      files[name] = kLetter;
    }
    if (!windows) {
      for (const std::string& name : q.posix_beside) files[name] = kLetter;
    }
    machine().files = files;
    if (!q.as_argument) machine().standard_input = q.typed + "\r\n";
    const Taken& taken = windows ? q.windows : q.posix;

    EXPECT_EQ(RunToTheEnd(arguments), 0);
    const std::string said =
        taken.output.empty() ? NotFound(taken.shown) : Announcement(taken.shown) + kDone;
    EXPECT_EQ(machine().standard_output, (q.as_argument ? "" : kAskForName) + said);
    if (!taken.output.empty()) files[taken.output] = kLetterText;
    EXPECT_EQ(machine().files, files);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QuotedNames,
    ::testing::Values(
        QuotedName{"DoubleQuotes", "\"brief.rtf\"", {"brief.rtf", "brief.txt"},
                   {"brief.rtf", "brief.txt"}},
        QuotedName{"DoubleQuotesAroundBlanks", "\"mit blank.rtf\"",
                   {"mit blank.rtf", "mit blank.txt"}, {"mit blank.rtf", "mit blank.txt"}},
        QuotedName{"SingleQuotesInside", "\"Peter's brief.rtf\"",
                   {"Peter's brief.rtf", "Peter's brief.txt"},
                   {"Peter's brief.rtf", "Peter's brief.txt"}},
        QuotedName{"SingleQuotes", "'brief.rtf'", {"brief.rtf", "brief.txt"}, {"'brief.rtf'", ""}},
        QuotedName{"NoFileInQuotes", "\"fehlt.rtf\"", {"fehlt.rtf", ""}, {"fehlt.rtf", ""}},
        QuotedName{"EmptyQuotes", "\"\"", {"", ""}, {"", ""}},
        QuotedName{"AQuoteAlone", "\"", {"\"", ""}, {"\"", ""}},
        QuotedName{"OnlyAnOpeningQuote", "\"brief.rtf", {"\"brief.rtf", ""}, {"\"brief.rtf", ""}},
        QuotedName{"OnlyAClosingQuote", "brief.rtf\"", {"brief.rtf\"", ""}, {"brief.rtf\"", ""}},
        QuotedName{"QuotesOfTwoKinds", "\"brief.rtf'", {"\"brief.rtf'", ""}, {"\"brief.rtf'", ""}},
        QuotedName{"ABlankAfterTheQuotes", "\"brief.rtf\" ", {"\"brief.rtf\" ", ""},
                   {"\"brief.rtf\" ", ""}},
        // Two names in quotes, or a quote in the name: no one pair wraps it.
        QuotedName{"TheSameQuoteInside", "\"a\"b.rtf\"", {"\"a\"b.rtf\"", ""},
                   {"\"a\"b.rtf\"", ""}, {"a\"b.rtf"}},
        QuotedName{"TwoQuotedNames", "\"brief.rtf\" \"mit blank.rtf\"",
                   {"\"brief.rtf\" \"mit blank.rtf\"", ""},
                   {"\"brief.rtf\" \"mit blank.rtf\"", ""}, {"brief.rtf\" \"mit blank.rtf"}},
        // Where a name can hold quotes, the file of the name as typed is the one meant.
        QuotedName{"QuotedNameThatIsAFile", "\"brief.rtf\"", {"\"brief.rtf\"", "\"brief.txt"},
                   {"brief.rtf", "brief.txt"}, {"\"brief.rtf\""}},
        QuotedName{"SingleQuotedNameThatIsAFile", "'brief.rtf'", {"'brief.rtf'", "'brief.txt"},
                   {"'brief.rtf'", ""}, {"'brief.rtf'"}},
        // Redirected input is code-page text, made a name before its quotes are looked at.
        QuotedName{"CodePageTextInQuotes", "\"B\xFCro.rtf\"", {"B\xFCro.rtf", "B\xC3\xBCro.txt"},
                   {"B\xFCro.rtf", "B\xC3\xBCro.txt"}},
        QuotedName{"ArgumentAsItCame", "\"brief.rtf\"", {"\"brief.rtf\"", ""},
                   {"\"brief.rtf\"", ""}, {}, true}),
    [](const auto& info) { return std::string(info.param.case_name); });

TEST_F(Process, OnAConsoleTheReportStandsThroughThePause) {
  machine().files["brief.rtf"] = kLetter;
  machine().standard_input = "brief.rtf\r\n";
  machine().faults.stdout_kind = platform::StreamKind::kCharDevice;
  machine().faults.begin = EACCES;
  EXPECT_EQ(RunToTheEnd({}), 1);
  ExpectReport(machine().standard_output, kAskForName + Announcement("brief.rtf"),
               "EFCreateError", CreateError("brief.txt"));
  EXPECT_EQ(machine().slept_milliseconds, kPauseMilliseconds);
  EXPECT_EQ(machine().output_at_sleep, machine().standard_output.size())
      << "the report is on the console before the pause";
}

TEST_F(Process, NeverReadsStandardInputWhenStandardOutputFailsFirst) {
  machine().files["brief.rtf"] = kLetter;
  machine().standard_input = "brief.rtf\r\n";
  machine().faults.stdout_kind = platform::StreamKind::kCharDevice;
  machine().faults.stdout_error = EIO;
  EXPECT_EQ(RunToTheEnd({}), 1);
  EXPECT_EQ(machine().input_read, 0u);
  EXPECT_EQ(machine().standard_output, "");
}

// ---------------------------------------------------------------------------------
// Memory that runs out at any request of a run, and stays out: the report needs none, nor
// the pause of a run without arguments.

// Names longer than a string keeps without a memory request of its own, so that every
// string of the run asks for memory.
struct Start {
  const char* case_name;
  std::vector<std::string> arguments;
  std::string typed;
  std::string input_name;
  std::string output_name;
  std::optional<std::string> old_output;
  bool in_place = false;
};

void PrintTo(const Start& s, std::ostream* out) { *out << s.case_name; }

class OutOfMemory : public Process, public ::testing::WithParamInterface<Start> {
 protected:
  void Arrange() {
    fake::Reset();
    machine().files[GetParam().input_name] = kLetter;
    if (GetParam().old_output) machine().files[GetParam().output_name] = *GetParam().old_output;
    if (GetParam().in_place) machine().in_place.insert(GetParam().output_name);
    machine().standard_input = GetParam().typed;
  }
};

TEST_P(OutOfMemory, AtEveryRequestGivesTheReportAndLeavesTheFiles) {
  Invocation process(GetParam().arguments);
  Arrange();
  failing_memory::FailFrom(0);
  int status = process.Run();
  const long requests = failing_memory::Stop();
  ASSERT_EQ(status, 0);
  ASSERT_GT(requests, 0);
  const std::string normal_output = machine().standard_output;

  std::set<fake::Stage> stages;
  for (long n = 1; n <= requests; ++n) {
    SCOPED_TRACE("memory out from request " + std::to_string(n) + " of " + std::to_string(requests));
    Arrange();
    const std::map<std::string, std::string> files = machine().files;
    failing_memory::FailFrom(n);
    status = process.Run();
    failing_memory::Stop();
    stages.insert(machine().stage);

    EXPECT_EQ(status, 1);
    const std::string& output = machine().standard_output;
    std::string::size_type report = output.rfind("Exception ");
    ASSERT_NE(report, std::string::npos) << output;
    EXPECT_EQ(normal_output.substr(0, report), output.substr(0, report)) << "the run up to the failure";
    ExpectReport(output, output.substr(0, report), "EOutOfMemory", kOutOfMemory);
    EXPECT_EQ(machine().files, files);
    EXPECT_EQ(machine().open_files, 0);
    EXPECT_EQ(machine().slept_milliseconds, GetParam().arguments.empty() ? kPauseMilliseconds : 0u);
  }
  // The conversion runs while the input is read, so its requests fail in this stage too.
  EXPECT_EQ(stages.count(fake::Stage::kLoad), 1u) << "a request fails while the input is read";
}

const std::string kLongInput = "Ein Brief mit einem langen Namen.rtf";
const std::string kLongOutput = "Ein Brief mit einem langen Namen.txt";

INSTANTIATE_TEST_SUITE_P(
    Starts, OutOfMemory,
    ::testing::Values(
        Start{"NameGiven", {kLongInput}, "", kLongInput, kLongOutput, std::nullopt},
        Start{"NameTyped", {}, kLongInput + "\r\n", kLongInput, kLongOutput, "alt\r\n"},
        Start{"NameTypedInQuotes", {}, "\"" + kLongInput + "\"\r\n", kLongInput, kLongOutput,
              std::nullopt},
        Start{"TextInputReplacesItself", {kLongOutput}, "", kLongOutput, kLongOutput, std::nullopt},
        Start{"OldOutputInPlace", {kLongInput}, "", kLongInput, kLongOutput, "alt\r\n", true},
        Start{"TextInputInPlace", {kLongOutput}, "", kLongOutput, kLongOutput, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.case_name); });

}  // namespace
