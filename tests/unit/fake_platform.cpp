#include "fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "failing_memory.h"
#include "platform/temporary_name.h"

// Every function keeps its own bookkeeping out of the memory requests that the tests
// count and fail: those are the tool's, the fake's are not.

namespace fake {
namespace {

struct OpenFile {
  std::string name;
  std::size_t position = 0;
  bool writes = false;
  bool spool = false;  // a file of no name, in g_spools
  bool temporary = false;  // a replacement's temporary file
};

// What a replacement holds, beside the platform's own fields, which the fake leaves alone.
struct Names {
  std::string temporary;  // the temporary file while it has a name
  std::string target;
};

// What StateOf tells of a file besides its size.
struct FileMeta {
  std::uint64_t index = 0;
  std::uint64_t changed = 0;
};

Machine g_machine;
std::map<platform::FileHandle, OpenFile> g_open_files;
std::map<std::string, FileMeta> g_file_meta;
std::uint64_t g_next_index = 1;
std::string g_written_input;  // the file that Faults::written went into
std::map<std::string, std::string> g_spools;
std::map<const platform::Replacement*, Names> g_replacements;
platform::FileHandle g_next_handle = 3;
int g_temporary_count = 0;
int g_stdout_calls = 0;
platform::NativeCommandLine g_command_line;

void Advance(Stage stage) { g_machine.stage = std::max(g_machine.stage, stage); }

FileMeta& MetaOf(const std::string& name) {
  FileMeta& meta = g_file_meta[name];
  if (meta.index == 0) meta.index = g_next_index++;
  return meta;
}

// Another program writes the input, once, at the moment the faults name.
void WriteFromOutside(const std::string& name, Moment now) {
  Faults& faults = g_machine.faults;
  if (!faults.written || faults.written_at != now) return;
  g_machine.files[name] = *faults.written;
  faults.written.reset();
  g_written_input = name;
  FileMeta& meta = MetaOf(name);
  if (!faults.written_within_clock_step) ++meta.changed;
  if (faults.handle_on_another_file) meta.index = g_next_index++;
}

platform::FileHandle Open(const std::string& name, bool writes, bool spool = false) {
  platform::FileHandle handle = g_next_handle++;
  g_open_files[handle] = OpenFile{name, 0, writes, spool};
  ++g_machine.open_files;
  return handle;
}

std::string& BytesOf(const OpenFile& file) {
  return file.spool ? g_spools[file.name] : g_machine.files[file.name];
}

// A spool has no name: it is gone with its handle.
bool CloseHandle(platform::FileHandle handle) {
  auto open = g_open_files.find(handle);
  if (open == g_open_files.end()) return false;
  if (open->second.spool) {
    g_spools.erase(open->second.name);
    --g_machine.spools;
  }
  g_open_files.erase(open);
  --g_machine.open_files;
  return true;
}

// The systems' rule for the name, a count in place of the random letters.
std::string TemporaryNameFor(const std::string& target) {
  std::string::size_type slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = platform::TemporaryNameFor(folder, target.substr(folder.size()), 255);
  char number[16];
  std::snprintf(number, sizeof number, "%06d", ++g_temporary_count % 1000000);
  name.replace(name.size() - platform::kRandomFromEnd, platform::kRandomLetters, number);
  return name;
}

}  // namespace

Machine& TheMachine() { return g_machine; }

void Reset() {
  failing_memory::Exempt exempt;
  g_machine = Machine();
  g_open_files.clear();
  g_file_meta.clear();
  g_written_input.clear();
  g_spools.clear();
  g_replacements.clear();
  g_stdout_calls = 0;
  g_command_line = platform::NativeCommandLine();
}

}  // namespace fake

namespace platform {

using fake::g_machine;

void Startup(int argc, char** argv) {
  failing_memory::Exempt exempt;
  // What the Windows platform's start-up does, by way of the tests' own malloc: the C++
  // runtime's store for the exception objects that malloc cannot hold is used once,
  // while memory is there, so that its lock exists before a test runs out of memory.
  // Where the runtime's malloc is not wrapped (a shared C++ library), nothing is refused.
  static const bool store_ready = [] {
    failing_memory::RefuseFirst refuse;
    try {
      throw 0;
    } catch (int) {
    }
    return true;
  }();
  (void)store_ready;
  fake::g_command_line = NativeCommandLine();
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') fake::g_command_line.items.emplace_back(argv[i]);
  }
}

const NativeCommandLine& CommandLine() { return fake::g_command_line; }

bool IsExistingNonDirectory(const std::string& name) {
  failing_memory::Exempt exempt;
  return g_machine.files.count(name) != 0;
}

// The fake's names are UTF-8 and its code page a small Windows-1252: it spells "\xC3\xBC"
// (u with diaeresis) as "\xFC" and shows "\xC5\x81" (L with stroke), which it lacks, as
// '?'; every other byte stands for itself.
std::string EchoName(const std::string& name) {
  std::string shown;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 2, "\xC3\xBC") == 0 || name.compare(i, 2, "\xC5\x81") == 0) {
      shown += name[i + 1] == '\xBC' ? '\xFC' : '?';
      ++i;
    } else {
      shown += name[i];
    }
  }
  return shown;
}

