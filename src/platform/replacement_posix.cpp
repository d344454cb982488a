// Replacing a file in one step over POSIX: a temporary file beside the target, renamed
// over it.
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

}  // namespace

bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error) {
  if (!FollowLinks(target, replacement.final_name, error)) return false;
  const std::string& final_name = replacement.final_name;

  struct stat st;
  if (stat(final_name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return false;
    }
    // The replaced file must be one this user could have written in place.
    int probe = open(final_name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe == -1) {
      error = errno;
      return false;
    }
    close(probe);
    replacement.final_mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode_t mask = umask(0);
    umask(mask);
    replacement.final_mode = 0666 & ~mask;
  } else {
    error = errno;
    return false;
  }

  std::string base = final_name.substr(final_name.rfind('/') + 1);
  if (base.size() > 200) base.resize(200);  // keeps the temporary name within NAME_MAX
  std::string folder = FolderOf(final_name);
  std::string name = (folder == "/" ? "" : folder) + "/." + base + ".rtflines-XXXXXX.tmp";
  int fd = mkstemps(&name[0], 4);
  if (fd == -1) {
    error = errno;
    return false;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Handed over without a memory request, so that from here on AbandonReplacement always
  // finds what it has to remove.
  replacement.temporary_name = std::move(name);
  replacement.file = fd;
  if (fchmod(fd, static_cast<mode_t>(replacement.final_mode)) != 0) {
    error = errno;
    AbandonReplacement(replacement);
    return false;
  }
  return true;
}

bool CloseReplacement(Replacement& replacement, ErrorCode& error) {
  FileHandle file = replacement.file;
  replacement.file = kNoFile;
  return Close(file, error);
}

bool CommitReplacement(Replacement& replacement, ErrorCode& error) {
  if (rename(replacement.temporary_name.c_str(), replacement.final_name.c_str()) != 0) {
    error = errno;
    return false;
  }
  replacement.temporary_name.clear();
  return true;
}

void AbandonReplacement(Replacement& replacement) noexcept {
  if (replacement.file != kNoFile) {
    close(static_cast<int>(replacement.file));
    replacement.file = kNoFile;
  }
  if (!replacement.temporary_name.empty()) {
    unlink(replacement.temporary_name.c_str());
    replacement.temporary_name.clear();
  }
}

}  // namespace platform
