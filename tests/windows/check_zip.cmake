cmake_minimum_required(VERSION 3.16)
# Fails unless the zip ZIP is what a Windows user downloads: one folder holding
# rtflines.exe, README.txt as a Windows text file (CR LF) and the example, and the .exe
# unpacked from it converts the example under WINE to the same bytes as the native
# tool NATIVE. Unpacks into WORK.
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

# As bytes, each as " xx", for a test of every line end.
file(READ "${unpacked}/README.txt" readme HEX)
string(REGEX REPLACE "(..)" " \\1" readme "${readme}")
string(REPLACE " 0d 0a" "" bare "${readme}")
string(FIND "${bare}" " 0a" bare_line_feed)
if(NOT readme MATCHES "^ ef bb bf 23 .* 0d 0a" OR NOT bare_line_feed EQUAL -1)
  message(FATAL_ERROR "README.txt is no UTF-8 text with CR LF line ends")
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
