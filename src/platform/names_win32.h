// File names on Windows. The tool holds a name as bytes: the system's UTF-16 name in
// WTF-8, the UTF-8 form that also carries a lone surrogate, so that every name the
// system can hand over comes back to it unchanged. The system's calls get the UTF-16
// form, and a path for a file call in its \\?\ form, which no MAX_PATH limit binds.
// A name becomes bytes of a code page only where it is shown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// The UTF-16 name that `name` (WTF-8) stands for; a byte that belongs to no sequence
/// becomes U+FFFD.
std::wstring WideFromName(std::string_view name);

/// The WTF-8 form of `size` UTF-16 code units.
std::string NameFromWide(const wchar_t* wide, std::size_t size);

/// NameFromWide into `out`, which has room for three bytes per unit; gives the number of
/// bytes stored. Asks for no memory.
std::size_t StoreNameFromWide(const wchar_t* wide, std::size_t size, char* out);

/// The path to hand to a file call: the full path in its \\?\ form (\\?\UNC\ for a
/// share); a name given in \\?\ or \\.\ form is taken as it is. Empty when the system
/// cannot make the name a full path (an empty name among them) and for a name holding a
/// NUL, which no file call could be given whole.
std::wstring SystemPath(std::string_view name);

/// The name that `bytes`, text in code page `code_page` (CP_ACP for the system's ANSI
/// code page), spell. Bytes that form no character take the code page's own stand-in.
std::string NameFromCodePage(unsigned code_page, std::string_view bytes);

/// The bytes that show `name` in code page `code_page`. A character that the code page
/// cannot spell becomes its default character, never a look-alike letter.
std::string CodePageFromName(unsigned code_page, std::string_view name);

/// The flags of WideCharToMultiByte with which `code_page` shows what it cannot spell as
/// its default character, never as a look-alike letter (CP_ACP: the ANSI code page).
unsigned long ShowingFlags(unsigned code_page);

/// The length of the longest start of `bytes` (text in `code_page`, starting on a
/// character) that ends on a whole character: all of it, or less when its last bytes
/// begin a character that continues in bytes still to come. Asks for no memory.
std::size_t WholeCharactersEnd(unsigned code_page, const char* bytes, std::size_t size);

/// ANSI text on its way to a console, in pieces: each call decodes the whole characters
/// of a piece, a character that the piece cuts off completed by the next call. Asks for
/// no memory.
class ConsoleText {
 public:
  static constexpr std::size_t kPiece = 256;      // bytes taken per call at most
  static constexpr std::size_t kUnits = kPiece + 4;  // room `wide` needs

  /// Takes up to kPiece bytes of `data` (text in `code_page`) and stores the UTF-16 units
  /// of what the last call held back and of the taken bytes, but for a character they
  /// leave unfinished, in `wide`. False when the system cannot decode them.
  bool Decode(unsigned code_page, const char* data, std::size_t size, std::size_t& taken,
              wchar_t* wide, std::size_t& units);

 private:
  char cut_[4] = {};
  std::size_t cut_size_ = 0;
};

/// What a console hands over as UTF-16, in pieces, as name bytes: a high surrogate at the
/// end of a piece waits for the low half that the next piece may begin with. Asks for no
/// memory.
class ConsoleName {
 public:
  /// Stores in `out` (room for 3 bytes per unit and 4 more) the name bytes of what the last
  /// call held back and of `wide`, holding back a high surrogate that ends it, unless the
  /// input has ended (`at_end`); gives the number of bytes stored.
  std::size_t Store(const wchar_t* wide, std::size_t size, bool at_end, char* out);

 private:
  wchar_t cut_ = 0;
};

}  // namespace platform
