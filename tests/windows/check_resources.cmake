cmake_minimum_required(VERSION 3.16)
# Fails unless EXE carries the manifest (runs as its caller, made for Windows 7 to 11,
# long paths, the system's ANSI code page) and a version resource that names the product
# and VERSION, both in German (0407) with the version strings declared as code page
# 1252, and unless its header names Windows 7 (6.1) as the oldest system.
execute_process(COMMAND "${OBJDUMP}" -p "${EXE}" OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed: ${result}")
endif()
foreach(field MajorOSystemVersion MajorSubsystemVersion)
  string(REPLACE "Major" "Minor" minor_field "${field}")
  if(NOT headers MATCHES "${field}[ \t]+6\n" OR NOT headers MATCHES "${minor_field}[ \t]+1\n")
    message(FATAL_ERROR "the header of ${EXE} does not name 6.1 in ${field}, ${minor_field}")
  endif()
endforeach()
string(FIND "${headers}" "The .rsrc Resource Directory section" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${EXE} has no resources")
endif()
string(SUBSTRING "${headers}" ${start} -1 resources)
foreach(type "0x000010;version" "0x000018;manifest")
  list(GET type 0 id)
  list(GET type 1 what)
  if(NOT resources MATCHES "Entry: ID: ${id}")
    message(FATAL_ERROR "${EXE} has no ${what} resource")
  endif()
endforeach()

string(REGEX MATCHALL "Entry: ID: 0x[0-9a-f]+, Value: 0x[0-9a-f]+\n[ \t]*[0-9a-f]+[ \t]+Leaf" leaves "${resources}")
list(LENGTH leaves leaf_count)
string(REGEX MATCHALL "Entry: ID: 0x000407, Value: 0x[0-9a-f]+\n[ \t]*[0-9a-f]+[ \t]+Leaf" german "${resources}")
list(LENGTH german german_count)
if(leaf_count EQUAL 0 OR NOT leaf_count EQUAL german_count)
  message(FATAL_ERROR "not every resource of ${EXE} is German (0407):\n${resources}")
endif()

# The manifest is UTF-8 text inside the image.
file(STRINGS "${EXE}" manifest REGEX "requestedExecutionLevel|supportedOS|longPathAware|activeCodePage")
foreach(needed
    "level=\"asInvoker\""
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # Windows 10 and 11
    ">true</longPathAware>")
  string(FIND "${manifest}" "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the manifest of ${EXE} lacks ${needed}")
  endif()
endforeach()
if(manifest MATCHES "activeCodePage")
  message(FATAL_ERROR "the manifest of ${EXE} sets the ANSI code page")
endif()

# The version strings are UTF-16, each value right after its key.
file(STRINGS "${EXE}" strings ENCODING UTF-16LE REGEX "^[A-Za-z0-9 .-]+$")
foreach(pair "ProductName;rtflines" "FileVersion;${VERSION}" "ProductVersion;${VERSION}"
             "OriginalFilename;rtflines.exe")
  list(GET pair 0 key)
  list(GET pair 1 value)
  list(FIND strings "${key}" at)
  math(EXPR next "${at} + 1")
  list(LENGTH strings count)
  if(at EQUAL -1 OR next GREATER_EQUAL count)
    message(FATAL_ERROR "the version resource of ${EXE} has no ${key}")
  endif()
  list(GET strings ${next} found)
  if(NOT found STREQUAL value)
    message(FATAL_ERROR "${key} of ${EXE} is '${found}', not '${value}'")
  endif()
endforeach()
foreach(needed FileDescription 040704E4)
  list(FIND strings "${needed}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the version resource of ${EXE} has no ${needed}")
  endif()
endforeach()
# The translation that Explorer shows: "Translation" in UTF-16, its NUL, the padding to a
# multiple of four bytes, then language 0x0407 and code page 1252 as two words.
file(READ "${EXE}" image HEX)
string(FIND "${image}" "5400720061006e0073006c006100740069006f006e0000000000" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the version resource of ${EXE} has no Translation")
endif()
math(EXPR value_at "${at} + 52")
string(SUBSTRING "${image}" ${value_at} 8 translation)
if(NOT translation STREQUAL "0704e404")
  message(FATAL_ERROR "the Translation of ${EXE} is ${translation}, not 0704e404 (0x0407, 1252)")
endif()
