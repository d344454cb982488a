// Replacing a file over Win32: a temporary file beside the target, given the target's
// attributes and creation time and moved over it; in place, from a spool, where a move
// would change what the target is, and where the system will not move the file to its
// name but the target's own save could still write there. A run cut off leaves the
// target as it was or whole, and no file of its own where the system can see to it: the
// temporary file is marked for deletion until the commit, and a console event waits
// while the mark is off and while the target is written in place.
#include "platform/platform.h"
#include "platform/files_win32.h"
#include "platform/names_win32.h"
#include "platform/temporary_name.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <cstring>
#include <cwchar>
#include <utility>

namespace platform {
namespace {

constexpr std::size_t kNameLimit = 255;      // UTF-16 units in one component of a path
constexpr std::size_t kLongestPath = 32767;  // UTF-16 units in a \\?\ path

// The attributes that a replaced file keeps; read-only is refused before, and the others
// (compressed, encrypted, sparse) belong to how the system stores it.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A spool deletes itself as its handle closes, also when the process is ended.
constexpr DWORD kSpoolFlags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;

// A handle that only reads what the system knows of a file: it meets no sharing rule, so
// it opens also a file that another process holds.
HANDLE OpenForAttributes(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The target opened as its own save opens it: read and write access, no sharing, so that
// no other process has it open and none opens it while the handle is held.
HANDLE OpenToWrite(const std::wstring& path, DWORD disposition) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What the system knows of the target: false with ERROR_FILE_NOT_FOUND where there is
// none. `final_path`, which holds room for the longest path, becomes the path of the file
// that a symbolic link leads to.
bool LookAt(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info, std::wstring& final_path,
            ErrorCode& error) {
  HANDLE file = OpenForAttributes(path);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  bool known = IsDiskFile(file, error) && GetFileInformationByHandle(file, &info);
  DWORD length = known ? GetFinalPathNameByHandleW(file, &final_path[0], static_cast<DWORD>(final_path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)
                       : 0;
  CloseHandle(file);
  if (!known) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (length == 0 || length >= final_path.size()) {
    final_path.assign(path);
  } else {
    final_path.resize(length);
  }
  return true;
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
// has when the old file's list came from its folder alone. Nothing is set: another owner
// is the system's to give, not the tool's.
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

// The one question: would a move change what the target is? The moved file is another
// file: it would leave the target's other hard links with the old text, and give it the
// owner and access list of a new file in the folder where those differ.
bool RenameWouldChange(const std::wstring& target, HANDLE temporary,
                       const BY_HANDLE_FILE_INFORMATION& info) {
  return info.nNumberOfLinks > 1 || !SameSecurity(target, temporary);
}

// The attributes and the creation time of the replaced file, so that the moved file is
// what the old one was in the folder's listing; the times of the last write and access
// are left to the system (zero: no change).
bool CarryOver(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  FILE_BASIC_INFO basic = {};
  basic.CreationTime.LowPart = info.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(info.ftCreationTime.dwHighDateTime);
  DWORD attributes = info.dwFileAttributes & kKeptAttributes;
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return true;
  basic.CreationTime.QuadPart = 0;  // where the system keeps no creation time of its own
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Writes in place after all, as the target's own save would: the target opened through
// whatever its name is now (a symbolic link followed, its target made where there is
// none), the closed temporary file reopened as the spool that it is copied from.
bool TurnInPlace(Replacement& replacement, ErrorCode& error) {
  SystemReplacement& own = replacement.system;
  // Shared with readers: a virus scanner that reads the new file may be what refused the
  // move.
  HANDLE spool = CreateFileW(own.temporary_name.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                             nullptr, OPEN_EXISTING, kSpoolFlags, nullptr);
  if (spool == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  replacement.file = AsFile(spool);
  own.temporary_name.clear();  // the spool's handle removes it
  HANDLE target = OpenToWrite(own.final_name, OPEN_ALWAYS);
  if (target == INVALID_HANDLE_VALUE) {
    error = LastError();
    return false;
  }
  replacement.target = AsFile(target);
  replacement.way = ReplacementWay::kInPlace;
  return true;
}

// Creates a file of the given flags under fresh random letters, with the right to delete
// it, so that a temporary file can still become a spool.
HANDLE CreateExclusive(std::wstring& name, DWORD flags, ErrorCode& error) {
  HANDLE file = INVALID_HANDLE_VALUE;
  CreateUnderFreshName(
      name,
      [&](unsigned char(&bytes)[kRandomLetters]) {
        if (BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0) return true;
        error = ERROR_GEN_FAILURE;
        return false;
      },
      [&](const std::wstring& attempt, bool& taken) {
        file = CreateFileW(attempt.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, flags, nullptr);
        if (file != INVALID_HANDLE_VALUE) return true;
        error = LastError();
        taken = error == ERROR_FILE_EXISTS;
        return false;
      });
  return file;
}

// Held by the main thread while a console event has to wait: from the moment the
// temporary file loses its mark for deletion until it has the target's name, and while
// the target is written in place. The handler, which the system runs on a thread of its
// own, takes it and ends the process; the system then removes every file still marked.
// A slim lock needs no call to make it, so a replacement works before start-up too.
SRWLOCK g_events_wait = SRWLOCK_INIT;

// TerminateProcess rather than ExitProcess: the main thread is stopped where it stands,
// and nothing of the C++ runtime runs on a thread that did not expect it. The status is
// the one the system's own handling gives each of these events.
BOOL WINAPI EndAtEvent(DWORD) {
  AcquireSRWLockExclusive(&g_events_wait);
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void HoldEvents(SystemReplacement& own) {
  if (own.holds_events) return;
  AcquireSRWLockExclusive(&g_events_wait);
  own.holds_events = true;
}

void LetEventsGo(SystemReplacement& own) {
  if (!own.holds_events) return;
  own.holds_events = false;
  ReleaseSRWLockExclusive(&g_events_wait);
}

// A file marked is removed by the system as its last handle closes, also when the
// process is ended or crashes.
bool MarkForDeletion(HANDLE file, bool marked) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(marked)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Just before the temporary file is given the target's name: the mark off and the last
// handle closed, console events held back till the replacement ends.
bool Unmark(SystemReplacement& own, ErrorCode& error) {
  HoldEvents(own);
  HANDLE keeper = own.keeper;
  if (keeper == nullptr) return true;
  if (!MarkForDeletion(keeper, false)) {
    error = LastError();
    return false;
  }
  own.keeper = nullptr;
  CloseHandle(keeper);
  return true;
}

bool Fail(Replacement& replacement, ErrorCode& error, ErrorCode code) {
  error = code;
  AbandonReplacement(replacement);
  return false;
}

}  // namespace

void EndAtConsoleEvents() { SetConsoleCtrlHandler(EndAtEvent, TRUE); }

bool BeginReplacement(const std::string& target, Replacement& replacement, ErrorCode& error) {
  SystemReplacement& own = replacement.system;
  replacement.way = ReplacementWay::kRename;
  // Every string is made before the first handle that outlives a call is: once the
  // temporary file exists, nothing here asks for memory, so that a request that fails
  // cannot leave it behind.
  std::wstring path = SystemPath(target);
  if (path.empty()) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  wchar_t system_folder[MAX_PATH + 1];
  DWORD folder_length = GetTempPathW(MAX_PATH + 1, system_folder);
  std::wstring spool = folder_length > 0 && folder_length <= MAX_PATH
                           ? TemporaryNameFor(std::wstring(system_folder, folder_length),
                                              std::wstring(), 0)
                           : std::wstring();

  // The target as its own save would meet it, looked at without holding it: that save
  // holds it only from the commit on. A read-only file is refused by its attribute, which
  // the system's own check may overlook for a privileged user.
  BY_HANDLE_FILE_INFORMATION info = {};
  own.final_name.assign(kLongestPath + 1, L'\0');
  own.existed = LookAt(path, info, own.final_name, error);
  if (!own.existed) {
    if (error != ERROR_FILE_NOT_FOUND) return false;
    own.final_name = path;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  // A symbolic link named as the output stays a link: the file it leads to is replaced,
  // from its own folder.
  std::wstring::size_type base_start = own.final_name.rfind(L'\\') + 1;
  std::wstring temporary = TemporaryNameFor(own.final_name.substr(0, base_start),
                                            own.final_name.substr(base_start), kNameLimit);

  HANDLE file = CreateExclusive(temporary, FILE_ATTRIBUTE_NORMAL, error);
  if (file == INVALID_HANDLE_VALUE) {
    // A folder that takes no new file still lets an existing writable file be written in
    // place, from a spool in the system's temporary folder.
    if (!own.existed || error != ERROR_ACCESS_DENIED || spool.empty()) return false;
    file = CreateExclusive(spool, kSpoolFlags, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    replacement.file = AsFile(file);
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  own.temporary_name = std::move(temporary);  // takes the units, asks for no memory
  replacement.file = AsFile(file);
  if (!MarkForDeletion(file, true)) return Fail(replacement, error, LastError());

  if (own.existed && RenameWouldChange(own.final_name, file, info)) {
    own.temporary_name.clear();  // the spool, which goes as its handle closes
    replacement.way = ReplacementWay::kInPlace;
    return true;
  }
  if (own.existed && !CarryOver(file, info)) return Fail(replacement, error, LastError());
  // The file handle is closed before the commit, the last write; this one keeps the file
  // there, still marked.
  HANDLE keeper = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &keeper, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return Fail(replacement, error, LastError());
  }
  own.keeper = keeper;
  return true;
}

// MoveFileExW rather than ReplaceFileW: without a backup name, ReplaceFileW can fail
// halfway (ERROR_UNABLE_TO_MOVE_REPLACEMENT) with the replaced file gone.
bool CommitReplacement(Replacement& replacement, ErrorCode& error) {
  SystemReplacement& own = replacement.system;
  const wchar_t* temporary = own.temporary_name.c_str();
  const wchar_t* final_name = own.final_name.c_str();
  if (own.existed) {
    // The target's own save would be refused now where another process has it open, so
    // the move is too; the file is held only for this test.
    HANDLE hold = OpenToWrite(own.final_name, OPEN_EXISTING);
    if (hold == INVALID_HANDLE_VALUE) {
      error = LastError();
      return false;
    }
    CloseHandle(hold);
    if (!Unmark(own, error)) return false;
    if (MoveFileExW(temporary, final_name, MOVEFILE_REPLACE_EXISTING)) {
      own.temporary_name.clear();
      return true;
    }
    error = LastError();
    // A handle that reads attributes only (a preview, a search indexer, a virus scanner)
    // keeps a file from being moved over, never from being written.
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    return TurnInPlace(replacement, error);
  }
  // A new file appears whole, as a second name of the temporary file, and only where the
  // name is free: a symbolic link that points nowhere, which the system's look-ups pass
  // by, holds it, and then its target is made through it, as the file's own save does.
  if (!Unmark(own, error)) return false;
  if (CreateHardLinkW(final_name, temporary, nullptr)) {
    DeleteFileW(temporary);
    own.temporary_name.clear();
    return true;
  }
  error = LastError();
  if (error != ERROR_ALREADY_EXISTS) {
    // A file system without hard links.
    if (MoveFileExW(temporary, final_name, 0)) {
      own.temporary_name.clear();
      return true;
    }
    error = LastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return TurnInPlace(replacement, error);
}

bool OpenReplacedFile(Replacement& replacement, ErrorCode& error) {
  // The target is written from the complete spool: a console event waits till it is
  // whole.
  HoldEvents(replacement.system);
  if (replacement.target == kNoFile) {
    HANDLE target = OpenToWrite(replacement.system.final_name, OPEN_EXISTING);
    if (target == INVALID_HANDLE_VALUE) {
      error = LastError();
      return false;
    }
    replacement.target = AsFile(target);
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
  SystemReplacement& own = replacement.system;
  if (replacement.file != kNoFile) {
    CloseHandle(AsHandle(replacement.file));
    replacement.file = kNoFile;
  }
  if (own.keeper != nullptr) {
    CloseHandle(own.keeper);  // the last handle of a file marked for deletion
    own.keeper = nullptr;
    own.temporary_name.clear();
  }
  if (!own.temporary_name.empty()) {
    DeleteFileW(own.temporary_name.c_str());
    own.temporary_name.clear();
  }
  if (replacement.target != kNoFile) {
    CloseHandle(AsHandle(replacement.target));
    replacement.target = kNoFile;
  }
  LetEventsGo(own);
}

}  // namespace platform
