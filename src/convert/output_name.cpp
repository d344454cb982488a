/*
 * A single search for the last dot or separator decides where the name is cut.
 */
#include "convert/output_name.h"

std::string OutputName(std::string_view input_name) {
  std::string_view::size_type delimiter = input_name.find_last_of(".\\/:");
  std::string_view stem = input_name;
  // In "a.b/c" the slash comes last, giving "a.b/c.txt".
  if (delimiter != std::string_view::npos && input_name[delimiter] == '.') {
    stem = input_name.substr(0, delimiter);
  }
  std::string name(stem);
  name += ".txt";
  return name;
}
