# Feeds copies of the algorithm registry, each spoilt one way, to the reader
# of cmake/registry_rows.cmake and checks that it stops with a message naming
# the line; the untouched copy must give one row per algorithm.
# cmake -DSOURCE=<checkout> -DWORK=<scratch folder> -P registry_rows_test.cmake

set(reader ${SOURCE}/cmake/registry_rows.cmake)
file(READ ${SOURCE}/src/config/registry.hpp original)
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

# Runs the reader on `text`; sets `code` and `said` in the caller.
function(read_copy label text)
  set(copy ${WORK}/${label}/registry.hpp)
  file(WRITE ${copy} "${text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DREGISTRY=${copy} -P ${reader}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(code ${result} PARENT_SCOPE)
  # CMake wraps a message's lines; compare with runs of blanks as one.
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")
  set(said "${said}" PARENT_SCOPE)
endfunction()

function(expect_refused label text expected)
  read_copy(${label} "${text}")
  string(REGEX REPLACE " +" " " expected "${expected}")
  if(code EQUAL 0)
    message(SEND_ERROR "${label}: the reader accepted it:\n${said}")
  elseif(NOT said MATCHES "${expected}")
    message(SEND_ERROR "${label}: expected a message matching `${expected}`, got:\n${said}")
  endif()
endfunction()

read_copy(untouched "${original}")
string(REGEX MATCHALL "\n    X\\(" written "${original}")
list(LENGTH written want)
string(REGEX MATCHALL "[a-z0-9_]+,(single|several)," printed "${said}")
list(LENGTH printed got)
if(NOT code EQUAL 0 OR NOT got EQUAL want OR want LESS 2)
  message(SEND_ERROR "untouched: expected ${want} rows, got ${got} (exit ${code}):\n${said}")
endif()

# The table's first row, and where it starts.
string(REGEX MATCH "\n    X\\(Ga, Ga, ga, single, VECTORS \\| TREES, own, violation, none\\) \\\\\n" first "${original}")
if(NOT first)
  message(FATAL_ERROR "the registry's first row is no longer the GA's: update this test")
endif()
string(FIND "${original}" "${first}" at)
string(SUBSTRING "${original}" 0 ${at} before)
string(REGEX MATCHALL "\n" breaks "${before}")
list(LENGTH breaks line)
math(EXPR line "${line} + 2")

function(spoil label replacement expected)
  string(REPLACE "${first}" "${replacement}" spoilt "${original}")
  expect_refused(${label} "${spoilt}" "${expected}")
endfunction()

spoil(split "\n    X(Ga, Ga, ga, single, \\\n      VECTORS | TREES, own, violation, none) \\\n"
      "registry.hpp:${line}: malformed algorithm row `    X\\(Ga, Ga, ga, single, \\\\`")
spoil(missing_field "\n    X(Ga, Ga, ga, VECTORS | TREES, own, violation, none) \\\n"
      "registry.hpp:${line}: malformed algorithm row `    X\\(Ga, Ga, ga, VECTORS")
spoil(unknown_saved "\n    X(Ga, Ga, ga, single, VECTORS | TREES, mine, violation, none) \\\n"
      "registry.hpp:${line}: malformed algorithm row")
spoil(unknown_constraints "\n    X(Ga, Ga, ga, single, VECTORS | TREES, own, honoured, none) \\\n"
      "registry.hpp:${line}: malformed algorithm row")
spoil(missing_gradients "\n    X(Ga, Ga, ga, single, VECTORS | TREES, own, violation) \\\n"
      "registry.hpp:${line}: malformed algorithm row")
spoil(blank_line "\n    X(Ga, Ga, ga, single, VECTORS | TREES, own, violation, none) \\\n\n"
      "registry.hpp:[0-9]+: malformed algorithm row ``")
spoil(twice "${first}    X(Ga, Ga, ga, single, VECTORS | TREES, own, violation, none) \\\n"
      "registry.hpp:[0-9]+: algorithm `ga` is registered twice")
spoil(no_splice "\n    X(Ga, Ga, ga, single, VECTORS | TREES, own, violation, none)\n"
      "registry.hpp:${line}: malformed algorithm row `    X\\(Ga, Ga, ga, single, VECTORS \\| TREES, own, violation, none\\)`")
string(REPLACE "\n    BRENVALD_ALGORITHMS_END\n" "\n" unended "${original}")
expect_refused(no_end "${unended}" "registry.hpp:[0-9]+: malformed algorithm row `// clang-format on`")
string(REPLACE "#define BRENVALD_ALGORITHMS(X)" "#define ALGORITHMS(X)" renamed "${original}")
expect_refused(no_table "${renamed}" "no `#define BRENVALD_ALGORITHMS")

# A second row of the same C++ class, a row below the last line, and a row
# moved from its saved place (the second row first) each name their line.
set(second "    X(Neat, Neat, neat, single, NETWORKS, own, violation, none) \\\n")
spoil(class_twice "${first}    X(Ga, Ga, ga_again, single, VECTORS | TREES, own, violation, none) \\\n"
      "registry.hpp:[0-9]+: class `Ga` is registered twice")
string(REPLACE "\n    BRENVALD_ALGORITHMS_END\n"
       "\n    BRENVALD_ALGORITHMS_END\n    X(Late, Late, late, single, REAL, plain, violation, none) \\\n"
       late "${original}")
expect_refused(after_end "${late}" "registry.hpp:[0-9]+: algorithm row after the table's last line")
string(REPLACE "${first}${second}" "\n${second}${first}" swapped "${original}")
if(swapped STREQUAL original)
  message(FATAL_ERROR "the registry's second row is no longer NEAT's: update this test")
endif()
math(EXPR moved_line "${line}")
expect_refused(moved "${swapped}" "registry.hpp:${moved_line}: row `neat` stands where `ga` stood")
string(REPLACE "${first}" "\n" dropped "${original}")
expect_refused(removed "${dropped}" "registry.hpp:${line}: row `neat` stands where `ga` stood")
