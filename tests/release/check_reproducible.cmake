cmake_minimum_required(VERSION 3.16)
# Fails unless the release files come out byte for byte the same from two copies of the
# source SOURCE in two folders under WORK, built one after the other: the .tar.gz of the
# release preset, and when PRESETS (separated by commas) names them, the .exe and the zip
# of the windows and windows32 presets, each with its SHA256SUMS. Each copy is a repository of its own
# holding the sources as one commit with the time of SOURCE's last commit. The second
# copy is built later, under another time zone and umask, and, when the check runs as
# root and the other user can reach WORK, as uid 65534. Prints the hashes it saw.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(NOT PRESETS)
  set(PRESETS release)
endif()
string(REPLACE "," ";" PRESETS "${PRESETS}")

execute_process(COMMAND git -c safe.directory=* -C "${SOURCE}" log -1 --format=%ct
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  set(epoch 1700000000)  # a source without its history: any fixed time will do
endif()
execute_process(COMMAND git -c safe.directory=* -c core.quotePath=false -C "${SOURCE}"
                        ls-files --cached --others --exclude-standard
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list the files of ${SOURCE}")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" files "${listing}")

# Runs COMMAND in FOLDER, as the builder of `copy` is set up to, and fails on an error.
function(run copy folder)
  execute_process(COMMAND ${${copy}_prefix} ${ARGN} WORKING_DIRECTORY "${folder}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} in ${folder} failed (${result}):\n${output}")
  endif()
endfunction()

function(make_copy copy)
  set(tree "${WORK}/${copy}/rtflines source")
  foreach(file IN LISTS files)
    if(EXISTS "${SOURCE}/${file}" AND NOT IS_DIRECTORY "${SOURCE}/${file}")
      get_filename_component(folder "${tree}/${file}" DIRECTORY)
      file(COPY "${SOURCE}/${file}" DESTINATION "${folder}")
    endif()
  endforeach()
  set(ENV{GIT_AUTHOR_DATE} "@${epoch} +0000")
  set(ENV{GIT_COMMITTER_DATE} "@${epoch} +0000")
  set(git git -c init.defaultBranch=main -c user.name=rtflines -c user.email=rtflines@localhost)
  run(${copy} "${tree}" ${git} init -q)
  run(${copy} "${tree}" ${git} add -A)
  run(${copy} "${tree}" ${git} commit -q -m "the sources")
  set(tree "${tree}" PARENT_SCOPE)
endfunction()

# The first copy, built as this user, in UTC, with umask 022.
set(first_prefix sh -c "umask 022 && exec \"$@\"" sh)
set(ENV{TZ} UTC0)
make_copy(first)
set(first_tree "${tree}")
foreach(preset IN LISTS PRESETS)
  run(first "${first_tree}" ${CMAKE_COMMAND} --preset ${preset} -DRTFLINES_TESTS=OFF)
  run(first "${first_tree}" ${CMAKE_COMMAND} --build --preset ${preset}-package)
endforeach()

# The second, seconds later, elsewhere; its compiler checks are taken over from the first.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)
set(ENV{TZ} "<+14>-14")
set(second_prefix sh -c "umask 077 && exec \"$@\"" sh)
make_copy(second)
set(second_tree "${tree}")
foreach(preset IN LISTS PRESETS)
  file(COPY "${first_tree}/build/${preset}/CMakeFiles/${CMAKE_VERSION}"
       DESTINATION "${second_tree}/build/${preset}/CMakeFiles")
endforeach()
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
set(other_user setpriv --reuid=65534 --regid=65534 --clear-groups)
set(builder "this user")
if(uid STREQUAL "0")
  execute_process(COMMAND chown -R 65534:65534 "${WORK}/second")
  execute_process(COMMAND ${other_user} test -w "${second_tree}" RESULT_VARIABLE reachable
                  OUTPUT_QUIET ERROR_QUIET)
  if(reachable EQUAL 0)
    set(second_prefix ${other_user} ${second_prefix})
    set(builder "uid 65534")
  endif()
endif()
foreach(preset IN LISTS PRESETS)
  run(second "${second_tree}" ${CMAKE_COMMAND} --preset ${preset} -DRTFLINES_TESTS=OFF)
  run(second "${second_tree}" ${CMAKE_COMMAND} --build --preset ${preset}-package)
endforeach()
message(STATUS "built in '${first_tree}' and, as ${builder}, in '${second_tree}'")

# The files to compare, and for the .exe its header's time stamp, which must be the
# commit's: little-endian at 8 bytes after the PE signature.
math(EXPR stamp "${epoch}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" stamp "${stamp}")
string(LENGTH "${stamp}" length)
while(length LESS 8)
  string(PREPEND stamp "0")
  math(EXPR length "${length} + 1")
endwhile()
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" stamp "${stamp}")
set(differences "")
foreach(preset IN LISTS PRESETS)
  file(GLOB archives RELATIVE "${first_tree}" "${first_tree}/build/${preset}/rtflines-*.zip"
       "${first_tree}/build/${preset}/rtflines-*.tar.gz")
  set(compared ${archives} build/${preset}/SHA256SUMS)
  if(EXISTS "${first_tree}/build/${preset}/rtflines.exe")
    list(APPEND compared build/${preset}/rtflines.exe)
    file(READ "${first_tree}/build/${preset}/rtflines.exe" header HEX LIMIT 4096)
    string(SUBSTRING "${header}" 120 8 offset)  # where the PE signature lies, at 0x3C
    string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" offset "${offset}")
    math(EXPR at "(0x${offset} + 8) * 2")
    string(SUBSTRING "${header}" ${at} 8 found)
    if(NOT found STREQUAL stamp)
      string(APPEND differences "\n  the time stamp of build/${preset}/rtflines.exe is ${found}, not the commit's ${stamp}")
    endif()
  endif()
  if(NOT archives)
    string(APPEND differences "\n  no archive in build/${preset}")
  endif()
  foreach(file IN LISTS compared)
    file(SHA256 "${first_tree}/${file}" first)
    file(SHA256 "${second_tree}/${file}" second)
    message(STATUS "${first}  ${file}")
    if(NOT first STREQUAL second)
      string(APPEND differences "\n  ${file}: ${first} and ${second}")
    endif()
  endforeach()
endforeach()
if(differences)
  message(FATAL_ERROR "the two builds differ:${differences}")
endif()
file(REMOVE_RECURSE "${WORK}")
