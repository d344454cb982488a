cmake_minimum_required(VERSION 3.16)
# Fails unless the zip ZIP is what a Windows user downloads: one folder holding
# rtflines.exe, README.txt (the users' guide: a Windows-1252 text with CR LF line ends)
# and the example; unless SHA256SUMS beside it gives the hashes of the zip, of each file
# in it, of the .debug file and of the source archive beside it; unless the .exe carries
# no debug data and no symbols (read with OBJDUMP), while the address of its failure
# report, looked up in the .debug file with NM, names the function that failed; and
# unless the .exe unpacked from it converts the example under WINE to the same bytes as
# the native tool NATIVE. Unpacks into WORK.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/native")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${WORK}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${ZIP}: ${result}")
endif()

get_filename_component(folder "${ZIP}" NAME)
string(REGEX REPLACE "\\.zip$" "" folder "${folder}")
file(GLOB_RECURSE entries RELATIVE "${WORK}" "${WORK}/*")
list(SORT entries)
set(expected "${folder}/README.txt" "${folder}/einladung.rtf" "${folder}/rtflines.exe")
if(NOT entries STREQUAL expected)
  message(FATAL_ERROR "${ZIP} holds\n  ${entries}\ninstead of\n  ${expected}")
endif()
set(unpacked "${WORK}/${folder}")

# As bytes, each as " xx", for a test of every line end and of the encoding: no mark
# of UTF-8 at the start, no UTF-8 letter (C3 xx) but an umlaut as one byte, as in the
# tool's "geöffnet"; and it speaks of the files as the zip holds them.
file(READ "${unpacked}/README.txt" readme HEX)
string(REGEX REPLACE "(..)" " \\1" readme "${readme}")
string(REPLACE " 0d 0a" "" bare "${readme}")
string(FIND "${bare}" " 0a" bare_line_feed)
string(FIND "${bare}" " 0d" bare_carriage_return)
if(NOT readme MATCHES " 0d 0a" OR NOT bare_line_feed EQUAL -1 OR NOT bare_carriage_return EQUAL -1)
  message(FATAL_ERROR "README.txt is no Windows text with CR LF line ends")
endif()
if(readme MATCHES "^ ef bb bf" OR readme MATCHES " c3 [89ab]." OR NOT readme MATCHES " 67 65 f6 66 66 6e 65 74")
  message(FATAL_ERROR "README.txt is not in Windows-1252")
endif()
file(READ "${unpacked}/README.txt" readme_text)
string(REGEX REPLACE "^rtflines-([0-9.]+)-.*" "\\1" version "${folder}")
# In both languages: unpack first, SmartScreen's buttons, the output named as it is
# named, only the first of several files, what the conversion leaves, the hash on
# Windows 7, where the source lies, a quoted typed name, and what a run cut off
# leaves. The umlaut as its Windows-1252 byte.
string(ASCII 252 u_umlaut)
string(ASCII 223 sharp_s)
foreach(needed "rtflines ${version}" "einladung.rtf" "rtflines brief.rtf" "if errorlevel 1"
               "Exit-Status 1" "SHA256SUMS" "English"
               "Alle extrahieren" "Extract All"
               "Weitere Informationen" "Trotzdem ausf${u_umlaut}hren" "More info" "Run anyway"
               "brief.txt ist geschrieben" "brief.txt written"
               "mehrere Dateien zugleich" "several files dropped at once"
               "Fester Zeilenaufbau hei${sharp_s}t" "fixed line layout means"
               "Frau M\\'fcller" "\\b Ort:\\b0" "Windows 7" "PowerShell 4"
               "rtflines-${version}-src.tar.gz"
               "Pfad kopieren" "Copy as path"
               "Strg+C" "Ctrl+C" ".brief.txt.rtflines-XXXXXX.tmp" "noch einmal starten"
               "run rtflines again")
  string(FIND "${readme_text}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not say '${needed}'")
  endif()
endforeach()
if(readme_text MATCHES "examples/|CONTRIBUTING|\\.md|NAME\\.txt")
  message(FATAL_ERROR "README.txt names files that are not in the zip, or NAME.txt")
endif()

# SHA256SUMS: the zip, then each file by its path once unpacked beside it, then the
# files that lie beside the zip.
get_filename_component(zip_folder "${ZIP}" DIRECTORY)
file(STRINGS "${zip_folder}/SHA256SUMS" sums)
file(SHA256 "${ZIP}" hash)
get_filename_component(zip_name "${ZIP}" NAME)
set(expected_sums "${hash}  ${zip_name}")
foreach(entry IN LISTS entries)
  file(SHA256 "${WORK}/${entry}" hash)
  list(APPEND expected_sums "${hash}  ${entry}")
endforeach()
set(debug_file "${zip_folder}/${folder}.debug")
foreach(beside "${folder}.debug" "rtflines-${version}-src.tar.gz")
  file(SHA256 "${zip_folder}/${beside}" hash)
  list(APPEND expected_sums "${hash}  ${beside}")
