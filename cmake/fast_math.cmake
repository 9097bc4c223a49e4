# Takes the flags that trade IEEE results for speed out of the flags variable
# `var` (from CXXFLAGS or LDFLAGS, as conda or a user's shell sets them), with
# a warning naming them: the results of a seeded run must not depend on them.
# -Ofast gives way to -O3. A variable without them is left as written.
set(BRENVALD_FAST_MATH_FLAGS -Ofast -ffast-math -funsafe-math-optimizations -ffinite-math-only
    -fassociative-math -freciprocal-math -fno-signed-zeros -mdaz-ftz)

function(brenvald_drop_fast_math var)
  separate_arguments(flags NATIVE_COMMAND "${${var}}")
  set(kept)
  set(dropped)
  foreach(flag IN LISTS flags)
    if(flag IN_LIST BRENVALD_FAST_MATH_FLAGS)
      list(APPEND dropped ${flag})
      if(flag STREQUAL "-Ofast")
        list(APPEND kept -O3)
      endif()
    else()
      list(APPEND kept "${flag}")
    endif()
  endforeach()
  if(dropped)
    list(JOIN kept " " kept)
    list(JOIN dropped " " dropped)
    message(WARNING "brenvald: leaves ${dropped} out of ${var}: fast math changes results, and a "
                    "module linked with it flushes subnormal numbers to zero in the program that "
                    "loads it")
    set(${var} "${kept}" PARENT_SCOPE)
  endif()
endfunction()
