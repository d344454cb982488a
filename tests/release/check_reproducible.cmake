cmake_minimum_required(VERSION 3.16)
# Fails unless the release files come out byte for byte the same from the source archive
# and from a clone of the source SOURCE, built one after the other in two folders under
# WORK: the .tar.gz of the release preset, and when PRESETS (separated by commas) names
# them, the .exe, its .debug and the zip of the windows and windows32 presets, each build
# with its source archive and its SHA256SUMS. The source becomes a repository of its own
# holding the files as one commit with the time of SOURCE's last commit. Its source
# archive, unpacked where no git repository encloses it, is the first tree; a clone with
# core.autocrlf=true, built later, under another time zone and umask, and, when the check
# runs as root and the other user can reach WORK, as uid 65534, the second. Prints the
# hashes it saw.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
if(NOT PRESETS)
  set(PRESETS release)
endif()
string(REPLACE "," ";" PRESETS "${PRESETS}")
# No git command below WORK finds the repository that holds SOURCE (and, in a test run,
# WORK): the first tree has no git of its own.
set(ENV{GIT_CEILING_DIRECTORIES} "${WORK}")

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

# Gives the tree TREE the compiler checks that the tree FROM made, to save their time.
function(take_checks tree from)
  foreach(preset IN LISTS PRESETS)
    if(EXISTS "${from}/build/${preset}/CMakeFiles/${CMAKE_VERSION}")
      file(COPY "${from}/build/${preset}/CMakeFiles/${CMAKE_VERSION}"
           DESTINATION "${tree}/build/${preset}/CMakeFiles")
    endif()
  endforeach()
endfunction()

# Builds each preset's release files in the tree of `copy`.
function(build copy tree)
  foreach(preset IN LISTS PRESETS)
    run(${copy} "${tree}" ${CMAKE_COMMAND} --preset ${preset} -DRTFLINES_TESTS=OFF)
    run(${copy} "${tree}" ${CMAKE_COMMAND} --build --preset ${preset}-package)
  endforeach()
endfunction()

# The repository, with the files as they are in SOURCE, LF line ends and all.
set(ENV{TZ} UTC0)
set(repository_prefix sh -c "umask 022 && exec \"$@\"" sh)
set(repository "${WORK}/repository")
foreach(file IN LISTS files)
  if(EXISTS "${SOURCE}/${file}" AND NOT IS_DIRECTORY "${SOURCE}/${file}")
    get_filename_component(folder "${repository}/${file}" DIRECTORY)
    file(COPY "${SOURCE}/${file}" DESTINATION "${folder}")
  endif()
endforeach()
set(ENV{GIT_AUTHOR_DATE} "@${epoch} +0000")
set(ENV{GIT_COMMITTER_DATE} "@${epoch} +0000")
set(git git -c init.defaultBranch=main -c user.name=rtflines -c user.email=rtflines@localhost)
run(repository "${repository}" ${git} init -q)
run(repository "${repository}" ${git} add -A)
run(repository "${repository}" ${git} commit -q -m "the sources")
run(repository "${repository}" ${CMAKE_COMMAND} --preset release -DRTFLINES_TESTS=OFF)
run(repository "${repository}" ${CMAKE_COMMAND} --build --preset release --target source_package)
file(GLOB source_archive "${repository}/build/release/rtflines-*-src.tar.gz")
get_filename_component(source_archive_name "${source_archive}" NAME)

# The first tree: the source archive unpacked, as this user, in UTC, with umask 022.
set(first_prefix ${repository_prefix})
file(MAKE_DIRECTORY "${WORK}/first/unpacked source")
run(first "${WORK}/first/unpacked source" tar -xzf "${source_archive}")
file(GLOB first_tree "${WORK}/first/unpacked source/*")
if(EXISTS "${first_tree}/.git")
  message(FATAL_ERROR "the source archive holds .git")
endif()
take_checks("${first_tree}" "${repository}")
build(first "${first_tree}")

# The second, seconds later, elsewhere: a clone that asks for CR LF line ends.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 2)
set(ENV{TZ} "<+14>-14")
set(second_prefix sh -c "umask 077 && exec \"$@\"" sh)
set(second_tree "${WORK}/second/rtflines source")
file(MAKE_DIRECTORY "${WORK}/second")
run(second "${WORK}/second" git clone -q -c core.autocrlf=true
    "${repository}" "${second_tree}")
take_checks("${second_tree}" "${first_tree}")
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
build(second "${second_tree}")
message(STATUS "built from the source archive in '${first_tree}' and, as ${builder}, "
               "from a clone with CR LF line ends in '${second_tree}'")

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
       "${first_tree}/build/${preset}/rtflines-*.tar.gz" "${first_tree}/build/${preset}/rtflines-*.debug")
  set(compared ${archives} build/${preset}/SHA256SUMS)
  # Each build's source archive is the one it was built from.
  file(SHA256 "${source_archive}" original)
  file(SHA256 "${first_tree}/build/${preset}/${source_archive_name}" rebuilt)
  if(NOT original STREQUAL rebuilt)
    string(APPEND differences "\n  build/${preset}/${source_archive_name} is not the archive it was built from")
  endif()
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