endforeach()
list(SORT sums)
list(SORT expected_sums)
if(NOT sums STREQUAL expected_sums)
  message(FATAL_ERROR "SHA256SUMS beside ${ZIP} holds\n  ${sums}\ninstead of\n  ${expected_sums}")
endif()

file(COPY "${unpacked}/einladung.rtf" DESTINATION "${WORK}/native")
foreach(run "${WINE};${unpacked}/rtflines.exe;${unpacked}" "${NATIVE};${WORK}/native")
  list(POP_BACK run folder_of_run)
  execute_process(COMMAND ${run} einladung.rtf WORKING_DIRECTORY "${folder_of_run}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output INPUT_FILE /dev/null)
  # The exact bytes of the messages are the end-to-end cases' matter.
  if(NOT result EQUAL 0 OR NOT output MATCHES "^Datei einladung.rtf wird konvertiert.*Fertig")
    message(FATAL_ERROR "${run} einladung.rtf gave ${result}:\n${output}")
  endif()
endforeach()
file(SHA256 "${unpacked}/einladung.txt" from_zip)
file(SHA256 "${WORK}/native/einladung.txt" native)
if(NOT from_zip STREQUAL native)
  message(FATAL_ERROR "the .exe of ${ZIP} converts the example otherwise than the native tool")
endif()
file(SIZE "${unpacked}/einladung.txt" size)
message(STATUS "the example converted to ${size} bytes, as by the native tool")
# The guide shows the lines of the conversion as they come out: each short line of it
# stands in README.txt, indented by four blanks (line ends as file(READ) gives them).
file(READ "${unpacked}/einladung.txt" converted)
string(REPLACE "\r" "" converted "${converted}")
string(REPLACE "\r" "" readme_lines "${readme_text}")
string(REPLACE ";" "," converted "${converted}")
string(REPLACE "\n" ";" converted "${converted}")
set(shown 0)
foreach(line IN LISTS converted)
  string(LENGTH "${line}" length)
  if(length GREATER 0 AND length LESS 70)
    math(EXPR shown "${shown} + 1")
    string(FIND "${readme_lines}" "\n    ${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "README.txt does not show the example's line '${line}'")
    endif()
  endif()
endforeach()
if(shown LESS 2)
  message(FATAL_ERROR "the example gave ${shown} short lines to look for in README.txt")
endif()

# The .exe without debug sections and without a symbol table (the count of its symbols,
# 16 bytes after the PE signature, is 0).
set(exe "${unpacked}/rtflines.exe")
execute_process(COMMAND "${OBJDUMP}" -h -p "${exe}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -h -p ${exe} failed: ${result}")
endif()
file(READ "${exe}" header HEX LIMIT 4096)
string(SUBSTRING "${header}" 120 8 offset)  # where the PE signature lies, at 0x3C
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" offset "${offset}")
math(EXPR at "(0x${offset} + 16) * 2")
string(SUBSTRING "${header}" ${at} 8 symbols)
if(headers MATCHES "[ \t](\\.debug[^ \t]*|\\.gnu_debuglink)[ \t]" OR NOT symbols STREQUAL "00000000")
  message(FATAL_ERROR "the .exe of ${ZIP} carries debug data or symbols (${CMAKE_MATCH_1} ${symbols})")
endif()

# Its report of a file of too few lines, the address taken as README says: plus the image
# base, the last function of the .debug file that begins at or before it.
file(WRITE "${WORK}/kurz.rtf" "{\\rtf1\r\n}\r\n")
execute_process(COMMAND ${WINE} "${exe}" kurz.rtf WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE output INPUT_FILE /dev/null)
if(NOT output MATCHES "EStringListError in Modul rtflines\\.exe bei ([0-9A-F]+)\\.")
  message(FATAL_ERROR "no failure report for a file of two lines:\n${output}")
endif()
set(address "${CMAKE_MATCH_1}")
if(NOT headers MATCHES "\nImageBase[ \t]+([0-9a-f]+)")
  message(FATAL_ERROR "no image base in the headers of ${exe}")
endif()
set(base "${CMAKE_MATCH_1}")
string(LENGTH "${base}" width)
math(EXPR sum "0x${base} + 0x${address}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" sum "${sum}")
string(TOLOWER "${sum}" sum)
string(LENGTH "${sum}" length)
while(length LESS width)
  string(PREPEND sum "0")
  math(EXPR length "${length} + 1")
endwhile()
execute_process(COMMAND "${NM}" -C --numeric-sort "${debug_file}" OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} ${debug_file} failed: ${result}")
endif()
string(REPLACE ";" "," symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
set(function "")
foreach(line IN LISTS symbols)
  if(line MATCHES "^([0-9a-f]+) [tT] (.*)$")
    if(CMAKE_MATCH_1 STRGREATER sum)
      break()
    endif()
    set(function "${CMAKE_MATCH_2}")
  endif()
endforeach()
# The list's check fails in the converter on behalf of the caller that gave it the file.
if(NOT function MATCHES "^ConvertFile\\(")
  message(FATAL_ERROR "the report's address ${address} leads to '${function}' in ${debug_file}, not to ConvertFile")
endif()
message(STATUS "the report's address ${address} leads to ${function}")
