# Adding a file moves no other file into another unity batch: a copy of the
# tree is configured (no compile), a new test file, a new library file and a
# new method's files with its row are added one at a time, and each time the
# batches that changed are counted.
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> [-DGENERATOR=...] -P batches_test.cmake

set(copy ${WORK}/copy)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${copy}/tests ${copy}/python)
file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/cmake ${SOURCE}/src DESTINATION ${copy})
file(COPY ${SOURCE}/tests/cpp DESTINATION ${copy}/tests)
file(COPY ${SOURCE}/python/native DESTINATION ${copy}/python)
if(NOT GENERATOR)
  set(GENERATOR Ninja)
endif()

# Sets `out` to "batch=digest" for every unity batch of the configured copy.
function(batches out)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${build} -G ${GENERATOR}
                          -DBRENVALD_PYTHON=OFF -DBRENVALD_TESTS=ON
                  RESULT_VARIABLE code OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "configuring the copy failed:\n${said}")
  endif()
  file(GLOB_RECURSE files ${build}/CMakeFiles/*/Unity/*.cxx)
  set(found)
  foreach(file ${files})
    file(RELATIVE_PATH name ${build}/CMakeFiles ${file})
    file(MD5 ${file} digest)
    list(APPEND found "${name}=${digest}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Fails unless exactly the batches matching `expected` changed since `before`.
function(expect_changed label before after expected)
  set(changed ${after})
  list(REMOVE_ITEM changed ${before})
  list(TRANSFORM changed REPLACE "=.*" "")
  list(JOIN changed " " said)
  if(NOT said MATCHES "^${expected}$")
    message(SEND_ERROR "${label}: expected the batches `${expected}` to change, got `${said}`")
  endif()
endfunction()

batches(first)
list(LENGTH first count)
if(count LESS 10)
  message(FATAL_ERROR "the copy has ${count} unity batches: is BRENVALD_UNITY on?")
endif()

file(WRITE ${copy}/tests/cpp/test_a_new_area.cpp "#include <gtest/gtest.h>\nTEST(NewArea, Runs) {}\n")
batches(second)
expect_changed(test_file "${first}" "${second}" "brenvald_tests.dir/Unity/unity_tests_[0-9]+_cxx.cxx")

file(WRITE ${copy}/src/a_new_area.cpp "namespace brenvald { int a_new_area() { return 1; } }\n")
batches(third)
expect_changed(library_file "${second}" "${third}" "brenvald_core.dir/Unity/unity_house_[0-9]+_cxx.cxx")

# A method's own file and its row: its own batch, and the files that know
# every method (their batches' text does not change: they rebuild by the
# headers the row regenerates).
file(REMOVE ${copy}/src/a_new_area.cpp)
file(COPY ${SOURCE}/tests/fixtures/new_method/src/ DESTINATION ${copy}/src)
set(registry ${copy}/src/config/registry.hpp)
file(READ ${registry} text)
file(STRINGS ${SOURCE}/tests/fixtures/new_method/rows.txt rows)
list(GET rows 0 row)
string(REPLACE "\n    BRENVALD_ALGORITHMS_END\n" "\n${row} \\\n    BRENVALD_ALGORITHMS_END\n" text "${text}")
file(WRITE ${registry} "${text}")
file(REMOVE_RECURSE ${copy}/src/methods/random_sampler)
batches(fourth)
expect_changed(method "${second}" "${fourth}" "brenvald_methods.dir/Unity/unity_method_random_search_cxx.cxx")
