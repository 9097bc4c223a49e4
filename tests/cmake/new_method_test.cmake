# Adds the two methods of tests/fixtures/new_method to a copy of the source
# tree by the recipe of docs/develop/adding-a-method.md alone (their files
# dropped in, their rows appended to the registry, nothing else edited),
# builds the library of the copy and runs the fixture's check on it. Given
# PYTHON (the interpreter of the checkout's binding), it also adds the
# methods' Python side (their settings modules dropped into the package,
# their records into the shared test table), builds the copy's extension and
# runs the shared Python tests on the two methods.
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> [-DGENERATOR=...
#       -DBUILD_TYPE=... -DCOMPILER=... -DUNITY=ON|OFF -DSANITIZE=ON|OFF
#       -DPYTHON=<interpreter>] -P new_method_test.cmake
#
# The copy keeps the checkout's layout below WORK, so compiles that the new
# rows leave alone are served by ccache from the checkout's own build.

set(fixture ${SOURCE}/tests/fixtures/new_method)
set(copy ${WORK}/copy)
file(REMOVE_RECURSE ${copy})
file(MAKE_DIRECTORY ${copy}/python)
file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/cmake ${SOURCE}/src DESTINATION ${copy})
file(COPY ${SOURCE}/python/native DESTINATION ${copy}/python)
if(PYTHON)
  file(COPY ${SOURCE}/python/src ${SOURCE}/python/brenvald DESTINATION ${copy}/python
       PATTERN __pycache__ EXCLUDE)
  file(MAKE_DIRECTORY ${copy}/tests)
  file(COPY ${SOURCE}/tests/python DESTINATION ${copy}/tests PATTERN __pycache__ EXCLUDE)
endif()

# The recipe: the method's own files, and its row after the last one.
file(COPY ${fixture}/src/ DESTINATION ${copy}/src)
set(registry ${copy}/src/config/registry.hpp)
file(READ ${registry} text)
file(STRINGS ${fixture}/rows.txt rows)
set(end "\n    BRENVALD_ALGORITHMS_END\n")
string(FIND "${text}" "${end}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the registry's last line was not found in ${registry}")
endif()
set(appended "\n")
foreach(row ${rows})
  string(APPEND appended "${row} \\\n")
endforeach()
string(REPLACE "${end}" "${appended}    BRENVALD_ALGORITHMS_END\n" text "${text}")
file(WRITE ${registry} "${text}")

# The Python side: each method's settings module in the package's folder, and
# its record as the last of the shared table's.
set(names random_search random_sampler)
if(PYTHON)
  foreach(name ${names})
    file(COPY ${SOURCE}/tests/python/fixtures/${name}.py
         DESTINATION ${copy}/python/brenvald/settings)
  endforeach()
  set(table ${copy}/tests/python/methods_table.py)
  file(READ ${table} text)
  set(end "\n]\nRECORDS: dict")
  string(FIND "${text}" "${end}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the end of the list of records was not found in ${table}")
  endif()
  file(READ ${fixture}/records.txt records)
  string(REPLACE "${end}" "\n${records}]\nRECORDS: dict" text "${text}")
  file(WRITE ${table} "${text}")
endif()

# The check, a program of the copy's build (the harness, not the recipe).
file(APPEND ${copy}/CMakeLists.txt "
add_executable(new_method_check ${fixture}/check.cpp)
target_link_libraries(new_method_check PRIVATE brenvald_core)
")

if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE Release)
endif()
set(options -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DBRENVALD_TESTS=OFF)
if(PYTHON)
  list(APPEND options -DBRENVALD_PYTHON=ON -DPython_EXECUTABLE=${PYTHON})
else()
  list(APPEND options -DBRENVALD_PYTHON=OFF)
endif()
foreach(pair "COMPILER|CMAKE_CXX_COMPILER" "UNITY|BRENVALD_UNITY" "SANITIZE|BRENVALD_SANITIZE")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 given)
  list(GET pair 1 option)
  if(DEFINED ${given} AND NOT "${${given}}" STREQUAL "")
    list(APPEND options -D${option}=${${given}})
  endif()
endforeach()

function(step label)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${label} failed (${code}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

step(configure ${CMAKE_COMMAND} -S ${copy} -B ${copy}/build ${options})
if(NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 3)
endif()
set(targets new_method_check)
if(PYTHON)
  # As `make build` does, the type stub gains the new modules' lines.
  step(stubs ${PYTHON} ${copy}/python/brenvald/settings/_stub.py --folder
       ${copy}/python/brenvald/settings)
  list(APPEND targets brenvald_module)
endif()
step(build ${CMAKE_COMMAND} --build ${copy}/build --target ${targets})
step(check ${copy}/build/new_method_check ${WORK})
message("${out}")
if(NOT out MATCHES "random_search: [0-9]+ values, resumed bit-equal"
   OR NOT out MATCHES "random_sampler: [0-9]+ values, resumed bit-equal")
  message(FATAL_ERROR "the check did not run both methods")
endif()

if(NOT PYTHON)
  return()
endif()
# The shared tests take each method up from its record alone: every case named
# after one of the two, and the checks that every registered method has a record
# and a case.
set(tests)
foreach(file test_every_method test_ask_tell test_checkpoint test_settings test_constraints
             test_lbfgsb test_warm_start test_population)
  list(APPEND tests ${copy}/tests/python/${file}.py)
endforeach()
set(ENV{PYTHONPATH} ${copy}/build/python)
step(pytest ${PYTHON} -m pytest -v -p no:cacheprovider ${tests} -k
     "random_search or random_sampler or RandomSearch or RandomSampler or every_registered_method")
string(REGEX MATCH "[^\n]*=+ [0-9]+ passed[^\n]*" summary "${out}")
message("${summary}")
foreach(name random_search random_sampler)
  if(NOT out MATCHES "${name}[^\n]* PASSED")
    message(FATAL_ERROR "the shared Python tests did not run on ${name}:\n${out}")
  endif()
endforeach()
