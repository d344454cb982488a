// Replacing a file over Win32: normally a temporary file beside the target, given the
// target's attributes and creation time and moved over it; in place, from a spool, where
// a move would split the target's hard links, change its owner or access list, or cannot
// be made in its folder.
#include "platform/platform.h"
#include "platform/files_win32.h"
#include "platform/names_win32.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <cstring>
#include <cwchar>
#include <utility>

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 100;
constexpr std::size_t kNameLimit = 255;  // UTF-16 units in one component of a path
constexpr std::size_t kLongestPath = 32767;  // UTF-16 units in a \\?\ path
constexpr wchar_t kTemporarySuffix[] = L".rtflines-XXXXXX.tmp";
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kRandomFromEnd = 10;  // where the six random letters stand

// The attributes that a replaced file keeps; read-only is refused before, and the others
// (compressed, encrypted, sparse) belong to how the system stores it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The files this process has open for reading; few, as the tool reads one input.
HANDLE g_read_handles[8];

// Six characters from the system's random number generator, so that no other process
// can guess the temporary name before it exists.
bool FillRandom(std::wstring& name) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLength];
  if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return false;
  }
  wchar_t* letters = &name[name.size() - kRandomFromEnd];
  for (std::size_t i = 0; i < kRandomLength; ++i) {
    letters[i] = static_cast<wchar_t>(kAlphabet[bytes[i] % (sizeof kAlphabet - 1)]);
  }
  return true;
}

