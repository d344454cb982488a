/*
 * Converts names between the program's UTF-8 strings and the UTF-16 or code page text that Windows
 * works with. WideFromName and StoreNameFromWide are the two basic directions; both let a
 * surrogate without a partner through, so an ill-formed Windows name is not lost. SystemPath makes
 * a name an absolute path in extended form. ConsoleText and ConsoleName take text in pieces and
 * carry a character cut at the end of one call into the next, so calls must follow the order of
 * the text.
 */
#include "platform/names_win32.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "platform/files_win32.h"

namespace platform {
namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsHighSurrogate(unsigned long unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(unsigned long unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The bytes of a sequence that `lead` begins; 0 for a byte that begins none.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

// Returns the position after the last byte written. A surrogate is encoded like any other
// three-byte value: 0xD800 becomes ED A0 80.
char* StoreUtf8(char* out, unsigned long code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// CP_ACP is only an alias; without the real number, a system whose ANSI code page is UTF-8 would
// miss the comparisons with CP_UTF8.
UINT Resolved(unsigned code_page) { return code_page == CP_ACP ? GetACP() : code_page; }

}  // namespace

std::wstring WideFromName(std::string_view name) {
  std::wstring wide;
  wide.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    unsigned char lead = static_cast<unsigned char>(name[i]);
    std::size_t length = SequenceLength(lead);
    unsigned long code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F
                                                                          : lead & 0x07;
    bool whole = length != 0 && i + length <= name.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      unsigned char byte = static_cast<unsigned char>(name[i + k]);
      whole = IsContinuation(byte);
      code = (code << 6) | (byte & 0x3F);
    }
    // Overlong forms and values beyond U+10FFFF stand for no name.
    static const unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Only one byte is skipped, so an intact character after a broken sequence survives: E2 82 41
    // gives two replacement characters and then A.
    if (!whole || code < kSmallest[length] || code > 0x10FFFF) {
      wide += kReplacementCharacter;
      ++i;
      continue;
    }
    // U+1F600 leaves 0xF600 after the subtraction; its upper ten bits give 0xD83D and its lower
    // ten 0xDE00.
    if (code >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);  // a lone surrogate too
    }
    i += length;
  }
  return wide;
}

