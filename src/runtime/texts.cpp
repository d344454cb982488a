/*
 * Fills a message pattern by splicing the value over the first '%' and whatever byte follows it.
 */
#include "runtime/texts.h"

namespace texts {

std::string Substitute(std::string_view pattern, std::string_view value) {
  std::string_view::size_type mark = pattern.find('%');
  // A '%' that ends the pattern stays as text.
  if (mark == std::string_view::npos || mark + 1 >= pattern.size()) return std::string(pattern);
  std::string text;
  text.reserve(pattern.size() + value.size());
  text.append(pattern.substr(0, mark)).append(value).append(pattern.substr(mark + 2));
  return text;
}

}  // namespace texts
