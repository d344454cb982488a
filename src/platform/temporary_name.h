// What the saves of every system share of the temporary file: its name beside the target,
// and its exclusive creation under six random letters. Written once for the POSIX and the
// Windows save and the tests' fake platform, over the system's own characters.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

/// The form of a temporary file's name; the six X are its random letters.
inline constexpr char kTemporarySuffix[] = ".rtflines-XXXXXX.tmp";
inline constexpr std::size_t kRandomLetters = 6;
inline constexpr std::size_t kRandomFromEnd = 10;  // where the letters stand in a name

/// The temporary name for the target `base` in `folder` (empty, or ending in its
/// separator): ".BASE.rtflines-XXXXXX.tmp", or ".rtflines-XXXXXX.tmp" where the long form
/// would pass `limit` characters for one name, so that the temporary name never fails a
/// save that the target's own name allows.
template <class String>
String TemporaryNameFor(const String& folder, const String& base, std::size_t limit) {
  constexpr std::size_t kSuffixLength = sizeof kTemporarySuffix - 1;
  String name = folder;
  if (1 + base.size() + kSuffixLength <= limit) {
    name += '.';
    name += base;
  }
  name.append(kTemporarySuffix, kTemporarySuffix + kSuffixLength);
  return name;
}

/// Writes six letters made from `bytes` over the X of `name` (a temporary name).
template <class String>
void SpellLetters(const unsigned char (&bytes)[kRandomLetters], String& name) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t i = 0; i < kRandomLetters; ++i) {
    name[name.size() - kRandomFromEnd + i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
  }
}

/// Creates the temporary file under fresh letters from the system's random source, so
/// that no other process can guess the name before it exists: `random(bytes)` fills the
/// bytes, `create(name, taken)` makes the file only where no entry has the name (sets
/// `taken` where one has). At most 100 names are tried.
template <class String, class Random, class Create>
bool CreateUnderFreshName(String& name, Random&& random, Create&& create) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char bytes[kRandomLetters];
    if (!random(bytes)) return false;
    SpellLetters(bytes, name);
    bool taken = false;
    if (create(name, taken)) return true;
    if (!taken) return false;
  }
  return false;
}

}  // namespace platform