// `out` needs room for 3 * size bytes, the most that single units can take; a surrogate pair needs
// only four for its two. No terminator is written.
std::size_t StoreNameFromWide(const wchar_t* wide, std::size_t size, char* out) {
  char* end = out;
  for (std::size_t i = 0; i < size; ++i) {
    unsigned long unit = static_cast<unsigned short>(wide[i]);
    if (IsHighSurrogate(unit) && i + 1 < size) {
      unsigned long low = static_cast<unsigned short>(wide[i + 1]);
      if (IsLowSurrogate(low)) {
        end = StoreUtf8(end, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    end = StoreUtf8(end, unit);
  }
  return static_cast<std::size_t>(end - out);
}

std::string NameFromWide(const wchar_t* wide, std::size_t size) {
  std::string name(3 * size, '\0');
  name.resize(StoreNameFromWide(wide, size, &name[0]));
  return name;
}

// Returns an empty string when no path can be formed. Windows does not resolve relative parts or
// forward slashes in the extended form, so GetFullPathNameW must do it before the prefix is added.
std::wstring SystemPath(std::string_view name) {
  std::wstring wide = WideFromName(name);
  // c_str() would end at an embedded null, and the path would name a different file.
  if (wide.find(L'\0') != std::wstring::npos) return std::wstring();
  if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  // `needed` counts the terminator and a successful `length` does not, so a length that reaches it
  // means the path grew between the calls.
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  // A device name (NUL, CON) comes back as \\.\NUL: it already has its form.
  if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) return full;
  // \\server\share\a becomes \\?\UNC\server\share\a.
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string NameFromCodePage(unsigned code_page, std::string_view bytes) {
  if (bytes.empty()) return std::string();
  UINT page = Resolved(code_page);
  int size = static_cast<int>(bytes.size());
  int units = MultiByteToWideChar(page, 0, bytes.data(), size, nullptr, 0);
  if (units <= 0) return std::string();
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  units = MultiByteToWideChar(page, 0, bytes.data(), size, &wide[0], units);
  return NameFromWide(wide.data(), static_cast<std::size_t>(units > 0 ? units : 0));
}

// A character that the code page lacks comes out as a default character, so the result may not
// lead back to the same name.
std::string CodePageFromName(unsigned code_page, std::string_view name) {
  if (name.empty()) return std::string();
  UINT page = Resolved(code_page);
  DWORD flags = ShowingFlags(page);
  std::wstring wide = WideFromName(name);
  int units = static_cast<int>(wide.size());
  int size = WideCharToMultiByte(page, flags, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  size = WideCharToMultiByte(page, flags, wide.data(), units, &bytes[0], size, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(size > 0 ? size : 0));
  return bytes;
}

// The UTF-8 code page takes no flags; every other one is kept from its best-fit table,
// which would show Lodz for a name that is not Lodz.
unsigned long ShowingFlags(unsigned code_page) {
  return Resolved(code_page) == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
}

std::size_t WholeCharactersEnd(unsigned code_page, const char* bytes, std::size_t size) {
  UINT page = Resolved(code_page);
  if (page == CP_UTF8) {
    // Only the last sequence can be cut: its lead is among the last four bytes.
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
      unsigned char byte = static_cast<unsigned char>(bytes[size - back]);
      if (IsContinuation(byte)) continue;
      std::size_t length = SequenceLength(byte);
      // A lead that needs more bytes than are there marks the cut: in 61 E2 82, E2 stands two from
      // the end but needs three, so 1 is returned.
      return length > back ? size - back : size;
    }
    return size;
  }
  // A trail byte of a double-byte code page may look like a lead byte, so the
  // characters are counted from the front.
  std::size_t i = 0;
  while (i < size) {
    if (!IsDBCSLeadByteEx(page, static_cast<BYTE>(bytes[i]))) {
      ++i;
    } else if (i + 1 < size) {
      i += 2;
    } else {
      return i;
    }
  }
  return size;
}

// Takes at most kPiece bytes per call and reports them in `taken`; the rest is for further calls.
// `wide` must hold kUnits units. True with zero `units` means that no whole character is there
// yet.
bool ConsoleText::Decode(unsigned code_page, const char* data, std::size_t size,
                         std::size_t& taken, wchar_t* wide, std::size_t& units) {
  UINT page = Resolved(code_page);
  char bytes[kPiece + sizeof cut_];
  std::size_t count = cut_size_;
  std::memcpy(bytes, cut_, count);
  taken = std::min(size, kPiece);
  std::memcpy(bytes + count, data, taken);
  count += taken;
  std::size_t whole = WholeCharactersEnd(page, bytes, count);
  // The unfinished tail, at most three bytes, is saved before the conversion, so it leads the next
  // piece even if this one fails to convert.
  cut_size_ = count - whole;
  std::memcpy(cut_, bytes + whole, cut_size_);
  units = 0;
  if (whole == 0) return true;
  int decoded = MultiByteToWideChar(page, 0, bytes, static_cast<int>(whole), wide,
                                    static_cast<int>(kUnits));
  if (decoded <= 0) return false;
  units = static_cast<std::size_t>(decoded);
  return true;
}

// Zero in `cut_` means that nothing is held. `out` needs three bytes for each unit, a held one
// included.
std::size_t ConsoleName::Store(const wchar_t* wide, std::size_t size, bool at_end, char* out) {
  std::size_t stored = 0;
  if (cut_ != 0) {
    wchar_t pair[2] = {cut_, size > 0 ? wide[0] : L'\0'};
    bool paired = size > 0 && IsLowSurrogate(static_cast<unsigned short>(wide[0]));
    stored = StoreNameFromWide(pair, paired ? 2 : 1, out);
    cut_ = 0;
    if (paired) {
      ++wide;
      --size;
    }
  }
  // While more text may come, a final high surrogate waits for its partner; at the end it is
  // stored alone.
  if (!at_end && size > 0 && IsHighSurrogate(static_cast<unsigned short>(wide[size - 1]))) {
    cut_ = wide[--size];
  }
  return stored + StoreNameFromWide(wide, size, out + stored);
}

}  // namespace platform
