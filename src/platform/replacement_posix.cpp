// Replacing a file over POSIX: a temporary file beside the target, renamed over it; in
// place, from a spool, where a rename would change what the target is. The temporary
// file has no name until the commit where the system allows (O_TMPFILE), so that a run
// that ends however it ends leaves none; a named one is removed by the platform's handler
// of the signals that cut a run off.
#include "platform/platform.h"
#include "platform/cut_off_posix.h"
#include "platform/temporary_name.h"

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

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// Follows symbolic links by hand, so that a link that points nowhere yet still names
// the file to be written, as the plain create through the link would make it.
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

// A descriptor closed as it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd != -1) close(fd);
  }
};

bool Entropy(unsigned char (&bytes)[kRandomLetters], ErrorCode& error) {
  if (getentropy(bytes, sizeof bytes) == 0) return true;
  error = errno;
  return false;
}

// An unnamed file in the system's temporary folder, for a target whose folder takes no new
// file. The tool reads no environment, so the folder is the system's fixed one.
int OpenSystemSpool(ErrorCode& error) {
#if defined(O_TMPFILE)
  int fd = open(P_tmpdir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd != -1) return fd;
#endif
  char name[] = P_tmpdir "/.rtflines-XXXXXX.tmp";
  HoldCutOff();  // no signal between the name made and the name gone
  int named = mkstemps(name, 4);
  if (named != -1) unlink(name);
  ReleaseCutOff();
  if (named == -1) {
    error = errno;
    return -1;
  }
  fcntl(named, F_SETFD, FD_CLOEXEC);
  return named;
}

// The one question: would a rename change what the target is? The renamed file is a new
// inode: it would leave the target's other hard links with the old text, drop an access
// list beyond its permission bits, and give it the owner and group of the one who runs the
// tool unless those can be set on the new file.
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

// The temporary file without a name, beside the target: where the system makes one, and
// /proc/self/fd will give it its name at the commit. Otherwise (an old kernel, a file
// system that refuses it with EOPNOTSUPP, EISDIR or EINVAL, no /proc) -1, and the named
// file of old is made.
int CreateUnnamed(int folder) {
#if defined(O_TMPFILE)
  if (CanNameOpenFiles()) return openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)folder;
#endif
  return -1;
}

// Gives the unnamed temporary file its place: a new output is linked as itself, in one
// step; one that replaces a file is linked under a fresh temporary name and renamed over
// it, and a signal to be answered waits from the link to the rename.
bool CommitUnnamed(SystemReplacement& own, ErrorCode& error) {
  // The name by which the open file can be linked.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", own.unnamed);
  auto link = [&](const char* name) {
    if (linkat(AT_FDCWD, path, own.folder, name, AT_SYMLINK_FOLLOW) == 0) return true;
    error = errno;
    return false;
  };
  if (!own.replaces) {
    if (link(own.base.c_str())) return true;
    if (error != EEXIST) return false;  // one made meanwhile is replaced as any other
  }
  HoldCutOff();
  bool linked = CreateUnderFreshName(
      own.temporary_name,
      [&](unsigned char(&bytes)[kRandomLetters]) { return Entropy(bytes, error); },
      [&](const std::string& name, bool& taken) {
        if (link(name.c_str())) return true;
        taken = error == EEXIST;
        return false;
      });
  bool renamed =
      linked && renameat(own.folder, own.temporary_name.c_str(), own.folder, own.base.c_str()) == 0;
  if (linked && !renamed) {
    error = errno;
    unlinkat(own.folder, own.temporary_name.c_str(), 0);
  }
  ReleaseCutOff();
  return renamed;
}

bool Fail(Replacement& replacement, ErrorCode& error, ErrorCode code) {
  error = code;
  AbandonReplacement(replacement);
  return false;
}

}  // namespace

bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error) {
  SystemReplacement& own = replacement.system;
  replacement.way = ReplacementWay::kRename;
  // Every string is made before the first descriptor is: once one is open, nothing here
  // asks for memory, so that a request that fails cannot leave one behind.
  std::string final_name;
  if (!FollowLinks(target, final_name, error)) return false;
  std::string folder_name = FolderOf(final_name);
  own.base = BaseOf(final_name);
  std::string temporary = TemporaryNameFor(std::string(), own.base, NAME_MAX);

#if defined(O_PATH)
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no read right
#else
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  // Only the folder's path and one name are ever handed to the system, so that PATH_MAX
  // binds the target's own path, never the longer temporary one.
  own.folder = open(folder_name.c_str(), kFolderFlags);
  if (own.folder == -1) {
    error = errno;
    return false;
  }
  const char* base = own.base.c_str();

  // The target as its own save would meet it: a regular file that this user may write.
  struct stat st;
  Descriptor existing;
  bool exists = fstatat(own.folder, base, &st, 0) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode)) return Fail(replacement, error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    existing.fd = openat(own.folder, base, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (existing.fd == -1) return Fail(replacement, error, errno);
  } else if (errno != ENOENT) {
    return Fail(replacement, error, errno);
  }

  own.replaces = exists;
  int file = CreateUnnamed(own.folder);
  bool unnamed = file != -1;
  bool made = unnamed;
  if (!made) {
    HoldCutOff();  // the handler knows the name from the moment the file has it
    made = CreateUnderFreshName(
        temporary, [&](unsigned char(&bytes)[kRandomLetters]) { return Entropy(bytes, error); },
        [&](const std::string& name, bool& taken) {
          file = openat(own.folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                        0600);
          if (file != -1) return true;
          error = errno;
          taken = errno == EEXIST;
          return false;
        });
    // Handed over without a memory request, so that from here on AbandonReplacement always
    // finds what it has to remove.
    if (made) {
      own.temporary_name = std::move(temporary);
      own.named = true;
      RemoveOnCutOff(own.folder, own.temporary_name.c_str());
    }
    ReleaseCutOff();
  }
  if (!made) {
    // A folder that takes no new file (no write right, a folder of someone else's with
    // the sticky bit) still lets an existing writable file be written in place.
    if (!exists || (error != EACCES && error != EPERM)) return Fail(replacement, error, error);
    file = OpenSystemSpool(error);
    if (file == -1) return Fail(replacement, error, error);
    replacement.file = file;
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  replacement.file = file;

  if (exists && RenameWouldChange(file, existing.fd, st)) {
    // The temporary file becomes the spool: on the target's own disk, and gone should the
    // run end here.
    if (own.named) {
      unlinkat(own.folder, own.temporary_name.c_str(), 0);
      own.named = false;
      ForgetOnCutOff();
    }
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  if (unnamed) {
    // The name its link gets at the commit, and a second descriptor for that link, since
    // the save closes the file before it commits.
    own.temporary_name = std::move(temporary);
    own.unnamed = fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (own.unnamed == -1) return Fail(replacement, error, errno);
  }
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(file, mode) != 0) return Fail(replacement, error, errno);
  return true;
}

bool CommitReplacement(Replacement& replacement, ErrorCode& error) {
  SystemReplacement& own = replacement.system;
  if (!own.named) return CommitUnnamed(own, error);
  if (renameat(own.folder, own.temporary_name.c_str(), own.folder, own.base.c_str()) != 0) {
    error = errno;
    return false;
  }
  own.named = false;
  ForgetOnCutOff();  // a signal just before this removes a name that is gone
  return true;
}

// From here until the target is cut and closed, a signal to be answered waits, so that the
// target ends whole.
bool OpenReplacedFile(Replacement& replacement, ErrorCode& error) {
  SystemReplacement& own = replacement.system;
  HoldCutOff();
  int target = openat(own.folder, own.base.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (target == -1 || lseek(static_cast<int>(replacement.file), 0, SEEK_SET) != 0) {
    error = errno;
    if (target != -1) close(target);
    ReleaseCutOff();
    return false;
  }
  replacement.target = target;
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
  ReleaseCutOff();
  return cut && closed;
}

void AbandonReplacement(Replacement& replacement) noexcept {
  SystemReplacement& own = replacement.system;
  if (replacement.file != kNoFile) {
    close(static_cast<int>(replacement.file));
    replacement.file = kNoFile;
  }
  if (own.named) {
    unlinkat(own.folder, own.temporary_name.c_str(), 0);
    own.named = false;
    ForgetOnCutOff();
  }
  if (own.unnamed != -1) {
    close(own.unnamed);
    own.unnamed = -1;
  }
  if (replacement.target != kNoFile) {
    close(static_cast<int>(replacement.target));
    replacement.target = kNoFile;
  }
  ReleaseCutOff();
  if (own.folder != -1) {
    close(own.folder);
    own.folder = -1;
  }
}

}  // namespace platform
