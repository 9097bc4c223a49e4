# Adds the two methods of tests/fixtures/new_method to a copy of the source
# tree by the recipe of docs/develop/adding-a-method.md alone (their files
# dropped in, their rows appended to the registry, nothing else edited),
# builds the library of the copy and runs the fixture's check on it.
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> [-DGENERATOR=...
#       -DBUILD_TYPE=... -DCOMPILER=... -DUNITY=ON|OFF -DSANITIZE=ON|OFF] -P new_method_test.cmake
#
# The copy keeps the checkout's layout below WORK, so compiles that the new
# rows leave alone are served by ccache from the checkout's own build.

set(fixture ${SOURCE}/tests/fixtures/new_method)
set(copy ${WORK}/copy)
file(REMOVE_RECURSE ${copy})
file(MAKE_DIRECTORY ${copy}/python)
file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/cmake ${SOURCE}/src DESTINATION ${copy})
file(COPY ${SOURCE}/python/native DESTINATION ${copy}/python)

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
set(options -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DBRENVALD_PYTHON=OFF
            -DBRENVALD_TESTS=OFF)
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
step(build ${CMAKE_COMMAND} --build ${copy}/build --target new_method_check)
step(check ${copy}/build/new_method_check ${WORK})
message("${out}")
if(NOT out MATCHES "random_search: [0-9]+ values, resumed bit-equal"
   OR NOT out MATCHES "random_sampler: [0-9]+ values, resumed bit-equal")
  message(FATAL_ERROR "the check did not run both methods")
endif()
