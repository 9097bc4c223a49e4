# The user's flags that the build leaves out, and those it keeps as written.
# cmake -DSOURCE=<checkout> -P fast_math_test.cmake
include(${SOURCE}/cmake/fast_math.cmake)

# Each case: the flags as given | as the build keeps them.
set(cases
    "-O2|-O2"
    "|"
    "-O2 -ffast-math -march=native|-O2 -march=native"
    "-Ofast -g|-O3 -g"
    "-funsafe-math-optimizations -ffinite-math-only -fassociative-math -freciprocal-math -fno-signed-zeros -mdaz-ftz -O2|-O2"
    "-march=nocona -mtune=haswell -ftree-vectorize -fPIC -fstack-protector-strong -fno-plt -O2 -ffunction-sections -pipe|-march=nocona -mtune=haswell -ftree-vectorize -fPIC -fstack-protector-strong -fno-plt -O2 -ffunction-sections -pipe"
    # Written as given when nothing goes, spacing and all.
    "-O2  -DNAME=\"a b\"|-O2  -DNAME=\"a b\""
    # Only the whole flag: these change nothing the library computes.
    "-fno-fast-math -ffast-math-x -fno-math-errno|-fno-fast-math -ffast-math-x -fno-math-errno")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 given)
  list(GET parts 1 expected)
  set(flags "${given}")
  brenvald_drop_fast_math(flags)
  if(NOT flags STREQUAL expected)
    message(SEND_ERROR "'${given}' became '${flags}', not '${expected}'")
  endif()
endforeach()
