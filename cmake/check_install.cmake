cmake_minimum_required(VERSION 3.16)
# Installs the build tree BUILD into the fresh folder PREFIX and fails unless the tool
# lies in bin/ and its README and the example in share/doc/rtflines/, and the installed
# tool converts the installed example.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed: ${result}")
endif()
file(GLOB_RECURSE installed RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected bin/rtflines share/doc/rtflines/README.md share/doc/rtflines/einladung.rtf)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed\n  ${installed}\ninstead of\n  ${expected}")
endif()
file(COPY "${PREFIX}/share/doc/rtflines/einladung.rtf" DESTINATION "${PREFIX}/run")
execute_process(COMMAND "${PREFIX}/bin/rtflines" einladung.rtf WORKING_DIRECTORY "${PREFIX}/run"
                INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/run/einladung.txt")
  message(FATAL_ERROR "the installed tool did not convert the example: ${result}")
endif()
