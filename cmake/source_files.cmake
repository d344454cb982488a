cmake_minimum_required(VERSION 3.16)
# Names the files of the source archive: writes OUTPUT, a list of them for
# release_archive.cmake, and RECORD, the file that the archive holds as
# cmake/release_source.cmake: the time EPOCH and every other file it holds, each a
# "program" or a "document". The files are those that git has in SOURCE's index, taken
# from the working tree as they were built; in a folder unpacked from a source archive,
# where there is no git, those that its own record names. Both give the same list, so
# the archive comes out the same from either.
set(record_name cmake/release_source.cmake)
if(EXISTS "${SOURCE}/${record_name}")
  include("${SOURCE}/${record_name}")
  set(listing ${RTFLINES_SOURCE_FILES})
else()
  execute_process(COMMAND git -c safe.directory=* -c core.quotePath=false -C "${SOURCE}"
                          ls-files --stage
                  OUTPUT_VARIABLE stage RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the source archive needs git, or a folder unpacked from a "
                        "source archive: ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" stage "${stage}")
  string(REPLACE "\n" ";" lines "${stage}")
  set(listing)
  foreach(line IN LISTS lines)
    # Mode, object, stage, a tab and the name; only plain files can be packed alike.
    if(line MATCHES "^100755 [0-9a-f]+ 0\t(.+)$")
      list(APPEND listing "${CMAKE_MATCH_1}" program)
    elseif(line MATCHES "^100644 [0-9a-f]+ 0\t(.+)$")
      list(APPEND listing "${CMAKE_MATCH_1}" document)
    else()
      message(FATAL_ERROR "the source archive takes plain files only, not '${line}'")
    endif()
  endforeach()
endif()

string(CONCAT record "# The source archive of rtflines: the time of its commit, which every release file built\n"
                    "# from it takes, and the files it holds besides this one (cmake/source_files.cmake).\n"
                    "set(RTFLINES_SOURCE_DATE_EPOCH ${EPOCH})\n"
                    "set(RTFLINES_SOURCE_FILES\n")
set(files "set(release_files\n")
list(LENGTH listing count)
math(EXPR last "${count} - 1")
foreach(at RANGE 0 ${last} 2)
  math(EXPR kind_at "${at} + 1")
  list(GET listing ${at} name)
  list(GET listing ${kind_at} kind)
  if(name MATCHES "[]\n\\\\]" OR name STREQUAL record_name)
    message(FATAL_ERROR "the source archive cannot take '${name}'")
  endif()
  string(APPEND record "  [==[${name}]==] ${kind}\n")
  string(APPEND files "  [==[${SOURCE}/${name}]==] [==[${name}]==] ${kind}\n")
endforeach()
string(APPEND record ")\n")
string(APPEND files "  [==[${RECORD}]==] ${record_name} document)\n")
file(WRITE "${RECORD}" "${record}")
file(WRITE "${OUTPUT}" "${files}")
