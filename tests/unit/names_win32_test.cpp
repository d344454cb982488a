// Windows names: UTF-16 held as WTF-8 and back, the \\?\ paths of the file calls, and the
// code-page conversions of what is typed and shown, with the tool's own rules (the
// command-line split, the output name) applied to the names in between.
#include "platform/names_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/output_name.h"
#include "runtime/command_line.h"

namespace {

using platform::CodePageFromName;
using platform::ConsoleName;
using platform::ConsoleText;
using platform::NameFromCodePage;
using platform::NameFromWide;
using platform::SystemPath;
using platform::WholeCharactersEnd;
using platform::WideFromName;

std::string Name(const std::wstring& wide) { return NameFromWide(wide.data(), wide.size()); }

TEST(WindowsNames, EveryUtf16NameComesBackUnchanged) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"brief.rtf", "brief.rtf"},
      {L"\u0141\u00F3d\u017A.rtf", "\xC5\x81\xC3\xB3" "d\xC5\xBA.rtf"},
      {L"\u0391\u03B8\u03AE\u03BD\u03B1.rtf", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.rtf"},
      {L"x.dir\u8868", "x.dir\xE8\xA1\xA8"},
      {std::wstring{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},          // a surrogate pair
      {std::wstring{L'a', 0xD800, L'b'}, "a\xED\xA0\x80" "b"},     // a lone high half
      {std::wstring{0xDC00}, "\xED\xB0\x80"},                      // a lone low half
      {std::wstring{0xD83D}, "\xED\xA0\xBD"},                      // a high half at the end
      {std::wstring{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},  // the halves swapped
      {std::wstring{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},          // U+10FFFF
      {std::wstring{0x80, 0x7FF, 0x800, 0xFFFF}, "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {L"", ""},
  };
  for (const auto& [wide, name] : cases) {
    EXPECT_EQ(Name(wide), name);
    EXPECT_EQ(WideFromName(name), wide) << name;
  }
}

TEST(WindowsNames, BytesOfNoSequenceStandForTheReplacementCharacter) {
  const wchar_t r = 0xFFFD;
  const std::pair<std::string, std::wstring> cases[] = {
      {"\x80", {r}},
      {"\xC0\x80", {r, r}},                  // overlong
      {"\xE0\x80\x80", {r, r, r}},           // overlong
      {"\xF8\x80\x80", {r, r, r}},           // no lead byte at all
      {"\xFF" "a", {r, L'a'}},
      {"\xF4\x90\x80\x80", {r, r, r, r}},    // beyond U+10FFFF
      {"\xE8\xA1", {r, r}},                  // cut short
      {"\xC3(", {r, L'('}},
  };
  for (const auto& [name, wide] : cases) EXPECT_EQ(WideFromName(name), wide) << name;
}

TEST(WindowsNames, FileCallsGetTheFullPathInItsLongForm) {
  wchar_t folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
  ASSERT_GT(length, 0u);
  std::wstring here(folder, length);
  if (here.back() != L'\\') here += L'\\';
  const std::wstring deep(300, L'd');
  const std::pair<std::string, std::wstring> cases[] = {
      {"brief.rtf", L"\\\\?\\" + here + L"brief.rtf"},
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.rtf", L"\\\\?\\" + here + L"\u0141\u00F3d\u017A.rtf"},
      {std::string(300, 'd') + "\\brief.rtf", L"\\\\?\\" + here + deep + L"\\brief.rtf"},
      {"C:\\a\\.\\b\\..\\c.rtf", L"\\\\?\\C:\\a\\c.rtf"},
      {"C:/a/b.rtf", L"\\\\?\\C:\\a\\b.rtf"},
      {"\\\\server\\share\\a.rtf", L"\\\\?\\UNC\\server\\share\\a.rtf"},
      {"\\\\?\\C:\\a\\..\\b.rtf", L"\\\\?\\C:\\a\\..\\b.rtf"},  // taken as it is
      {"\\\\.\\C:\\a.rtf", L"\\\\.\\C:\\a.rtf"},
      {"", L""},
      {std::string("brief.rtf\0x", 11), L""},  // no file call could take it whole
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(SystemPath(name), path) << name;
}

TEST(WindowsNames, TheCommandLineRuleSplitsTheUtf16LineAsItsUnits) {
  std::wstring line = L"rtflines.exe \"\u0141\u00F3d\u017A \u0391\u03B8\u03AE\u03BD\u03B1.rtf\" "
                      L"\u8868\t" + std::wstring{0xD800, L'"', L' ', L'"', 0xD83D, 0xDE00};
  std::vector<std::string> expected = {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.rtf",
                                       "\xE8\xA1\xA8", "\xED\xA0\x80 \xF0\x9F\x98\x80"};
  EXPECT_EQ(SplitCommandLine(Name(line)), expected);
}

// The output name rule on the name reproduces what the rule says of the name's bytes
// in a code page, the double-byte rule of code page 932 included: there the second byte
// of U+8868 is 0x5C, which is no backslash.
TEST(WindowsNames, TheOutputNameOfANameIsTheRuleAppliedToItsCodePageBytes) {
  struct Case {
    unsigned code_page;
    std::string input;   // in the code page
    std::string output;  // what the rule gives, in the code page
  };
  const Case cases[] = {
      {932, "x.dir\x95\x5C", "x.txt"},
      {932, "a.\x95\x5C", "a.txt"},
      {932, "C:\\\x95\x5C.rtf", "C:\\\x95\x5C.txt"},
      {932, "\x95\x5C\\brief", "\x95\x5C\\brief.txt"},
      {1250, "\xA3\xF3" "d\x9F.rtf", "\xA3\xF3" "d\x9F.txt"},  // Polish
      {1253, "\xC1\xE8\xDE\xED\xE1.rtf", "\xC1\xE8\xDE\xED\xE1.txt"},  // Greek
      {1252, "C:\\B\xFCro.dir\\brief", "C:\\B\xFCro.dir\\brief.txt"},
  };
  for (const Case& c : cases) {
    std::string name = NameFromCodePage(c.code_page, c.input);
    EXPECT_EQ(CodePageFromName(c.code_page, OutputName(name)), c.output)
        << c.code_page << " " << c.input;
  }
}

TEST(WindowsNames, AreShownInTheCodePageWithoutLookAlikes) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xC5\x81\xC3\xB3" "d\xC5\xBA.rtf", "?\xF3" "d?.rtf"},  // never "L\xF3" "dz.rtf"
      {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.rtf", "?????.rtf"},
      {"B\xC3\xBCro \xE2\x82\xAC.rtf", "B\xFCro \x80.rtf"},
      {"a\xED\xA0\x80" "b", "a?b"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(CodePageFromName(1252, name), shown) << name;
}

TEST(WindowsNames, EveryWindows1252ByteComesBackAsItWas) {
  std::string bytes;
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  EXPECT_EQ(CodePageFromName(1252, NameFromCodePage(1252, bytes)), bytes);
}

TEST(WindowsNames, AConsoleWriteEndsOnAWholeCharacter) {
  struct Case {
    unsigned code_page;
    std::string bytes;
    std::size_t whole;
  };
  const Case cases[] = {
      {932, "", 0},
      {932, "ab\x95", 2},                // a lead byte waits for its second byte
      {932, "a\x95\x5C", 3},
      {932, "\x95\x95", 2},              // a second byte that looks like a lead byte
      {932, "\x95\x95\x95", 2},
      {932, "\x95\x5C\x95\x95\x95\x5C", 6},
      {1252, "ab\x95", 3},               // one byte, one character
      {65001, "a\xC3", 1},
      {65001, "a\xC3\xBC", 3},
      {65001, "\xE8\xA1", 0},
      {65001, "\xF0\x9F\x98", 0},
      {65001, "\xF0\x9F\x98\x80", 4},
      {65001, "\x80\x80", 2},            // no sequence to wait for
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WholeCharactersEnd(c.code_page, c.bytes.data(), c.bytes.size()), c.whole)
        << c.code_page << " " << c.bytes;
  }
}

// The console's pieces: what one write of the 128-byte buffer cuts off, the next
// completes, so that every character reaches the console whole.
TEST(WindowsNames, AConsoleShowsEveryCharacterWholeWhereverTheWritesCutIt) {
  struct Case {
    unsigned code_page;
    std::vector<std::string> writes;
    std::wstring shown;
  };
  const std::string many(600, 'x');
  std::string pairs;  // 300 times U+8868, whose second byte is 0x5C in code page 932
  for (int i = 0; i < 300; ++i) pairs += "\x95\x5C";
  const Case cases[] = {
      {932, {"a\x95", "\x5C" "b"}, L"a\u8868b"},
      {932, {"\x82", "\xA0", "\x82\xA0"}, L"\u3042\u3042"},
      {932, {"\x95\x95", "\x95"}, L"\u5C01"},  // a second byte that looks like a lead byte
      {932, {"x" + pairs}, L"x" + std::wstring(300, L'\u8868')},  // cut inside one write
      {1252, {"B\xFC", "ro \x80"}, L"B\u00FCro \u20AC"},
      {65001, {"B\xC3", "\xBC", "ro \xF0\x9F", "\x98\x80"}, L"B\u00FCro " + std::wstring{0xD83D, 0xDE00}},
      {1252, {many}, std::wstring(600, L'x')},
  };
  for (const Case& c : cases) {
    ConsoleText text;
    std::wstring shown;
    for (const std::string& write : c.writes) {
      const char* data = write.data();
      std::size_t size = write.size();
      while (size > 0) {
        wchar_t wide[ConsoleText::kUnits];
        std::size_t taken = 0;
        std::size_t units = 0;
        ASSERT_TRUE(text.Decode(c.code_page, data, size, taken, wide, units));
        ASSERT_GT(taken, 0u);
        ASSERT_LE(units, ConsoleText::kUnits);
        shown.append(wide, units);
        data += taken;
        size -= taken;
      }
    }
    EXPECT_EQ(shown, c.shown) << c.code_page << " " << c.writes.front();
  }
}

TEST(WindowsNames, ATypedSurrogatePairStaysOneCharacterAcrossReads) {
  struct Case {
    const char* case_name;
    std::vector<std::wstring> reads;  // the last one the end of input when empty
    std::vector<std::string> stored;
  };
  const wchar_t high = 0xD83D, low = 0xDE00;
  const Case cases[] = {
      {"InOneRead", {{L'a', high, low}}, {"a\xF0\x9F\x98\x80"}},
      {"CutBetweenReads", {{L'a', high}, {low, L'b'}}, {"a", "\xF0\x9F\x98\x80" "b"}},
      {"HighHalfAloneThenItsLowHalf", {{high}, {low}}, {"", "\xF0\x9F\x98\x80"}},
      {"HighHalfThenNoLowHalf", {{high}, {L'b'}}, {"", "\xED\xA0\xBD" "b"}},
      {"HighHalfAtTheEnd", {{L'a', high}, {}}, {"a", "\xED\xA0\xBD"}},
      {"LowHalfAlone", {{low, L'b'}}, {"\xED\xB8\x80" "b"}},
  };
  for (const Case& c : cases) {
    ConsoleName name;
    ASSERT_EQ(c.reads.size(), c.stored.size());
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      char out[64];
      const std::wstring& read = c.reads[i];
      std::size_t size = name.Store(read.data(), read.size(), read.empty(), out);
      EXPECT_EQ(std::string(out, size), c.stored[i]) << c.case_name << " read " << i;
    }
  }
}

}  // namespace
