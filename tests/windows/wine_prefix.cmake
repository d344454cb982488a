cmake_minimum_required(VERSION 3.16)
# Makes a new Wine prefix at PREFIX and
# starts its wineserver for good, so that each test's program starts in a fraction of a
# second instead of bringing up the prefix's services again. The stop test ends it.
#
# The services that Wine starts in the background inherit the standard streams of the
# process that starts them, and outlive it; here they get a log file, so that no test's
# output pipe stays open after its program has ended.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} -all)
file(REMOVE_RECURSE "${PREFIX}")
set(log "${PREFIX}.log")
file(REMOVE "${log}")
# No installers for the .NET and HTML runtimes, no desktop menu entries: the tests need
# none of them, and the menu entries would land in the user's home.
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
foreach(step "${WINEBOOT};-i" "${WINESERVER};-w" "${WINESERVER};-p" "${WINEBOOT}")
  execute_process(COMMAND ${step} RESULT_VARIABLE result
                  INPUT_FILE /dev/null OUTPUT_FILE "${log}" ERROR_FILE "${log}")
  if(NOT result EQUAL 0)
    file(READ "${log}" output)
    message(FATAL_ERROR "${step} failed (${result}):\n${output}")
  endif()
endforeach()
