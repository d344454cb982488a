# rtflines_windows_text(SOURCE OUTPUT): writes the UTF-8 text SOURCE, its @VARIABLES@
# replaced, to OUTPUT as a Windows text file that every Notepad shows as it is:
# Windows-1252 bytes, as the tool's own messages are, and CR LF line ends. Fails on a
# letter outside the few that the users' texts need.
function(rtflines_windows_text source output)
  file(READ "${source}" text)
  string(CONFIGURE "${text}" text @ONLY)
  # Each UTF-8 letter and its Windows-1252 byte.
  set(letters ä ö ü Ä Ö Ü ß „ “ –)
  set(codes 228 246 252 196 214 220 223 132 147 150)
  set(rest "${text}")
  foreach(letter code IN ZIP_LISTS letters codes)
    string(ASCII ${code} byte)
    string(REPLACE "${letter}" "${byte}" text "${text}")
    string(REPLACE "${letter}" "" rest "${rest}")
  endforeach()
  string(REGEX MATCH "[^\n -~]+" other "${rest}")
  if(other)
    message(FATAL_ERROR "${source} holds '${other}', which the Windows text does not take")
  endif()
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${output}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
