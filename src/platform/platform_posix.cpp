// The platform interface over POSIX (Linux, macOS).
#include "platform/platform.h"
#include "platform/cut_off_posix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <unwind.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <link.h>
#endif

namespace platform {
namespace {

NativeCommandLine g_command_line;
StreamKind g_stdin_kind = StreamKind::kNone;
StreamKind g_stdout_kind = StreamKind::kNone;
char g_executable_path[PATH_MAX + 1];
std::uintptr_t g_image_base = 0;

// The address ranges of the executable's loaded segments, for telling its code from a
// shared library's without any call at failure time.
struct Range {
  std::uintptr_t begin;
  std::uintptr_t end;
};
Range g_image_ranges[16];
int g_image_range_count = 0;
bool g_can_name_open_files = false;

// The signals that end a run from outside and that it can answer.
constexpr int kCutOffSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, which may interrupt any step: lock-free, so that it sees each
// whole, and the name stored last and cleared first.
std::atomic<int> g_cut_off_folder{-1};
std::atomic<const char*> g_cut_off_name{nullptr};
static_assert(std::atomic<int>::is_always_lock_free &&
                  std::atomic<const char*>::is_always_lock_free,
              "read in a signal handler");

sigset_t g_held_mask;
bool g_held = false;

// Only async-signal-safe calls: the temporary file's name goes, then the signal is raised
// again at its default action, so that the run ends as that signal ends a program and its
// parent sees it. The signal is blocked in here and strikes as the handler returns.
extern "C" void OnCutOff(int sig) {
  if (const char* name = g_cut_off_name.load()) unlinkat(g_cut_off_folder.load(), name, 0);
  struct sigaction fall_back = {};
  fall_back.sa_handler = SIG_DFL;
  sigaction(sig, &fall_back, nullptr);
  raise(sig);
}

sigset_t CutOffSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : kCutOffSignals) sigaddset(&signals, sig);
  return signals;
}

// A signal that the run was started to ignore (as nohup does) stays ignored.
void AnswerCutOff() {
  struct sigaction answer = {};
  answer.sa_handler = OnCutOff;
  answer.sa_mask = CutOffSignals();
  for (int sig : kCutOffSignals) {
    struct sigaction before;
    if (sigaction(sig, &answer, &before) == 0 && before.sa_handler == SIG_IGN) {
      sigaction(sig, &before, nullptr);
    }
  }
}

StreamKind KindOfDescriptor(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return StreamKind::kNone;
  return S_ISCHR(st.st_mode) ? StreamKind::kCharDevice : StreamKind::kOther;
}

void RecordExecutablePath(const char* argv0) {
#if defined(__APPLE__)
  uint32_t size = sizeof g_executable_path;
  if (_NSGetExecutablePath(g_executable_path, &size) == 0) return;
#else
  ssize_t n = readlink("/proc/self/exe", g_executable_path, PATH_MAX);
  if (n > 0) {
    g_executable_path[n] = '\0';
    g_can_name_open_files = true;  // /proc is there, and with it /proc/self/fd
    return;
  }
#endif
  if (argv0 != nullptr) {
    std::strncpy(g_executable_path, argv0, PATH_MAX);
    g_executable_path[PATH_MAX] = '\0';
  }
}

void RecordImage() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&RecordImage), &info) != 0) {
    g_image_base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  }
#if !defined(__APPLE__)
  dl_iterate_phdr(
      [](struct dl_phdr_info* object, size_t, void*) -> int {
        if (object->dlpi_addr != g_image_base) return 0;
        for (int i = 0; i < object->dlpi_phnum && g_image_range_count < 16; ++i) {
          const ElfW(Phdr)& segment = object->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          std::uintptr_t begin = object->dlpi_addr + segment.p_vaddr;
          g_image_ranges[g_image_range_count++] = {begin, begin + segment.p_memsz};
        }
        return 1;
      },
      nullptr);
#endif
}

bool IsInImage(std::uintptr_t address) {
  if (g_image_range_count == 0) return true;  // unknown layout: take the address as it is
  for (int i = 0; i < g_image_range_count; ++i) {
    if (address >= g_image_ranges[i].begin && address < g_image_ranges[i].end) return true;
  }
  return false;
}

// Opened on a standard descriptor that was closed at start, so that later opens of the
// tool's own files never land on descriptor 0, 1 or 2.
void ReserveIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int opened = open("/dev/null", O_RDWR);
  if (opened != -1 && opened != fd) close(opened);
}

}  // namespace

void Startup(int argc, char** argv) {
  g_stdin_kind = KindOfDescriptor(0);
  g_stdout_kind = KindOfDescriptor(1);
  for (int fd = 0; fd <= 2; ++fd) ReserveIfClosed(fd);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);  // a write past the file-size limit then fails as on a full disk
  AnswerCutOff();
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') g_command_line.items.emplace_back(argv[i]);
  }
  RecordExecutablePath(argc > 0 ? argv[0] : nullptr);
  RecordImage();
}

