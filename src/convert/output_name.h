// The name of the converted file.
#pragma once

#include <string>
#include <string_view>

/// `input_name` with its extension replaced by ".txt", or ".txt" appended when it has
/// none. The extension starts at the last dot behind the last '\', '/' or ':'.
std::string OutputName(std::string_view input_name);
