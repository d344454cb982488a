# The Windows builds, tested from this build's test run: for each, the end-to-end cases
# again with its rtflines.exe under Wine, its unit and process tests under Wine, the
# imports of the .exe, and the .exe of its zip converting the example. Off unless
# RTFLINES_WINDOWS_BUILD (64-bit) or RTFLINES_WINDOWS32_BUILD (32-bit) names a built
# Windows tree whose zip has been made (the package target).
set(RTFLINES_WINDOWS_BUILD "" CACHE PATH
    "Build tree of the 64-bit Windows cross build whose programs the tests also run under Wine")
set(RTFLINES_WINDOWS32_BUILD "" CACHE PATH
    "Build tree of the 32-bit Windows cross build whose programs the tests also run under Wine")
if(NOT RTFLINES_WINDOWS_BUILD AND NOT RTFLINES_WINDOWS32_BUILD)
  return()
endif()

find_program(RTFLINES_WINE NAMES wine wine64 REQUIRED)
find_program(RTFLINES_WINEBOOT NAMES wineboot REQUIRED)
find_program(RTFLINES_WINESERVER NAMES wineserver REQUIRED)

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
# takes seconds) and served by one wineserver that the last test stops. A 64-bit prefix
# runs the 32-bit programs as well.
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

# The tests of the Windows build in BUILD, named NAME.* (wine.*, wine32.*); its objects
# are read with the objdump of the mingw-w64 target TARGET, and its zip is
# rtflines-VERSION-SYSTEM.zip.
function(add_wine_suite name build target system)
  find_program(RTFLINES_OBJDUMP_${system} NAMES ${target}-objdump REQUIRED)
  find_program(RTFLINES_NM_${system} NAMES ${target}-nm REQUIRED)
  set(exe "${build}/rtflines.exe")
  set(helper "${build}/tests/rtflines_windows_helper.exe")

  # The end-to-end program of this build, once more, with the .exe as the tool. Its
  # command has a ';' between its words, which the properties of the discovered tests
  # cannot carry; a file of our own, read after the discovered list, sets them.
  gtest_discover_tests(rtflines_e2e_tests
    TEST_PREFIX ${name}.
    TEST_LIST rtflines_${name}_e2e_tests
    DISCOVERY_TIMEOUT 60)
  string(JOIN "\\;" command "${RTFLINES_WINE}" "${exe}")
  set(properties "${CMAKE_CURRENT_BINARY_DIR}/${name}_e2e_properties.cmake")
  file(WRITE "${properties}"
    "set_tests_properties(\${rtflines_${name}_e2e_tests} PROPERTIES\n"
    "  FIXTURES_REQUIRED wine LABELS wine\n"
    "  ENVIRONMENT [==[RTFLINES_COMMAND=${command};RTFLINES_WINDOWS_HELPER=${helper};${wine_environment}]==])\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties}")

  add_test(NAME ${name}.unit_tests COMMAND ${RTFLINES_WINE} ${build}/tests/rtflines_unit_tests.exe)
  add_test(NAME ${name}.process_tests COMMAND ${RTFLINES_WINE} ${build}/tests/rtflines_process_tests.exe)
  add_test(NAME ${name}.zip
    COMMAND ${CMAKE_COMMAND} -DZIP=${build}/rtflines-${PROJECT_VERSION}-${system}.zip
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}-zip -DWINE=${RTFLINES_WINE}
            -DNATIVE=$<TARGET_FILE:rtflines> -DOBJDUMP=${RTFLINES_OBJDUMP_${system}}
            -DNM=${RTFLINES_NM_${system}} -P ${CMAKE_CURRENT_LIST_DIR}/check_zip.cmake)
  set_tests_properties(${name}.unit_tests ${name}.process_tests ${name}.zip PROPERTIES
    FIXTURES_REQUIRED wine LABELS wine ENVIRONMENT "${wine_environment}")

  add_test(NAME ${name}.imports
    COMMAND ${CMAKE_COMMAND} -DEXE=${exe} -DOBJDUMP=${RTFLINES_OBJDUMP_${system}}
            -P ${CMAKE_CURRENT_LIST_DIR}/check_imports.cmake)
  add_test(NAME ${name}.resources
    COMMAND ${CMAKE_COMMAND} -DEXE=${exe} -DOBJDUMP=${RTFLINES_OBJDUMP_${system}}
            -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/check_resources.cmake)
endfunction()

if(RTFLINES_WINDOWS_BUILD)
  add_wine_suite(wine "${RTFLINES_WINDOWS_BUILD}" x86_64-w64-mingw32 win64)
endif()
if(RTFLINES_WINDOWS32_BUILD)
  add_wine_suite(wine32 "${RTFLINES_WINDOWS32_BUILD}" i686-w64-mingw32 win32)
endif()