const NativeCommandLine& CommandLine() { return g_command_line; }

bool IsExistingNonDirectory(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string EchoName(const std::string& name) { return name; }

std::string NameFromTypedLine(std::string line) { return line; }

std::string_view NameQuotes() { return "\"'"; }

bool OpenForReading(const std::string& name, FileHandle& file, ErrorCode& error) {
  int fd;
  do {
    fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) {
    error = errno;
    return false;
  }
  struct stat st;
  bool known = fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    error = known ? EINVAL : errno;
    close(fd);
    return false;
  }
  file = fd;
  return true;
}

bool StateOf(FileHandle file, FileState& state, ErrorCode& error) {
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0) {
    error = errno;
    return false;
  }
#if defined(__APPLE__)
  const struct timespec& changed = st.st_ctimespec;
#else
  const struct timespec& changed = st.st_ctim;
#endif
  state.volume = static_cast<std::uint64_t>(st.st_dev);
  state.index = static_cast<std::uint64_t>(st.st_ino);
  state.size = static_cast<std::uint64_t>(st.st_size);
  state.changed = static_cast<std::uint64_t>(changed.tv_sec) * 1000000000u +
                  static_cast<std::uint64_t>(changed.tv_nsec);
  return true;
}

bool Read(FileHandle file, char* buffer, std::size_t capacity, std::size_t& got,
          ErrorCode& error) {
  ssize_t n;
  do {
    n = read(static_cast<int>(file), buffer, capacity);
  } while (n == -1 && errno == EINTR);
  if (n < 0) {
    error = errno;
    return false;
  }
  got = static_cast<std::size_t>(n);
  return true;
}

bool Seek(FileHandle file, std::uint64_t offset, ErrorCode& error) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
      lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) == -1) {
    error = offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ? EINVAL : errno;
    return false;
  }
  return true;
}

bool Write(FileHandle file, const char* data, std::size_t size, std::size_t& written,
           ErrorCode& error) {
  ssize_t n;
  do {
    n = write(static_cast<int>(file), data, size);
  } while (n == -1 && errno == EINTR);
  if (n < 0) {
    error = errno;
    return false;
  }
  written = static_cast<std::size_t>(n);
  return true;
}

bool Close(FileHandle file, ErrorCode& error) {
  if (close(static_cast<int>(file)) != 0 && errno != EINTR) {
    error = errno;
    return false;
  }
  return true;
}

StreamKind KindOf(StdStream stream) {
  return stream == StdStream::kInput ? g_stdin_kind : g_stdout_kind;
}

bool WriteStd(const char* data, std::size_t size, std::size_t& written, ErrorCode& error) {
  return Write(1, data, size, written, error);
}

bool ReadStd(char* buffer, std::size_t capacity, std::size_t& got, ErrorCode& error) {
  return Read(0, buffer, capacity, got, error);
}

void SleepMilliseconds(unsigned milliseconds) {
  struct timespec rest = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) == -1 && errno == EINTR) {
  }
}

const char* ExecutablePath() { return g_executable_path; }

std::uintptr_t ImageBase() { return g_image_base; }

const void* NearestAddressInImage(const void* return_address) {
  if (IsInImage(reinterpret_cast<std::uintptr_t>(return_address))) return return_address;
  struct Walk {
    std::uintptr_t start;
    bool started;
    std::uintptr_t found;
  } walk = {reinterpret_cast<std::uintptr_t>(return_address), false, 0};
  _Unwind_Backtrace(
      [](struct _Unwind_Context* context, void* data) -> _Unwind_Reason_Code {
        Walk& w = *static_cast<Walk*>(data);
        std::uintptr_t ip = _Unwind_GetIP(context);
        if (!w.started) {
          w.started = ip == w.start;
        } else if (IsInImage(ip)) {
          w.found = ip;
          return _URC_END_OF_STACK;
        }
        return _URC_NO_REASON;
      },
      &walk);
  return walk.found != 0 ? reinterpret_cast<const void*>(walk.found) : return_address;
}

void ExitProcess(int status) { _exit(status); }

void RemoveOnCutOff(int folder, const char* name) noexcept {
  g_cut_off_folder.store(folder);
  g_cut_off_name.store(name);
}

void ForgetOnCutOff() noexcept { g_cut_off_name.store(nullptr); }

void HoldCutOff() noexcept {
  if (g_held) return;
  sigset_t signals = CutOffSignals();
  g_held = sigprocmask(SIG_BLOCK, &signals, &g_held_mask) == 0;
}

void ReleaseCutOff() noexcept {
  if (!g_held) return;
  g_held = false;
  sigprocmask(SIG_SETMASK, &g_held_mask, nullptr);
}

bool CanNameOpenFiles() noexcept { return g_can_name_open_files; }

}  // namespace platform
