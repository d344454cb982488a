#include "platform/names_win32.h"

#include <cwchar>

#include "platform/files_win32.h"

namespace platform {
namespace {

constexpr wchar_t kReplacementCharacter = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring WideFromName(std::string_view name) {
  std::wstring wide;
  wide.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    unsigned char lead = static_cast<unsigned char>(name[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3
                         : lead >= 0xC2 ? 2 : 0;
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
    if (!whole || code < kSmallest[length] || code > 0x10FFFF) {
      wide += kReplacementCharacter;
      ++i;
      continue;
    }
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

std::string NameFromWide(const wchar_t* wide, std::size_t size) {
  std::string name;
  name.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    unsigned long unit = static_cast<unsigned short>(wide[i]);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < size) {
      unsigned long low = static_cast<unsigned short>(wide[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(name, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(name, unit);
  }
  return name;
}

std::wstring SystemPath(std::string_view name) {
  std::wstring wide = WideFromName(name);
  if (StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return wide;
  DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::wstring();
  std::wstring full(needed, L'\0');
  DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return std::wstring();
  full.resize(length);
  // A device name (NUL, CON) comes back as \\.\NUL: it already has its form.
  if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace platform