// A console hands over a name; redirected input is text in the code page.
std::string NameFromTypedLine(std::string line) {
  if (g_machine.faults.stdin_kind == StreamKind::kCharDevice) return line;
  std::string name;
  for (char c : line) name += c == '\xFC' ? std::string("\xC3\xBC") : std::string(1, c);
  return name;
}

std::string_view NameQuotes() { return g_machine.name_quotes; }

bool OpenForReading(const std::string& name, FileHandle& file, ErrorCode& error) {
  failing_memory::Exempt exempt;
  const fake::Faults& faults = g_machine.faults;
  if (faults.open || g_machine.files.count(name) == 0) {
    error = faults.open.value_or(ENOENT);
    return false;
  }
  file = fake::Open(name, false);
  fake::Advance(fake::Stage::kLoad);
  return true;
}

bool StateOf(FileHandle file, FileState& state, ErrorCode& error) {
  failing_memory::Exempt exempt;
  const fake::Faults& faults = g_machine.faults;
  if (faults.state) {
    error = *faults.state;
    return false;
  }
  const std::string& name = fake::g_open_files.at(file).name;
  const fake::FileMeta& meta = fake::MetaOf(name);
  state.volume = 7;
  state.index = meta.index;
  state.size = faults.reported_size.value_or(g_machine.files[name].size());
  state.changed = meta.changed;
  fake::WriteFromOutside(name, fake::Moment::kOnceOpened);
  return true;
}

bool Read(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got,
          ErrorCode& error) {
  failing_memory::Exempt exempt;
  const fake::Faults& faults = g_machine.faults;
  fake::OpenFile& open = fake::g_open_files.at(file);
  if (faults.read && open.position >= faults.read_fails_at) {
    error = *faults.read;
    return false;
  }
  const std::string& bytes = fake::BytesOf(open);
  std::size_t left = bytes.size() - std::min(open.position, bytes.size());
  if (open.spool) {
    got = std::min(capacity, left);
    std::memcpy(buffer, bytes.data() + open.position, got);
    open.position += got;
    return true;
  }
  if (faults.read) left = std::min(left, faults.read_fails_at - open.position);
  got = std::min({capacity, faults.read_limit, left});
  std::memcpy(buffer, bytes.data() + open.position, got);
  open.position += got;
  ++g_machine.file_reads;
  if (open.name == fake::g_written_input) ++g_machine.reads_after_written;
  if (got == 0) fake::Advance(fake::Stage::kConvert);
  if (got > 0) fake::WriteFromOutside(open.name, fake::Moment::kAfterFirstRead);
  return true;
}

bool Seek(FileHandle file, std::uint64_t offset, ErrorCode&) {
  failing_memory::Exempt exempt;
  fake::OpenFile& open = fake::g_open_files.at(file);
  fake::WriteFromOutside(open.name, fake::Moment::kAtReadAgain);
  open.position = static_cast<std::size_t>(offset);
  return true;
}

bool Write(FileHandle file, const char* data, std::size_t size, std::size_t& written,
           ErrorCode& error) {
  failing_memory::Exempt exempt;
  const fake::Faults& faults = g_machine.faults;
  fake::OpenFile& open = fake::g_open_files.at(file);
  if (!open.writes) {
    error = EBADF;
    return false;
  }
  std::string& bytes = fake::BytesOf(open);
  const bool into_target = !open.spool && fake::g_machine.in_place.count(open.name) != 0;
  const std::size_t capacity = into_target ? faults.copy_capacity : faults.write_capacity;
  std::size_t room = capacity - std::min(capacity, open.position);
  if (room == 0 && faults.write) {
    error = *faults.write;
    return false;
  }
  written = std::min({size, faults.write_limit, room});
  if (!open.spool) ++g_machine.file_writes;
  if (bytes.size() < open.position + written) bytes.resize(open.position + written);
  bytes.replace(open.position, written, data, written);
  open.position += written;
  return true;
}

bool Close(FileHandle file, ErrorCode& error) {
  failing_memory::Exempt exempt;
  auto open = fake::g_open_files.find(file);
  const bool temporary = open != fake::g_open_files.end() && open->second.temporary;
  if (!fake::CloseHandle(file)) {
    error = EBADF;
    return false;
  }
  if (temporary && g_machine.faults.close) {
    error = *g_machine.faults.close;
    return false;
  }
  return true;
}

bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error) {
  failing_memory::Exempt exempt;
  if (g_machine.faults.begin || g_machine.folders.count(target) != 0) {
    error = g_machine.faults.begin.value_or(EISDIR);
    return false;
  }
  fake::Names& names = fake::g_replacements[&replacement];
  names.target = target;
  if (g_machine.in_place.count(target) != 0 && g_machine.files.count(target) != 0) {
    replacement.way = ReplacementWay::kInPlace;
    std::string spool = fake::TemporaryNameFor(target);
    fake::g_spools[spool];
    ++g_machine.spools;
    replacement.file = fake::Open(spool, true, true);
  } else {
    replacement.way = ReplacementWay::kRename;
    names.temporary = fake::TemporaryNameFor(target);
    g_machine.files[names.temporary];
    replacement.file = fake::Open(names.temporary, true);
    fake::g_open_files.at(replacement.file).temporary = true;
  }
  fake::Advance(fake::Stage::kSave);
  return true;
}

