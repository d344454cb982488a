// File names on Windows. The tool holds a name as bytes: the system's UTF-16 name in
// WTF-8, the UTF-8 form that also carries a lone surrogate, so that every name the
// system can hand over comes back to it unchanged. The system's calls get the UTF-16
// form, and a path for a file call in its \\?\ form, which no MAX_PATH limit binds.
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

/// The path to hand to a file call: the full path in its \\?\ form (\\?\UNC\ for a
/// share); a name given in \\?\ or \\.\ form is taken as it is. Empty when the system
/// cannot make the name a full path (an empty name among them).
std::wstring SystemPath(std::string_view name);

}  // namespace platform
