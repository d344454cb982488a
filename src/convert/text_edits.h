// The two string edits of the conversion. Searches are byte for byte and case-sensitive;
// both run in time linear in the string's length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The offset of the first occurrence of `text` in data[0, size), or `size` when there
/// is none (also for an empty text).
std::size_t FindText(const char* data, std::size_t size, std::string_view text);

/// Removes every occurrence of `text` from the bytes src[0, size) and stores the rest at
/// `dst`, which may be `src` itself or lie before it. Occurrences that a removal forms
/// from the bytes around it go too, exactly as if each search started again at the first
/// byte. Returns the number of bytes left.
std::size_t DeleteAllInto(char* dst, const char* src, std::size_t size, std::string_view text);

/// Replaces the first occurrence of `text` in data[0, size) by `replacement`, which is
/// no longer than `text`. Returns the new size.
std::size_t ReplaceFirstInPlace(char* data, std::size_t size, std::string_view text,
                                std::string_view replacement);

/// `line` without any occurrence of `text`, also none formed by a removal.
void DeleteAll(std::string& line, std::string_view text);

/// `line` with its first occurrence of `text` replaced by `replacement`.
void ReplaceFirst(std::string& line, std::string_view text, std::string_view replacement);