HANDLE CreateExclusive(std::wstring& name, DWORD flags, ErrorCode& error) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    if (!FillRandom(name)) {
      error = ERROR_GEN_FAILURE;
      return INVALID_HANDLE_VALUE;
    }
    // With the right to delete it, so that a temporary file can still become a spool.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              CREATE_NEW, flags, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    error = LastError();
    if (error != ERROR_FILE_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// A handle that only reads what the system knows of a file: it meets no sharing rule, so
// it opens also a file that this or another process holds.
HANDLE OpenForAttributes(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The path of the file that `path` finally names, in \\?\ form, written into the room
// that `final_path` holds already.
bool FinalPathOf(const std::wstring& path, std::wstring& final_path) {
  HANDLE file = OpenForAttributes(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD length = GetFinalPathNameByHandleW(file, &final_path[0], static_cast<DWORD>(final_path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(file);
  if (length == 0 || length >= final_path.size()) return false;
  final_path.resize(length);
  return true;
}

// ".NAME.rtflines-XXXXXX.tmp" beside the file, or the short form where the long one would
// pass the limit of a component: the temporary name must never fail a save that the
// target's own name allows. Built in the room that `temporary` holds already.
void TemporaryNameFor(const std::wstring& final_path, std::wstring& temporary) {
  std::wstring::size_type base_start = final_path.rfind(L'\\') + 1;
  temporary.assign(final_path, 0, base_start);
  if (final_path.size() - base_start + 1 + std::wcslen(kTemporarySuffix) <= kNameLimit) {
    temporary += L'.';
    temporary.append(final_path, base_start, std::wstring::npos);
  }
  temporary += kTemporarySuffix;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The target refused the hold because this process reads it (a .txt input that its
// conversion replaces, or another link of the input): then it is held from the commit
// on, when the input is closed.
bool IsOpenForReadingHere(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE file = OpenForAttributes(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!known) return false;
  for (HANDLE reading : g_read_handles) {
    BY_HANDLE_FILE_INFORMATION other;
    if (reading != nullptr && GetFileInformationByHandle(reading, &other) && SameFile(other, info)) {
      return true;
    }
  }
  return false;
}

// The attributes and the creation time of the replaced file, so that the moved file is
// what the old one was in the folder's listing; the times of the last write and access
// are left to the system (zero: no change).
bool CarryOver(HANDLE file, const Replacement& replacement) {
  FILE_BASIC_INFO basic = {};
  basic.CreationTime.QuadPart = static_cast<LONGLONG>(replacement.final_created);
  DWORD attributes = replacement.final_attributes & kKeptAttributes;
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return true;
  basic.CreationTime.QuadPart = 0;  // where the system keeps no creation time of its own
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

struct Security {
  PSID owner = nullptr;
  PACL access = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ~Security() {
    if (descriptor != nullptr) LocalFree(descriptor);
  }
};

constexpr SECURITY_INFORMATION kSecurity = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

bool ReadSecurity(DWORD result, Security& security) {
  if (result != ERROR_SUCCESS) return false;
  DWORD revision = 0;
  return GetSecurityDescriptorControl(security.descriptor, &security.control, &revision) != 0;
}

bool SameAccess(const PACL a, const PACL b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->AclSize == b->AclSize && std::memcmp(a, b, a->AclSize) == 0;
}

// True when the temporary file has the replaced file's owner and access list, which it
// has when the old file's list came from its folder alone. Otherwise the move would
// change who may do what with the file, and it is written in place, where it keeps both.
// Nothing is set: another owner is the system's to give, not the tool's.
bool SameSecurity(const std::wstring& target, HANDLE temporary) {
  Security old_file;
  Security new_file;
  if (!ReadSecurity(GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, kSecurity, &old_file.owner,
                                          nullptr, &old_file.access, nullptr, &old_file.descriptor),
                    old_file) ||
      !ReadSecurity(GetSecurityInfo(temporary, SE_FILE_OBJECT, kSecurity, &new_file.owner, nullptr,
                                    &new_file.access, nullptr, &new_file.descriptor),
                    new_file)) {
    return false;
  }
  constexpr SECURITY_DESCRIPTOR_CONTROL kAccessControl = SE_DACL_PRESENT | SE_DACL_PROTECTED;
  return EqualSid(old_file.owner, new_file.owner) &&
         (old_file.control & kAccessControl) == (new_file.control & kAccessControl) &&
         SameAccess(old_file.access, new_file.access);
}

bool Fail(Replacement& replacement, ErrorCode& error, ErrorCode code) {
  error = code;
  AbandonReplacement(replacement);
  return false;
}

}  // namespace

void NoteOpenForReading(HANDLE file) {
  for (HANDLE& slot : g_read_handles) {
    if (slot == nullptr) {
      slot = file;
      return;
    }
  }
}

void NoteClosing(HANDLE file) {
  for (HANDLE& slot : g_read_handles) {
    if (slot == file) slot = nullptr;
  }
}

bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error) {
  // Every string is made before the first handle is: once a handle or a file exists,
  // nothing here asks for memory, so that a request that fails cannot leave one behind.
  replacement.final_name = target;
  replacement.way = ReplacementWay::kRename;
  std::wstring path = SystemPath(target);
  if (path.empty()) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  // Room for the longest path the system takes, so that the name of the file a symbolic
  // link leads to, and the temporary name beside it, fit without a memory request once
  // handles are open.
  std::wstring final_path(kLongestPath + 1, L'\0');
  std::wstring temporary;
  temporary.reserve(kLongestPath + 1 + std::wcslen(kTemporarySuffix) + 1);
  wchar_t system_folder[MAX_PATH + 1];
  DWORD folder_length = GetTempPathW(MAX_PATH + 1, system_folder);
  std::wstring spool = folder_length > 0 && folder_length <= MAX_PATH
                           ? std::wstring(system_folder, folder_length) + kTemporarySuffix
                           : std::wstring();

  // An existing target must be a file this process could have opened to overwrite, as
  // the save's own open would: read and write access, no sharing. So a read-only file, a
  // folder and a file another process holds open fail here and stay untouched. The
  // handle is kept until the commit, so that no other process opens the file meanwhile.
  BY_HANDLE_FILE_INFORMATION info = {};
  bool exists = true;
  HANDLE hold = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hold != INVALID_HANDLE_VALUE) {
    bool known = IsDiskFile(hold, error) && GetFileInformationByHandle(hold, &info);
    if (!known) {
      error = ERROR_INVALID_PARAMETER;
      CloseHandle(hold);
      return false;
    }
    replacement.target = AsFile(hold);
  } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
    exists = false;
  } else if (GetLastError() == ERROR_SHARING_VIOLATION && IsOpenForReadingHere(path, info)) {
    replacement.held_at_commit = true;
  } else {
    error = LastError();
    return false;
  }
  // Refused by the attribute itself, which the system's own check may overlook for a
  // privileged user.
  if (exists && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Fail(replacement, error, ERROR_ACCESS_DENIED);
  }
  // A symbolic link named as the output stays a link: the file it leads to is replaced,
  // from its own folder.
  if (!exists || !FinalPathOf(path, final_path)) final_path.assign(path);
  TemporaryNameFor(final_path, temporary);
  replacement.system_final_name = std::move(final_path);
  replacement.final_attributes = info.dwFileAttributes;
  replacement.final_created = (std::uint64_t{info.ftCreationTime.dwHighDateTime} << 32) |
                              info.ftCreationTime.dwLowDateTime;

  // A spool deletes itself as its handle closes, also when the process is ended.
  constexpr DWORD kSpoolFlags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  bool in_place = exists && info.nNumberOfLinks > 1;
  HANDLE file = CreateExclusive(temporary, in_place ? kSpoolFlags : FILE_ATTRIBUTE_NORMAL, error);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file still lets an existing writable file be written in
    // place, from a spool in the system's temporary folder.
    if (!exists || error != ERROR_ACCESS_DENIED || spool.empty()) {
      return Fail(replacement, error, error);
    }
    in_place = true;
    file = CreateExclusive(spool, kSpoolFlags, error);
    if (file == INVALID_HANDLE_VALUE) return Fail(replacement, error, error);
  }
  replacement.file = AsFile(file);
  if (!in_place) {
    replacement.system_temporary_name = std::move(temporary);  // takes the units, asks for no memory
    if (exists && !SameSecurity(replacement.system_final_name, file)) {
      // Becomes the spool: marked for deletion, so that it goes as its handle closes.
      FILE_DISPOSITION_INFO disposition = {TRUE};
      if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) {
        return Fail(replacement, error, LastError());
      }
      replacement.system_temporary_name.clear();
      in_place = true;
    }
  }
  if (in_place) {
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  if (exists && !CarryOver(file, replacement)) return Fail(replacement, error, LastError());
  return true;
}

bool CloseReplacement(Replacement& replacement, ErrorCode& error) {
  FileHandle file = replacement.file;
  replacement.file = kNoFile;
  return Close(file, error);
}

// MoveFileExW rather than ReplaceFileW: without a backup name, ReplaceFileW can fail
// halfway (ERROR_UNABLE_TO_MOVE_REPLACEMENT) with the replaced file gone.
bool CommitReplacement(Replacement& replacement, ErrorCode& error) {
  if (replacement.target != kNoFile) {
    CloseHandle(AsHandle(replacement.target));
    replacement.target = kNoFile;
  }
  if (!MoveFileExW(replacement.system_temporary_name.c_str(), replacement.system_final_name.c_str(),
                   MOVEFILE_REPLACE_EXISTING)) {
    error = LastError();
    return false;
  }
  replacement.system_temporary_name.clear();
  return true;
}

bool OpenReplacedFile(Replacement& replacement, ErrorCode& error) {
  if (replacement.target == kNoFile) {
    HANDLE hold = CreateFileW(replacement.system_final_name.c_str(), GENERIC_READ | GENERIC_WRITE,
                              0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hold == INVALID_HANDLE_VALUE) {
      error = LastError();
      return false;
    }
    replacement.target = AsFile(hold);
  }
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(AsHandle(replacement.file), start, nullptr, FILE_BEGIN)) {
    error = LastError();
    return false;
  }
  return true;
}

bool FinishReplacedFile(Replacement& replacement, ErrorCode& error) {
  HANDLE target = AsHandle(replacement.target);
  replacement.target = kNoFile;
  bool cut = SetEndOfFile(target) != 0;
  if (!cut) error = LastError();
  bool closed = CloseHandle(target) != 0;
  if (cut && !closed) error = LastError();
  return cut && closed;
}

void AbandonReplacement(Replacement& replacement) noexcept {
  if (replacement.file != kNoFile) {
    CloseHandle(AsHandle(replacement.file));
    replacement.file = kNoFile;
  }
  if (!replacement.system_temporary_name.empty()) {
    DeleteFileW(replacement.system_temporary_name.c_str());
    replacement.system_temporary_name.clear();
  }
  if (replacement.target != kNoFile) {
    CloseHandle(AsHandle(replacement.target));
    replacement.target = kNoFile;
  }
}

}  // namespace platform
