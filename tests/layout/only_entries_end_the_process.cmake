# Only the stage entries print a failure line and end the process; every
# function beneath them returns a value or an error. The report writer
# lives in base, where any library could reach it, so this check keeps it
# to the entry files: it fails, listing each place, when any other file
# under SOURCE_DIR includes the report writer or calls a function that
# ends the process.
#
#   cmake -DSOURCE_DIR=<src/dutylamp> -P only_entries_end_the_process.cmake
cmake_minimum_required(VERSION 3.25)

# The stage entries (relative to SOURCE_DIR), and the report writer itself.
set(allowed
  dutylamp.cpp
  exchange/exchange.cpp
  roster/roster.cpp
  staleness/staleness.cpp
  base/report.cpp
  base/report.hpp)

# A call of a free function that ends the process, not a member of that name.
set(ending_call "(^|[^A-Za-z0-9_.>])(failUnknown|report|exit|_exit|_Exit|quick_exit|abort)[ \t]*\\(")
set(writer_include "#[ \t]*include[ \t]*[<\"]dutylamp/base/report\\.hpp[>\"]")

if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.hpp"
     "${SOURCE_DIR}/*.hpp.in")
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under '${SOURCE_DIR}'")
endif()

set(found "")
foreach(source IN LISTS sources)
  if(source IN_LIST allowed)
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${source}" text)
  # One list element a line: characters that CMake lists treat specially
  # are taken out first, as no rule here looks at them.
  string(REGEX REPLACE "[][;\\\\]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    # Comments may name the functions; only code counts.
    string(REGEX REPLACE "^[ \t]*//.*" "" code "${line}")
    string(REGEX REPLACE "[ \t]//.*" "" code "${code}")
    if(code MATCHES "${writer_include}" OR code MATCHES "${ending_call}")
      string(STRIP "${line}" shown)
      string(APPEND found "\n  ${source}:${number}: ${shown}")
    endif()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "only the stage entries may end the process; outside them:${found}")
endif()
message(STATUS "${count} files read; only the stage entries end the process")
