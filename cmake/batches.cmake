# Unity batches that a new file does not shift. A batch by count of sorted
# names moves every later file into another batch when one file is added, so
# one new test file rebuilt nearly every test batch. Here each file's batch is
# fixed by its own path (a hash of it, over a fixed number of batches) or by
# the method it belongs to, so adding, removing or renaming a file rebuilds
# only the batch it joins or leaves.

# Puts each of `sources` into one of `count` batches named `<prefix>_<k>`.
function(brenvald_hashed_batches prefix count sources)
  foreach(file ${sources})
    get_source_file_property(alone ${file} SKIP_UNITY_BUILD_INCLUSION)
    if(alone)
      continue()
    endif()
    # A file the build writes is hashed as if its tree were build/, so that
    # every build tree (the wheels', pip's) batches alike and ccache serves
    # one from another.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${file}" NORMALIZE generated)
    if(generated)
      file(RELATIVE_PATH path ${CMAKE_BINARY_DIR} ${file})
      set(path "build/${path}")
    else()
      file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${file})
    endif()
    string(MD5 digest "${path}")
    string(SUBSTRING "${digest}" 0 7 head)
    math(EXPR k "0x${head} % ${count}")
    set_source_files_properties(${file} PROPERTIES UNITY_GROUP "${prefix}_${k}")
  endforeach()
endfunction()

# Puts all of `sources` into the one batch `name`.
function(brenvald_one_batch name sources)
  set_source_files_properties(${sources} PROPERTIES UNITY_GROUP "${name}")
endfunction()

# Batches each target's sources by the groups set above.
function(brenvald_batched)
  set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ${BRENVALD_UNITY} UNITY_BUILD_MODE GROUP
                        UNITY_BUILD_RELOCATABLE ON)
endfunction()
