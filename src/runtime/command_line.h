// The items of the command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// The items after the program's own name in a command line given as one string:
/// items are split at bytes 1 to 32 outside double quotes, quotes never belong to an
/// item, and an empty pair of quotes between items is no item. Items are taken whole,
/// whatever their length.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

/// The items after the program's name of this process's command line; none is empty.
std::vector<std::string> ArgumentItems();
