cmake_minimum_required(VERSION 3.16)
# Fails unless the zip ZIP is what a Windows user downloads: one folder holding
# rtflines.exe, README.txt (the users' guide: a Windows-1252 text with CR LF line ends)
# and the example; unless SHA256SUMS beside it gives the hashes of the zip and of each
# file in it; and unless the .exe unpacked from it converts the example under WINE to the
# same bytes as the native tool NATIVE. Unpacks into WORK.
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
foreach(needed "rtflines ${version}" "einladung.rtf" "rtflines brief.rtf" "if errorlevel 1"
               "Exit-Status 1" "SHA256SUMS" "English")
  string(FIND "${readme_text}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.txt does not say '${needed}'")
  endif()
endforeach()
if(readme_text MATCHES "examples/|CONTRIBUTING|\\.md")
  message(FATAL_ERROR "README.txt names files that are not in the zip")
endif()

# SHA256SUMS: the zip, then each file by its path once unpacked beside it.
get_filename_component(zip_folder "${ZIP}" DIRECTORY)
file(STRINGS "${zip_folder}/SHA256SUMS" sums)
file(SHA256 "${ZIP}" hash)
get_filename_component(zip_name "${ZIP}" NAME)
set(expected_sums "${hash}  ${zip_name}")
foreach(entry IN LISTS entries)
  file(SHA256 "${WORK}/${entry}" hash)
  list(APPEND expected_sums "${hash}  ${entry}")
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