bool CommitReplacement(Replacement& replacement, ErrorCode& error) {
  failing_memory::Exempt exempt;
  if (g_machine.faults.commit) {
    error = *g_machine.faults.commit;
    return false;
  }
  fake::Names& names = fake::g_replacements.at(&replacement);
  if (g_machine.faults.rename_refused) {
    // As the Windows save meets a handle that reads attributes only: the temporary file
    // becomes the spool, the target is opened to be written in place.
    if (g_machine.faults.open_target) {
      error = *g_machine.faults.open_target;
      return false;
    }
    fake::g_spools[names.temporary] = std::move(g_machine.files[names.temporary]);
    ++g_machine.spools;
    g_machine.files.erase(names.temporary);
    replacement.file = fake::Open(names.temporary, true, true);
    names.temporary.clear();
    g_machine.in_place.insert(names.target);
    replacement.target = fake::Open(names.target, true);
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  auto temporary = g_machine.files.find(names.temporary);
  g_machine.files[names.target] = std::move(temporary->second);
  g_machine.files.erase(names.temporary);
  names.temporary.clear();
  fake::Advance(fake::Stage::kSaved);
  return true;
}

bool OpenReplacedFile(Replacement& replacement, ErrorCode& error) {
  failing_memory::Exempt exempt;
  if (replacement.target == kNoFile) {
    if (g_machine.faults.open_target) {
      error = *g_machine.faults.open_target;
      return false;
    }
    replacement.target = fake::Open(fake::g_replacements.at(&replacement).target, true);
  }
  fake::g_open_files.at(replacement.file).position = 0;
  return true;
}

bool FinishReplacedFile(Replacement& replacement, ErrorCode& error) {
  failing_memory::Exempt exempt;
  FileHandle target = replacement.target;
  replacement.target = kNoFile;
  const fake::OpenFile& open = fake::g_open_files.at(target);
  if (!g_machine.faults.cut) fake::BytesOf(open).resize(open.position);
  fake::CloseHandle(target);
  if (g_machine.faults.cut) {
    error = *g_machine.faults.cut;
    return false;
  }
  fake::Advance(fake::Stage::kSaved);
  return true;
}

void AbandonReplacement(Replacement& replacement) noexcept {
  failing_memory::Exempt exempt;
  if (replacement.file != kNoFile) fake::CloseHandle(replacement.file);
  replacement.file = kNoFile;
  if (replacement.target != kNoFile) fake::CloseHandle(replacement.target);
  replacement.target = kNoFile;
  auto names = fake::g_replacements.find(&replacement);
  if (names != fake::g_replacements.end()) {
    if (!names->second.temporary.empty()) g_machine.files.erase(names->second.temporary);
    fake::g_replacements.erase(names);
  }
}

StreamKind KindOf(StdStream stream) {
  return stream == StdStream::kInput ? g_machine.faults.stdin_kind : g_machine.faults.stdout_kind;
}

bool WriteStd(const char* data, std::size_t size, std::size_t& written, ErrorCode& error) {
  failing_memory::Exempt exempt;
  const fake::Faults& faults = g_machine.faults;
  int call = ++fake::g_stdout_calls;
  if (faults.stdout_error && call >= faults.stdout_failing_from && call <= faults.stdout_failing_to) {
    error = *faults.stdout_error;
    return false;
  }
  g_machine.standard_output.append(data, size);
  written = size;
  return true;
}

bool ReadStd(char* buffer, std::size_t capacity, std::size_t& got, ErrorCode& error) {
  failing_memory::Exempt exempt;
  if (g_machine.faults.stdin_error) {
    error = *g_machine.faults.stdin_error;
    return false;
  }
  got = std::min(capacity, g_machine.standard_input.size() - g_machine.input_read);
  std::memcpy(buffer, g_machine.standard_input.data() + g_machine.input_read, got);
  g_machine.input_read += got;
  return true;
}

void SleepMilliseconds(unsigned milliseconds) {
  g_machine.slept_milliseconds += milliseconds;
  g_machine.output_at_sleep = g_machine.standard_output.size();
}

const char* ExecutablePath() { return "/usr/local/bin/rtflines"; }

// With the image at 0 the report shows the low half of the raw address, so that an
// address that was never recorded shows as 00000000.
std::uintptr_t ImageBase() { return 0; }

const void* NearestAddressInImage(const void* return_address) { return return_address; }

// The end is the test's own doing: its exception object is none of the tool's requests.
void ExitProcess(int status) {
  failing_memory::Exempt exempt;
  throw fake::ProcessEnded{status};
}

}  // namespace platform
