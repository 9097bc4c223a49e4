# The library's compile flags leave no fused multiply-add in its code, even
# after a user's -march for a CPU with FMA and AVX-512; built without them the
# probe has some, so the check still sees what it looks for.
# cmake -DCXX=<compiler> -DOBJDUMP=<objdump> -DUSER_FLAGS=<...> -DLIBRARY_FLAGS=<...>
#       -DPROBE=<source> -DWORK=<folder> -P fused_test.cmake
separate_arguments(user NATIVE_COMMAND "${USER_FLAGS}")
separate_arguments(library NATIVE_COMMAND "${LIBRARY_FLAGS}")
file(MAKE_DIRECTORY ${WORK})
# Each case: a name, whether fused instructions are expected, the flags after the user's.
foreach(case "plain;YES" "library;NO")
  list(GET case 0 name)
  list(GET case 1 expected)
  set(flags ${user} -O3 -march=skylake-avx512)
  if(name STREQUAL "library")
    list(APPEND flags ${library})
  endif()
  execute_process(COMMAND ${CXX} ${flags} -std=c++20 -c ${PROBE} -o ${WORK}/${name}.o
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "the probe does not compile with ${flags}:\n${error}")
  endif()
  execute_process(COMMAND ${OBJDUMP} -d ${WORK}/${name}.o OUTPUT_VARIABLE code
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "vf(n?m(add|sub)|maddsub|msubadd)[0-9]*[ps][sdh]" fused "${code}")
  list(JOIN flags " " shown)
  if(expected AND NOT fused)
    message(SEND_ERROR "no fused multiply-add in the probe built with ${shown}: the check sees nothing")
  elseif(NOT expected AND fused)
    list(REMOVE_DUPLICATES fused)
    message(SEND_ERROR "the library's flags leave ${fused} in the probe built with ${shown}")
  endif()
endforeach()
