# Makes the Debian package of the build in BUILD_DIR with cpack (its work
# files under WORK_DIR, away from the build's own), then checks the package's
# fields with dpkg-deb -f, its contents with dpkg-deb -c and the whole with
# lintian (LINTIAN), which must report no error. Also given: BINDIR, LIBDIR,
# INCLUDEDIR, MANDIR and DOCDIR, the install directories under /usr;
# PYTHON, PYTHON_DIR, PYTHON_MODULE and PYTHON_PRELOAD when the Python package
# is built, which is then imported from the package's unpacked contents.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack gave status ${status} and ${count} packages:\n${out}")
endif()

function(dpkg_deb option variable)
  execute_process(COMMAND dpkg-deb ${option} ${debs} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb ${option} failed:\n${err}")
  endif()
  set(${variable} "${out}" PARENT_SCOPE)
endfunction()

dpkg_deb(-f fields Package Section Maintainer Depends Recommends Architecture)
# The Python package's module needs its interpreter and numpy: depended on,
# not only recommended.
if(PYTHON_DIR AND NOT fields MATCHES "(^|\n)Depends: [^\n]*python3 [(]>= [0-9.]+[)], python3 [(]<< [0-9.]+[)], python3-numpy [(]>= [^\n]+[)]")
  message(FATAL_ERROR "the package does not depend on python3 and numpy for its Python package:\n${fields}")
endif()
foreach(field "Package: loamcalc" "Section: science" "Maintainer: [^<>\n]+ <[^<>\n]+@[^<>\n]+>\n" "Depends: .*libc6"
    "Architecture: .+")
  if(NOT fields MATCHES "(^|\n)${field}")
    message(FATAL_ERROR "no field '${field}' in the package's control fields:\n${fields}")
  endif()
endforeach()

set(python_files)
if(PYTHON_DIR)
  set(python_files ${PYTHON_DIR}/loamcalc/__init__.py ${PYTHON_DIR}/loamcalc/${PYTHON_MODULE}
    ${PYTHON_DIR}/loamcalc/_estimator.pyi ${PYTHON_DIR}/loamcalc/profile/__main__.py
    ${PYTHON_DIR}/loamcalc/raster/__main__.py ${PYTHON_DIR}/loamcalc-${VERSION}.dist-info/METADATA)
endif()
dpkg_deb(-c contents)
foreach(file
    ${BINDIR}/loamcalc
    ${MANDIR}/man1/loamcalc.1.gz
    ${DOCDIR}/copyright
    ${DOCDIR}/changelog.Debian.gz
    ${LIBDIR}/libloamcalc_estimate.a
    ${INCLUDEDIR}/estimate/soil_model.h
    ${INCLUDEDIR}/estimate/checked_math.h
    ${LIBDIR}/cmake/loamcalc/loamcalcConfig.cmake
    ${LIBDIR}/cmake/loamcalc/loamcalcConfigVersion.cmake
    ${LIBDIR}/cmake/loamcalc/loamcalcTargets.cmake
    ${python_files})
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "./usr/${file}")
  if(NOT contents MATCHES " ${pattern}\n")
    message(FATAL_ERROR "usr/${file} is not in the package:\n${contents}")
  endif()
endforeach()

# The Python package as the package holds it (stripped), unpacked and imported.
if(PYTHON_DIR)
  include(${CMAKE_CURRENT_LIST_DIR}/check_python.cmake)
  execute_process(COMMAND dpkg-deb -x ${debs} ${WORK_DIR}/root RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed:\n${err}")
  endif()
  check_python_package(${WORK_DIR}/root/usr/${PYTHON_DIR} ${WORK_DIR})
endif()

# Every "E:" line of lintian fails; warnings are shown in the test's output.
execute_process(COMMAND ${LINTIAN} --tag-display-limit 0 ${debs} RESULT_VARIABLE status OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
message("lintian (status ${status}):\n${out}${err}")
if(NOT status EQUAL 0 OR out MATCHES "(^|\n)E: ")
  message(FATAL_ERROR "lintian reports errors in the package")
endif()
