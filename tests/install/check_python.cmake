# The Python package found under DIR alone (PYTHONPATH, the user's own
# packages left out): it imports from there with its type stubs, its version
# (VERSION) is the one its metadata gives, it estimates the first sample of
# the README, draws the texture triangle and writes a DSSAT soil file. Needs
# PYTHON, the interpreter, and PYTHON_PRELOAD, the sanitizer runtimes it
# needs preloaded (if any).
function(check_python_package dir work_dir)
  set(env ${CMAKE_COMMAND} -E env PYTHONPATH=${dir} PYTHONDONTWRITEBYTECODE=1 MPLBACKEND=Agg)
  if(PYTHON_PRELOAD)
    list(APPEND env "LD_PRELOAD=${PYTHON_PRELOAD}" ASAN_OPTIONS=detect_leaks=0)
  endif()
  set(script "import importlib.metadata, loamcalc; print(loamcalc.__file__)
print(loamcalc.__version__, importlib.metadata.version('loamcalc'))
print(loamcalc.estimate(40, 20, 1.4, 0, 1))")
  execute_process(COMMAND ${env} ${PYTHON} -s -c "${script}"
    WORKING_DIRECTORY ${work_dir} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "${dir}/loamcalc/__init__.py\n${VERSION} ${VERSION}\n" at)
  if(NOT status EQUAL 0 OR NOT at EQUAL 0
     OR NOT out MATCHES "dul=0\\.246154[0-9]*, "
     OR NOT out MATCHES "ksat=31\\.0634[0-9]*, ")
    message(FATAL_ERROR "the Python package in ${dir} gave status ${status}, output\n${out}\n${err}")
  endif()
  foreach(file _estimator.pyi py.typed)
    if(NOT EXISTS ${dir}/loamcalc/${file})
      message(FATAL_ERROR "the Python package in ${dir} has no ${file}")
    endif()
  endforeach()

  file(WRITE ${work_dir}/soil.txt "40 20 1.4 0 1\n10,50,1.3,10,2\n")
  execute_process(COMMAND ${env} ${PYTHON} -s -m loamcalc.triangle soil.txt --property pesw --output triangle.png
    WORKING_DIRECTORY ${work_dir} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT EXISTS ${work_dir}/triangle.png)
    message(FATAL_ERROR "the texture triangle of the package in ${dir} gave status ${status}:\n${out}\n${err}")
  endif()

  file(WRITE ${work_dir}/soils.csv "profile,top,bottom,sand,clay,bd,cf,oc\nLC00000001,0,15,40,20,1.4,0,1\n")
  execute_process(COMMAND ${env} ${PYTHON} -s -m loamcalc.profile soils.csv --format dssat --output LC.SOL
    WORKING_DIRECTORY ${work_dir} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(EXISTS ${work_dir}/LC.SOL)
    file(READ ${work_dir}/LC.SOL sol)
  endif()
  if(NOT status EQUAL 0 OR NOT sol MATCHES "\n    15   -99 0\\.109 0\\.246 0\\.471 1\\.000  1\\.29  1\\.40  1\\.00 ")
    message(FATAL_ERROR "the soil profiles of the package in ${dir} gave status ${status}:\n${out}\n${err}\n${sol}")
  endif()
endfunction()
