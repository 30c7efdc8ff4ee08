# Parts of the build that need packages beyond the tests' own: each has a
# setting of ON, OFF or AUTO. AUTO builds the part where what it needs is
# installed and says what is missing otherwise, so that `make test` works
# with the test packages alone; ON makes a missing package an error, for
# the commands that exist to run the part (make bench, CI).
#
# dutylamp_optional_part(<setting> <result> <install set> <what>
#                        [PACKAGES <find_package name>...]
#                        [PROGRAMS <program>...])
# sets <result> to ON or OFF in the caller's scope. A program found is kept
# in the cache as DUTYLAMP_<PROGRAM>.
function(dutylamp_optional_part setting result install_set what)
  cmake_parse_arguments(PARSE_ARGV 4 part "" "" "PACKAGES;PROGRAMS")
  set(mode "${${setting}}")
  if(NOT mode STREQUAL "AUTO" AND NOT mode)
    set(${result} OFF PARENT_SCOPE)
    return()
  endif()

  set(missing "")
  foreach(package IN LISTS part_PACKAGES)
    find_package(${package} QUIET)
    if(NOT ${package}_FOUND)
      list(APPEND missing ${package})
    endif()
  endforeach()
  foreach(program IN LISTS part_PROGRAMS)
    string(TOUPPER "DUTYLAMP_${program}" variable)
    find_program(${variable} ${program})
    if(NOT ${variable})
      list(APPEND missing ${program})
    endif()
  endforeach()

  if(NOT missing)
    set(${result} ON PARENT_SCOPE)
    return()
  endif()
  list(JOIN missing ", " missing)
  set(advice "scripts/install-deps ${install_set} installs what they need")
  if(mode STREQUAL "AUTO")
    message(NOTICE "Leaving out ${what}: ${missing} not found (${setting}=AUTO); ${advice}.")
    set(${result} OFF PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${setting}=${mode}, but ${missing} not found for ${what}; ${advice}.")
  endif()
endfunction()
