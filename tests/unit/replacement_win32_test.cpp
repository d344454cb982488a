// The Windows save keeps a replaced file's creation time, where the system keeps the one
// that a program sets (Wine on Linux takes the setting and keeps none).
#include <windows.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "runtime/file_io.h"

namespace {

bool CreationTimeOf(const std::wstring& path, FILETIME& created) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  created = data.ftCreationTime;
  return true;
}

TEST(WindowsSave, TheReplacedFileKeepsItsCreationTime) {
  wchar_t folder[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, folder), 0u);
  const std::wstring path = std::wstring(folder) + L"rtflines-created-" +
                            std::to_wstring(std::chrono::steady_clock::now().time_since_epoch().count()) +
                            L".txt";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FILETIME kNewYear2001 = {0xC89DC000u, 0x01C07385u};  // 2001-01-01, long before the file
  DWORD written = 0;
  const bool set = WriteFile(file, "alt", 3, &written, nullptr) && SetFileTime(file, &kNewYear2001, nullptr, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(set);
  FILETIME created = {};
  ASSERT_TRUE(CreationTimeOf(path, created));
  if (CompareFileTime(&created, &kNewYear2001) != 0) {
    DeleteFileW(path.c_str());
    GTEST_SKIP() << "this system keeps no creation time that a program sets";
  }

  // The path is ASCII, and so its own name in the tool's form.
  {
    ReplacementFile output(std::string(path.begin(), path.end()));
    output.Write("neu", 3);
    output.Commit();
  }
  ASSERT_TRUE(CreationTimeOf(path, created));
  EXPECT_EQ(CompareFileTime(&created, &kNewYear2001), 0);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeLow, 3u);
  DeleteFileW(path.c_str());
}

}  // namespace
