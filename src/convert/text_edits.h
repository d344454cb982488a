// The two string edits of the conversion, on bytes in place. Searches are byte for byte
// and case-sensitive; both edits run in time linear in the string's length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The offset of the first occurrence of `text` in data[0, size), or `size` when there
/// is none (also for an empty text).
std::size_t FindText(const char* data, std::size_t size, std::string_view text);

/// Removes every occurrence of the non-empty `text` from data[0, size), in place, also
/// those that a removal forms from the bytes around it, exactly as if each search started
/// again at the first byte. `first` is the offset of the first occurrence. Returns the
/// number of bytes left; `untouched` receives how many bytes at the front stayed as they
/// were (removals formed over the first occurrence reach back before it).
std::size_t DeleteAllFrom(char* data, std::size_t size, std::string_view text, std::size_t first,
                          std::size_t& untouched);

/// Replaces the `length` bytes at offset `at` of data[0, size) by `replacement`, which is
/// no longer. Returns the new size.
std::size_t ReplaceAt(char* data, std::size_t size, std::size_t at, std::size_t length,
                      std::string_view replacement);

/// `line` without any occurrence of `text`, also none formed by a removal.
void DeleteAll(std::string& line, std::string_view text);

/// `line` with its first occurrence of `text` replaced by `replacement`.
void ReplaceFirst(std::string& line, std::string_view text, std::string_view replacement);
