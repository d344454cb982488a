// Replacing a file over POSIX: normally a temporary file beside the target, renamed over
// it; in place, from a spool, where a rename would change what the target is.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr char kTemporarySuffix[] = ".rtflines-XXXXXX.tmp";
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kRandomFromEnd = 10;  // where the six random letters stand

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

const char* BaseOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// Follows symbolic links by hand, so that a link that points nowhere yet still names
// the file to be written.
bool FollowLinks(const std::string& name, std::string& resolved, ErrorCode& error) {
  resolved = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
    ssize_t n = readlink(resolved.c_str(), &target[0], target.size());
    if (n < 0) {
      error = errno;
      return false;
    }
    target.resize(static_cast<std::size_t>(n));
    if (!target.empty() && target[0] != '/' && resolved.find('/') != std::string::npos) {
      target = FolderOf(resolved) + "/" + target;
    }
    resolved = target;
  }
  error = ELOOP;
  return false;
}

// ".BASE.rtflines-XXXXXX.tmp", or where that would pass the limit of a name, the short
// ".rtflines-XXXXXX.tmp": the temporary name must never fail a save that the target's own
// name allows.
std::string TemporaryNameFor(const char* base) {
  std::string name = std::string(".") + base + kTemporarySuffix;
  if (name.size() > NAME_MAX) name = kTemporarySuffix;
  return name;
}

// Six letters from the system's random source, so that no other process can guess the
// name before it exists.
bool FillRandom(std::string& name) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLength];
  if (getentropy(bytes, sizeof bytes) != 0) return false;
  char* letters = &name[name.size() - kRandomFromEnd];
  for (std::size_t i = 0; i < kRandomLength; ++i) {
    letters[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  }
  return true;
}

// Relative to the folder, so that only the folder's path and one name are ever handed to
// the system: PATH_MAX binds the target's own path, never the longer temporary one.
int CreateExclusive(int folder, std::string& name, ErrorCode& error) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    if (!FillRandom(name)) {
      error = errno;
      return -1;
    }
    int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd != -1) return fd;
    if (errno != EEXIST) break;
  }
  error = errno;
  return -1;
}

// An unnamed file in the system's temporary folder, for a target whose folder takes no new
// file. The tool reads no environment, so the folder is the system's fixed one.
int OpenSystemSpool(ErrorCode& error) {
#if defined(O_TMPFILE)
  int fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd != -1) return fd;
#endif
  char name[] = P_tmpdir "/.rtflines-XXXXXX.tmp";
  int named = mkstemps(name, 4);
  if (named == -1) {
    error = errno;
    return -1;
  }
  unlink(name);
  fcntl(named, F_SETFD, FD_CLOEXEC);
  return named;
}

// A rename would give the target a new inode: it would leave its other hard links with
// the old text, drop an access list beyond its permission bits, and give it the owner and
// group of the one who runs the tool unless those can be set on the new file.
bool RenameWouldChange(int temporary, int target_file, const struct stat& target) {
  if (target.st_nlink > 1) return true;
#if defined(__linux__)
  if (fgetxattr(target_file, "system.posix_acl_access", nullptr, 0) >= 0) return true;
#else
  (void)target_file;
#endif
  struct stat made;
  if (fstat(temporary, &made) != 0) return true;
  if (made.st_uid == target.st_uid && made.st_gid == target.st_gid) return false;
  return fchown(temporary, target.st_uid, target.st_gid) != 0;
}

bool Fail(Replacement& replacement, ErrorCode& error, ErrorCode code) {
  error = code;
  AbandonReplacement(replacement);
  return false;
}

}  // namespace

bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error) {
  // Every string is made before the first descriptor is: once one is open, nothing here
  // asks for memory, so that a request that fails cannot leave one behind.
  if (!FollowLinks(target, replacement.final_name, error)) return false;
  const char* base = BaseOf(replacement.final_name);
  std::string temporary = TemporaryNameFor(base);
  std::string folder_name = FolderOf(replacement.final_name);
  replacement.way = ReplacementWay::kRename;

#if defined(O_PATH)
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no read right
#else
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  int folder = open(folder_name.c_str(), kFolderFlags);
  if (folder == -1) {
    error = errno;
    return false;
  }
  replacement.folder = folder;

  struct stat st;
  bool exists = fstatat(folder, base, &st, 0) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return Fail(replacement, error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // The replaced file must be one this user could have written in place; held open,
    // it is the file written should the save be made in place.
    int file = openat(folder, base, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file == -1) return Fail(replacement, error, errno);
    replacement.target = file;
    replacement.final_mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode_t mask = umask(0);
    umask(mask);
    replacement.final_mode = 0666 & ~mask;
  } else {
    return Fail(replacement, error, errno);
  }

  int file = CreateExclusive(folder, temporary, error);
  if (file == -1) {
    // A folder that takes no new file (no write right, a folder of someone else's with
    // the sticky bit) still lets an existing writable file be written in place.
    if (!exists || (error != EACCES && error != EPERM)) return Fail(replacement, error, error);
    file = OpenSystemSpool(error);
    if (file == -1) return Fail(replacement, error, error);
    replacement.file = file;
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  // Handed over without a memory request, so that from here on AbandonReplacement always
  // finds what it has to remove.
  replacement.temporary_name = std::move(temporary);
  replacement.file = file;

  if (exists && RenameWouldChange(file, static_cast<int>(replacement.target), st)) {
    // The spool beside the target: on the target's own disk, and gone should the run end
    // here.
    unlinkat(folder, replacement.temporary_name.c_str(), 0);
    replacement.temporary_name.clear();
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  if (fchmod(file, static_cast<mode_t>(replacement.final_mode)) != 0) {
    return Fail(replacement, error, errno);
  }
  if (replacement.target != kNoFile) {
    close(static_cast<int>(replacement.target));
    replacement.target = kNoFile;
  }
  return true;
}

bool CloseReplacement(Replacement& replacement, ErrorCode& error) {
  FileHandle file = replacement.file;
  replacement.file = kNoFile;
  return Close(file, error);
}

bool CommitReplacement(Replacement& replacement, ErrorCode& error) {
  int folder = static_cast<int>(replacement.folder);
  if (renameat(folder, replacement.temporary_name.c_str(), folder,
               BaseOf(replacement.final_name)) != 0) {
    error = errno;
    return false;
  }
  replacement.temporary_name.clear();
  return true;
}

bool OpenReplacedFile(Replacement& replacement, ErrorCode& error) {
  if (lseek(static_cast<int>(replacement.file), 0, SEEK_SET) != 0) {
    error = errno;
    return false;
  }
  return true;
}

bool FinishReplacedFile(Replacement& replacement, ErrorCode& error) {
  int target = static_cast<int>(replacement.target);
  replacement.target = kNoFile;
  off_t length = lseek(target, 0, SEEK_CUR);
  bool cut = length != -1 && ftruncate(target, length) == 0;
  if (!cut) error = errno;
  ErrorCode close_error = 0;
  bool closed = Close(target, close_error);
  if (cut && !closed) error = close_error;
  return cut && closed;
}

void AbandonReplacement(Replacement& replacement) noexcept {
  if (replacement.file != kNoFile) {
    close(static_cast<int>(replacement.file));
    replacement.file = kNoFile;
  }
  if (!replacement.temporary_name.empty()) {
    unlinkat(static_cast<int>(replacement.folder), replacement.temporary_name.c_str(), 0);
    replacement.temporary_name.clear();
  }
  if (replacement.target != kNoFile) {
    close(static_cast<int>(replacement.target));
    replacement.target = kNoFile;
  }
  if (replacement.folder != kNoFile) {
    close(static_cast<int>(replacement.folder));
    replacement.folder = kNoFile;
  }
}

}  // namespace platform
