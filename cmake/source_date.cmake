# The time stamp of the release files, in seconds since 1970 (RTFLINES_SOURCE_DATE_EPOCH):
# SOURCE_DATE_EPOCH when it is set, else the commit's time that a source archive records
# in cmake/release_source.cmake, else the time of the last commit, else a fixed one
# (1980-01-01, the earliest time a zip entry can hold). The same commit so gives the same
# time wherever and whenever it is built; a new commit configures the build again. The
# record comes before git: an archive unpacked into some other clone is not that clone.
set(RTFLINES_SOURCE_DATE_EPOCH 315532800)
set(source_record "${CMAKE_CURRENT_SOURCE_DIR}/cmake/release_source.cmake")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is '$ENV{SOURCE_DATE_EPOCH}', not a number of seconds")
  endif()
  set(RTFLINES_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
elseif(EXISTS "${source_record}")
  include("${source_record}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source_record}")
else()
  find_program(RTFLINES_GIT git)
  if(RTFLINES_GIT)
    # Any owner of the clone will do: the command only reads the commit's time.
    set(git "${RTFLINES_GIT}" -c safe.directory=* -C "${CMAKE_CURRENT_SOURCE_DIR}")
    execute_process(COMMAND ${git} log -1 --format=%ct
                    OUTPUT_VARIABLE commit_time RESULT_VARIABLE result
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(result EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(RTFLINES_SOURCE_DATE_EPOCH "${commit_time}")
      # HEAD, the branch it names, and the packed branches: what a commit changes.
      execute_process(COMMAND ${git} rev-parse --symbolic-full-name HEAD
                      OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(name HEAD ${branch} packed-refs)
        execute_process(COMMAND ${git} rev-parse --path-format=absolute --git-path ${name}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(path AND EXISTS "${path}")
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
        endif()
      endforeach()
    endif()
  endif()
endif()
