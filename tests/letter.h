// The worked letter that the tests share: eighteen lines in (a header of eight, a body
// with every edit, a trailer of two), four lines of 73 bytes out.
#pragma once

#include <string>

namespace letter {

inline const std::string kHeader = "H1\r\nH2\r\nH3\r\nH4\r\nH5\r\nH6\r\nH7\r\nH8\r\n";
inline const std::string kTrailer = "\\par \r\n}\r\n";

inline const std::string kInput = kHeader +
                                  "\\li0\\fi0 \\ul1 Titel\\ul0 \\par \r\n"
                                  "\\i1 kursiv\\i0  normal\r\n"
                                  "\r\n"
                                  "\\f1 \\b0 Text\\fs24  mit\\fs24  Umbruch\r\n"
                                  "am Zeilenende.\\par \\par \r\n"
                                  "\\par \r\n"
                                  "\\b Fett\\b0\r\n"
                                  "\\i0 \r\n" +
                                  kTrailer;

inline const std::string kText =
    "Titelkursiv normal\r\n"
    "  Text mit Umbrucham Zeilenende.\\par \r\n"
    "\r\n"
    "\\b Fett\\b0\r\n";

}  // namespace letter
