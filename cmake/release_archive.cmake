cmake_minimum_required(VERSION 3.16)
# Makes the release archive ARCHIVE, a .zip or a .tar.gz, from the files that FILES names
# (a CMake file setting release_files to triples SOURCE DESTINATION KIND, each destination
# a path below the archive's one folder, each kind "program" or "document"). When SUMS
# names a file, it writes there the archive's hash, those of the files it holds, by the
# path they get when it is unpacked, and those of the files BESIDE names (a list), which
# lie beside the archive.
#
# The bytes depend on nothing but the files, their order and EPOCH: every entry has the
# time EPOCH (in UTC), owner and group 0 and mode 0755 (programs) or 0644, and the entries
# come in the order given, without entries for folders. GNU tar and gzip make the
# .tar.gz; the zip comes from Info-ZIP's zip, without the extra fields of Unix owners
# and times.
include("${FILES}")
get_filename_component(archive_name "${ARCHIVE}" NAME)
string(REGEX REPLACE "(\\.zip|\\.tar\\.gz)$" "" root "${archive_name}")
set(staging "${ARCHIVE}.staging")
file(REMOVE_RECURSE "${staging}")
file(REMOVE "${ARCHIVE}")

set(entries)
set(sums)
list(LENGTH release_files count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 3)
  math(EXPR destination_at "${at} + 1")
  math(EXPR kind_at "${at} + 2")
  list(GET release_files ${at} source)
  list(GET release_files ${destination_at} destination)
  list(GET release_files ${kind_at} kind)
  get_filename_component(folder "${staging}/${root}/${destination}" DIRECTORY)
  get_filename_component(name "${destination}" NAME)
  if(IS_DIRECTORY "${source}" OR NOT EXISTS "${source}")
    message(FATAL_ERROR "no file ${source} for ${destination}")
  endif()
  if(kind STREQUAL "program")
    set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    set(mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  file(MAKE_DIRECTORY "${folder}")
  configure_file("${source}" "${folder}/${name}" COPYONLY)
  file(CHMOD "${folder}/${name}" PERMISSIONS ${mode})
  list(APPEND entries "${root}/${destination}")
  file(SHA256 "${source}" hash)
  string(APPEND sums "${hash}  ${root}/${destination}\n")
endforeach()

# DOS times in a zip are local times: UTC makes them the same for every builder.
set(ENV{TZ} UTC0)
if(ARCHIVE MATCHES "\\.zip$")
  find_program(RTFLINES_ZIP zip)
  if(NOT RTFLINES_ZIP)
    message(FATAL_ERROR "the Windows archive needs the zip program (Debian package zip)")
  endif()
  execute_process(COMMAND touch -d "@${EPOCH}" ${entries} WORKING_DIRECTORY "${staging}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot set the time of the files for ${ARCHIVE}")
  endif()
  execute_process(COMMAND "${RTFLINES_ZIP}" -X -q "${ARCHIVE}" ${entries}
                  WORKING_DIRECTORY "${staging}" RESULT_VARIABLE result)
else()
  execute_process(
    COMMAND tar --format=gnu --owner=0 --group=0 --numeric-owner "--mtime=@${EPOCH}"
            --no-recursion -cf - ${entries}
    COMMAND gzip -n -9
    WORKING_DIRECTORY "${staging}" OUTPUT_FILE "${ARCHIVE}" RESULTS_VARIABLE result)
  string(REPLACE ";" "" result "${result}")
  if(result STREQUAL "00")
    set(result 0)
  endif()
endif()
if(NOT result EQUAL 0)
  file(REMOVE "${ARCHIVE}")
  message(FATAL_ERROR "cannot make ${ARCHIVE}: ${result}")
endif()
file(REMOVE_RECURSE "${staging}")

if(NOT SUMS)
  message(STATUS "made ${ARCHIVE}")
  return()
endif()
file(SHA256 "${ARCHIVE}" hash)
set(sums "${hash}  ${archive_name}\n${sums}")
foreach(file IN LISTS BESIDE)
  get_filename_component(name "${file}" NAME)
  file(SHA256 "${file}" hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${SUMS}" "${sums}")
message(STATUS "made ${ARCHIVE} and ${SUMS}")
