# The Windows build, tested from this build's test run: the end-to-end cases again with
# rtflines.exe under Wine, the unit and process tests of the Windows build under Wine,
# and the imports of the .exe. Off unless RTFLINES_WINDOWS_BUILD names a built Windows
# tree.
set(RTFLINES_WINDOWS_BUILD "" CACHE PATH
    "Build tree of the Windows cross build whose rtflines.exe the tests also run under Wine")
if(NOT RTFLINES_WINDOWS_BUILD)
  return()
endif()

find_program(RTFLINES_WINE NAMES wine wine64 REQUIRED)
find_program(RTFLINES_WINEBOOT NAMES wineboot REQUIRED)
find_program(RTFLINES_WINESERVER NAMES wineserver REQUIRED)
find_program(RTFLINES_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)

set(exe "${RTFLINES_WINDOWS_BUILD}/rtflines.exe")
set(helper "${RTFLINES_WINDOWS_BUILD}/tests/rtflines_windows_helper.exe")
set(unit_tests "${RTFLINES_WINDOWS_BUILD}/tests/rtflines_unit_tests.exe")
set(process_tests "${RTFLINES_WINDOWS_BUILD}/tests/rtflines_process_tests.exe")

# Wine hands names between the two systems (file names, the command line it builds from
# the Unix arguments) in the character set of the Unix locale: a UTF-8 one, so that every
# name a Windows shell can give passes unchanged. Its ANSI code page is then Windows-1252.
# Where the machine has no UTF-8 locale, one is made in this build tree.
execute_process(COMMAND locale -a OUTPUT_VARIABLE locales ERROR_QUIET)
if(locales MATCHES "(^|\n)C\\.(utf8|UTF-8)(\n|$)")
  set(wine_locale "LC_ALL=C.UTF-8")
else()
  set(locale_folder "${CMAKE_CURRENT_BINARY_DIR}/locale")
  execute_process(COMMAND localedef -i en_US -f UTF-8 "${locale_folder}/en_US.UTF-8"
                  RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
  if(NOT made EQUAL 0 AND NOT EXISTS "${locale_folder}/en_US.UTF-8")
    message(FATAL_ERROR "no UTF-8 locale for Wine, and localedef could not make one")
  endif()
  set(wine_locale "LOCPATH=${locale_folder}" "LC_ALL=en_US.UTF-8")
endif()

# One Wine prefix for the whole test run, made afresh by its first test (creating it
# takes seconds) and served by one wineserver that the last test stops.
set(prefix "${CMAKE_CURRENT_BINARY_DIR}/wine-prefix")
# Should the prefix's services start again, they run no desktop menu builder either.
set(wine_environment "WINEPREFIX=${prefix}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=winemenubuilder.exe=d"
    ${wine_locale})
add_test(NAME wine.prefix
  COMMAND ${CMAKE_COMMAND} -DPREFIX=${prefix} -DWINEBOOT=${RTFLINES_WINEBOOT}
          -DWINESERVER=${RTFLINES_WINESERVER} -P ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.cmake)
add_test(NAME wine.stop COMMAND ${RTFLINES_WINESERVER} -k)
set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${wine_environment}")
set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${wine_environment}")

# The end-to-end program of this build, once more, with the .exe as the tool. Its
# command has a ';' between its words, which the properties of the discovered tests
# cannot carry; a file of our own, read after the discovered list, sets them.
gtest_discover_tests(rtflines_e2e_tests
  TEST_PREFIX wine.
  TEST_LIST rtflines_wine_e2e_tests
  DISCOVERY_TIMEOUT 60)
string(JOIN "\\;" command "${RTFLINES_WINE}" "${exe}")
set(properties "${CMAKE_CURRENT_BINARY_DIR}/wine_e2e_properties.cmake")
file(WRITE "${properties}"
  "set_tests_properties(\${rtflines_wine_e2e_tests} PROPERTIES\n"
  "  FIXTURES_REQUIRED wine LABELS wine\n"
  "  ENVIRONMENT [==[RTFLINES_COMMAND=${command};RTFLINES_WINDOWS_HELPER=${helper};${wine_environment}]==])\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties}")

add_test(NAME wine.unit_tests COMMAND ${RTFLINES_WINE} ${unit_tests})
add_test(NAME wine.process_tests COMMAND ${RTFLINES_WINE} ${process_tests})
set_tests_properties(wine.unit_tests wine.process_tests PROPERTIES
  FIXTURES_REQUIRED wine LABELS wine ENVIRONMENT "${wine_environment}")

add_test(NAME windows.imports
  COMMAND ${CMAKE_COMMAND} -DEXE=${exe} -DOBJDUMP=${RTFLINES_MINGW_OBJDUMP}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_imports.cmake)
add_test(NAME windows.resources
  COMMAND ${CMAKE_COMMAND} -DEXE=${exe} -DOBJDUMP=${RTFLINES_MINGW_OBJDUMP}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/check_resources.cmake)
