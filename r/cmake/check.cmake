# Builds the R package's source tarball from PACKAGE_DIR with R CMD build and
# runs R CMD check on it in WORK_DIR (without the PDF manual, which needs
# LaTeX). Fails when the check fails or reports a WARNING or an ERROR; its
# NOTEs are listed at the end.
#   cmake -DR=R -DPACKAGE_DIR=<r> -DWORK_DIR=<dir> -P check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${R} CMD ${ARGN} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  message("${log}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status})")
  endif()
  set(log "${log}" PARENT_SCOPE)
endfunction()

run("R CMD build" build --no-manual ${PACKAGE_DIR})
file(GLOB tarball ${WORK_DIR}/loamcalc_*.tar.gz)
list(LENGTH tarball count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "R CMD build made ${count} tarballs: ${tarball}")
endif()

run("R CMD check" check --no-manual ${tarball})
string(REGEX MATCH "\nStatus: [^\n]*" status "${log}")
string(STRIP "${status}" status)
string(REGEX MATCHALL "\n\\* [^\n]* \\.\\.\\. NOTE" notes "${log}")
string(REPLACE "\n" "" notes "${notes}")
message(STATUS "R CMD check: ${status}; NOTEs: ${notes}")
if(status STREQUAL "" OR status MATCHES "WARNING|ERROR")
  message(FATAL_ERROR "R CMD check: ${status}")
endif()
