# cmake -DSOURCE=<source folder> -DWORK=<scratch folder> -P homepage_test.cmake
#
# Which home pages a release refuses, and a release's configure that stops
# on the placeholder the tree carries by default while a test build goes on.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/homepage.cmake)
set(failed 0)
# Each case: address|refused (1) or taken (0).
set(cases
  "https://brevanti.example.org|1"
  "https://www.example.com/brevanti|1"
  "https://example.net|1"
  "http://brevanti.de|1"
  "brevanti.de|1"
  "|1"
  "https://localhost/brevanti|1"
  "https://brevanti.test|1"
  "https://brevanti.invalid/|1"
  "https://builds.intranet|0"
  "https://git.example.org.evil.de/x|0"
  "https://your-org.github.io/brevanti|1"
  "https://TODO/brevanti|1"
  "https://github.com/brevanti/brevanti|0"
  "https://brevanti.de/download/|0"
  "https://gitlab.company.de:8443/meters/brevanti|0")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 url)
  list(GET fields 1 wanted)
  brevanti_homepage_placeholder("${url}" why)
  if(why)
    set(refused 1)
  else()
    set(refused 0)
  endif()
  if(refused EQUAL wanted)
    message(STATUS "ok   '${url}' refused=${refused} ${why}")
  else()
    message(STATUS "FAIL '${url}' refused=${refused}, wanted ${wanted} ${why}")
    set(failed 1)
  endif()
endforeach()

# The whole tree configured as a release with the default home page: it
# stops before it looks for any library.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/release -DBREVANTI_RELEASE=ON
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \n]+" " " err_line "${err}")
if(NOT status EQUAL 0 AND err_line MATCHES "A release needs its real home page, and https://brevanti.example.org is none")
  message(STATUS "ok   a release configured with the placeholder stops")
else()
  message(STATUS "FAIL a release configured with the placeholder: exit ${status}\n${err}")
  set(failed 1)
endif()

if(failed)
  message(FATAL_ERROR "failed")
endif()
