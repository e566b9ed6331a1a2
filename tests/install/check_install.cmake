# Installs the build in BUILD_DIR to a fresh prefix under WORK_DIR, runs the
# installed calculator once, then configures, builds and runs the consumer
# project in CONSUMER_DIR against the installed package only.
# With PYTHON (the interpreter), PYTHON_DIR (the package directory under the
# prefix) and PYTHON_MODULE, also checks the installed Python package
# (check_python.cmake; PYTHON_PRELOAD: the sanitizer runtimes it needs).
# Also given: BINDIR and LIBDIR, the install directories; CXX, CXX_FLAGS, LINKER_FLAGS and BUILD_TYPE of the build, so that
# the consumer links the library with the flags it was compiled with.
cmake_minimum_required(VERSION 3.25)

function(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\nfailed (${status}):\n${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installed calculator answers one sample.
file(WRITE ${WORK_DIR}/answers.txt "y\n40 20 1.4 0 1\nn\n")
execute_process(COMMAND ${prefix}/${BINDIR}/loamcalc INPUT_FILE ${WORK_DIR}/answers.txt WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out)
string(FIND "${out}" " DUL = 0.246 LL = 0.109 PESW = 0.137 m3/m3 Ksat =   31. cm/d" at)
if(NOT status EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "installed loamcalc gave status ${status} and:\n${out}")
endif()

# The consumer: its own project, finding nothing of the build tree.
set(consumer_build ${WORK_DIR}/consumer-build)
run_step(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${consumer_build}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_CXX_COMPILER=${CXX}
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}"
  -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
file(STRINGS ${consumer_build}/CMakeCache.txt found REGEX "^loamcalc_DIR:")
if(NOT found STREQUAL "loamcalc_DIR:PATH=${prefix}/${LIBDIR}/cmake/loamcalc")
  message(FATAL_ERROR "the consumer found the package elsewhere: ${found}")
endif()
run_step(${CMAKE_COMMAND} --build ${consumer_build})

execute_process(COMMAND ${consumer_build}/consumer RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "accepted=1 computed=1 dul=0.246154 ll=0.109321 pesw=0.136833 ksat=31.063416\n")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "consumer gave status ${status}, output\n${out}\nstandard error\n${err}\nexpected\n${expected}")
endif()

# The Python package, imported from the prefix alone, away from the build tree.
if(PYTHON)
  include(${CMAKE_CURRENT_LIST_DIR}/check_python.cmake)
  if(NOT EXISTS ${prefix}/${PYTHON_DIR}/loamcalc/${PYTHON_MODULE})
    message(FATAL_ERROR "${PYTHON_MODULE} is not installed in ${prefix}/${PYTHON_DIR}/loamcalc")
  endif()
  check_python_package(${prefix}/${PYTHON_DIR} ${WORK_DIR})
endif()
