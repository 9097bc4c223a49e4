# Keeps docs/develop/adding-a-method.md true to the tree: every path it names
# exists, the skeleton still reads the fields it lists by name, the tests it
# says read the registry do, and a row is still the only line a new method
# writes in the registry (no settings header is included there by hand).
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
             "tests/cpp/test_config_islands.cpp|registry::entries"
             "tests/python/test_run.py|registered_algorithms()"
             "tests/python/support.py|_brenvald._methods()")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 mark)
  file(READ ${SOURCE}/${file} body)
  string(FIND "${body}" "${mark}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${file} no longer reads the registry (`${mark}`), as the page says")
  endif()
endforeach()

file(STRINGS ${SOURCE}/src/config/registry.hpp includes REGEX "^#include ")
if(NOT includes STREQUAL "#include \"config/entry.hpp\"")
  message(SEND_ERROR "src/config/registry.hpp includes `${includes}`: the settings headers are "
                     "gathered from the rows (config/records.hpp), as the page says")
endif()
if(NOT text MATCHES "tests/fixtures/new_method/")
  message(SEND_ERROR "adding-a-method.md no longer points to the worked example in tests/fixtures/new_method/")
endif()
