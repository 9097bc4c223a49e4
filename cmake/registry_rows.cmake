# Reads the rows of the algorithm registry (src/config/registry.hpp) and
# refuses, with the file, line and text, any line of its table that is not one
# whole row: a row split over lines or missing a field would otherwise drop
# out of every list made from the table without a word.
#
# As a script, `cmake -DREGISTRY=<file> -P cmake/registry_rows.cmake` checks
# the file and prints its rows; the build includes it for the function.

# The shipped rows' names in their order: a row's place is the numeric tag of a
# nested algorithm in saved settings and checkpoints, so none may move.
set(BRENVALD_REGISTRY_ORDER ${CMAKE_CURRENT_LIST_DIR}/registry_order.txt)

# Sets `out` to the rows of `file`, each "name,objectives,kinds,saved".
function(brenvald_registry_rows file out)
  file(STRINGS ${BRENVALD_REGISTRY_ORDER} shipped REGEX "^[a-z]")
  file(READ ${file} text)
  set(start "#define BRENVALD_ALGORITHMS(X) \\\n")
  string(FIND "${text}" "${start}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file}: no `#define BRENVALD_ALGORITHMS(X) \\` line")
  endif()
  string(SUBSTRING "${text}" 0 ${at} before)
  string(REGEX MATCHALL "\n" breaks "${before}")
  list(LENGTH breaks line)
  math(EXPR line "${line} + 2")
  string(LENGTH "${start}" skip)
  math(EXPR at "${at} + ${skip}")
  string(SUBSTRING "${text}" ${at} -1 body)

  set(field_record "[A-Za-z_][A-Za-z0-9_:]*")
  set(field_class "[A-Z][A-Za-z0-9]*")
  set(field_name "[a-z][a-z0-9_]*")
  set(field_kinds "[A-Z_]+( \\| [A-Z_]+)*")
  # Every row ends with a line splice; the table's last line is the marker,
  # so a row is appended by one line above it.
  set(row_form "^    X\\((${field_record}), (${field_class}), (${field_name}), (single|several), (${field_kinds}), (own|plain|per_kind), (violation|values|dropped|inner), (none|chosen|told|inner)\\) \\\\$")
  set(table_end "    BRENVALD_ALGORITHMS_END")
  set(rows)
  set(names)
  set(classes)
  while(TRUE)
    string(FIND "${body}" "\n" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${file}:${line}: the algorithm table has no last line `${table_end}`")
    endif()
    string(SUBSTRING "${body}" 0 ${end} row)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${body}" ${end} -1 body)
    if(row STREQUAL "${table_end}")
      # A row written below the last line would be read as code after the table.
      string(REGEX MATCH "^[^\n]*" next "${body}")
      if(next MATCHES "^ *X\\(")
        math(EXPR line "${line} + 1")
        message(FATAL_ERROR
                "${file}:${line}: algorithm row after the table's last line `${table_end}`: "
                "write it as one line above that line")
      endif()
      break()
    endif()
    if(NOT row MATCHES "${row_form}")
      message(FATAL_ERROR
              "${file}:${line}: malformed algorithm row `${row}`: expected one whole row a line, "
              "`    X(record, Class, name, single|several, KINDS | ..., own|plain|per_kind, "
              "violation|values|dropped|inner, none|chosen|told|inner) \\`")
    endif()
    set(name ${CMAKE_MATCH_3})
    set(class ${CMAKE_MATCH_2})
    if(name IN_LIST names)
      message(FATAL_ERROR "${file}:${line}: algorithm `${name}` is registered twice")
    endif()
    if(class IN_LIST classes)
      message(FATAL_ERROR
              "${file}:${line}: class `${class}` is registered twice: the Class column is the "
              "algorithm's C++ class and its Python settings class, one per row")
    endif()
    list(LENGTH names index)
    list(LENGTH shipped known)
    if(index LESS known)
      list(GET shipped ${index} expected)
      if(NOT name STREQUAL expected)
        message(FATAL_ERROR
                "${file}:${line}: row `${name}` stands where `${expected}` stood: a row's place "
                "is its saved numeric tag, so rows are appended above `${table_end}`, never "
                "inserted, moved or removed (${BRENVALD_REGISTRY_ORDER} lists the shipped order)")
      endif()
    endif()
    list(APPEND names ${name})
    list(APPEND classes ${class})
    list(APPEND rows "${name},${CMAKE_MATCH_4},${CMAKE_MATCH_5},${CMAKE_MATCH_7}")
    math(EXPR line "${line} + 1")
  endwhile()
  list(LENGTH names count)
  list(LENGTH shipped known)
  if(count LESS known)
    list(GET shipped ${count} expected)
    message(FATAL_ERROR
            "${file}:${line}: row `${expected}` is missing: a shipped row is never removed "
            "(${BRENVALD_REGISTRY_ORDER} lists the shipped order)")
  endif()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT REGISTRY)
    message(FATAL_ERROR "usage: cmake -DREGISTRY=<registry.hpp> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  brenvald_registry_rows(${REGISTRY} rows)
  foreach(row ${rows})
    message("${row}")
  endforeach()
endif()
