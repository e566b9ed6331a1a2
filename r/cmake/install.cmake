# Installs the R package as `R CMD INSTALL r` does from the source tree, but
# from a copy of the tree in WORK_DIR, so that nothing is written into the
# sources: r/ with its links into estimate/ and textio/, which resolve there as in the
# tree. Then checks that each source was compiled with the floating-point
# flags of the CMake build: the last -ffp-contract option "off" for every
# file, and trapping math off for the estimator's.
#   cmake -DR=R -DSOURCE_DIR=<repository> -DWORK_DIR=<dir> -DLIBRARY=<dir> -DSANITIZED=ON|OFF -P install.cmake
file(REMOVE_RECURSE ${WORK_DIR} ${LIBRARY})
file(MAKE_DIRECTORY ${WORK_DIR}/tree ${LIBRARY})
file(COPY ${SOURCE_DIR}/r DESTINATION ${WORK_DIR}/tree
  PATTERN "*.o" EXCLUDE PATTERN "*.so" EXCLUDE PATTERN "Makevars" EXCLUDE)
file(CREATE_LINK ${SOURCE_DIR}/estimate ${WORK_DIR}/tree/estimate SYMBOLIC)
file(CREATE_LINK ${SOURCE_DIR}/textio ${WORK_DIR}/tree/textio SYMBOLIC)

# An instrumented library cannot be loaded before R has the sanitizer
# runtimes: the tests load it with them preloaded.
set(options --preclean)
if(SANITIZED)
  list(APPEND options --no-test-load)
endif()
execute_process(COMMAND ${R} CMD INSTALL ${options} --library=${LIBRARY} ${WORK_DIR}/tree/r
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
message("${log}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "R CMD INSTALL failed (${status})")
endif()

# The last of the options matching `pattern` on the line that compiles `source`.
function(last_option source pattern result)
  string(REGEX MATCH "[^\n]* -c ${source} -o [^\n]*" line "${log}")
  if(line STREQUAL "")
    message(FATAL_ERROR "no line of the install compiles ${source}")
  endif()
  string(REGEX MATCHALL " ${pattern}" options "${line}")
  list(POP_BACK options last)
  string(STRIP "${last}" last)
  set(${result} "${last}" PARENT_SCOPE)
endfunction()

set(estimator soil_model.cpp checked_math.cpp outcomes.cpp texture.cpp units.cpp plausibility.cpp)
foreach(source binding.cpp parse_real.cpp unit_conversion.cpp ${estimator})
  last_option(${source} "-ffp-contract=[a-z]+" contraction)
  if(NOT contraction STREQUAL "-ffp-contract=off")
    message(FATAL_ERROR "${source} was compiled with '${contraction}', not -ffp-contract=off")
  endif()
  list(FIND estimator ${source} at)
  if(at GREATER -1)
    last_option(${source} "-f(no-)?trapping-math" trapping)
    if(NOT trapping STREQUAL "-fno-trapping-math")
      message(FATAL_ERROR "${source} was compiled with '${trapping}', not -fno-trapping-math")
    endif()
  endif()
endforeach()
message(STATUS "installed in ${LIBRARY}, every source with the build's floating-point flags")
