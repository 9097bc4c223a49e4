# Keeps docs/develop/adding-a-method.md true to the tree: every path it names
# exists, the skeleton still reads the fields it lists by name, and the tests
# it says read the registry do.
# cmake -DSOURCE=<checkout> -P recipe_test.cmake

set(page ${SOURCE}/docs/develop/adding-a-method.md)
file(READ ${page} text)

string(REGEX MATCHALL "`[^`\n]+`" quoted "${text}")
set(paths 0)
foreach(q ${quoted})
  string(REGEX REPLACE "^`(.*)`$" "\\1" q "${q}")
  if(q MATCHES "^(src|python|tests|cmake|docs)/" AND NOT q MATCHES "<")
    math(EXPR paths "${paths} + 1")
    if(NOT EXISTS ${SOURCE}/${q})
      message(SEND_ERROR "adding-a-method.md names `${q}`, which does not exist")
    endif()
  endif()
endforeach()
if(paths LESS 10)
  message(SEND_ERROR "adding-a-method.md names only ${paths} paths: was the page rewritten?")
endif()

file(READ ${SOURCE}/src/multi/skeleton_impl.hpp skeleton)
foreach(field variation seed population_size)
  if(NOT text MATCHES "\n- `${field}` ")
    message(SEND_ERROR "adding-a-method.md no longer lists the field `${field}`")
  endif()
  string(FIND "${skeleton}" "settings.${field}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "skeleton_impl.hpp no longer reads `settings.${field}`: update the page")
  endif()
endforeach()

foreach(pair "tests/cpp/test_config.cpp|registry::entries"
             "tests/python/test_run.py|registered_algorithms()"
             "tests/python/support.py|registry.hpp")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 mark)
  file(READ ${SOURCE}/${file} body)
  string(FIND "${body}" "${mark}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file} no longer reads the registry (`${mark}`), as the page says")
  endif()
endforeach()
