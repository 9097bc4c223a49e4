# The explicit instantiations of the templates over genome kinds: one source
# file per (family, genome kind), written into the build tree from these
# tables (the multi-objective families from config/registry.hpp), so a new
# kind is one line here.

# Genome, crossover and mutation types of each kind, as the algorithms take them.
set(kind_adaptive "brenvald::genome::adaptive::AdaptiveReal, brenvald::op::ListCrossover, brenvald::op::mutate::SelfAdaptiveMutation")
set(kind_binary "brenvald::genome::binary::Binary, brenvald::op::ListCrossover, brenvald::op::mutate::BitFlip")
set(kind_integer "brenvald::genome::integer::Integer, brenvald::op::ListCrossover, brenvald::op::mutate::UniformMutation")
set(kind_permutation "brenvald::genome::permutation::Permutation, brenvald::op::OrderCrossovers, brenvald::op::OrderMutation")
set(kind_real "brenvald::genome::real::Real, brenvald::op::RealCrossover, brenvald::op::RealMutation")
set(kind_tree "brenvald::gp::OpGp, brenvald::gp::TreeCrossover, brenvald::gp::TreeMutate")
set(vector_kinds adaptive binary integer permutation real)

set(BRENVALD_INSTANTIATIONS)
set(instantiation_dir ${CMAKE_BINARY_DIR}/instantiate)

# Writes <dir>/<name>.cpp (only when its text changes, so nothing rebuilds
# needlessly): the includes, then the body inside `namespace`, if any.
function(brenvald_instantiation name includes namespace body)
  set(text "// Generated from cmake/instantiations.cmake.\n")
  foreach(header ${includes})
    string(APPEND text "#include \"${header}\"\n")
  endforeach()
  if(namespace)
    string(APPEND text "\nnamespace ${namespace} {\n${body}\n}  // namespace ${namespace}\n")
  else()
    string(APPEND text "\n${body}\n")
  endif()
  set(file ${instantiation_dir}/${name}.cpp)
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}")
  set(BRENVALD_INSTANTIATIONS ${BRENVALD_INSTANTIATIONS} ${file} PARENT_SCOPE)
endfunction()

# The multi-objective algorithms, read from their rows of the registry
# (cmake/registry.cmake): each over every vector kind, and over trees where
# the row names them.
foreach(row ${BRENVALD_REGISTRY_ROWS})
  string(REPLACE "," ";" row "${row}")
  list(GET row 0 family)
  list(GET row 1 objectives)
  list(GET row 2 kinds)
  if(NOT objectives STREQUAL "several")
    continue()
  endif()
  string(TOUPPER ${family} macro)
  foreach(kind ${vector_kinds})
    brenvald_instantiation(${family}_${kind} "methods/${family}/algorithm_impl.hpp" ""
                           "BRENVALD_INSTANTIATE_${macro}(${kind_${kind}})")
  endforeach()
  if(kinds MATCHES "TREES")
    brenvald_instantiation(${family}_tree "gp/saved.hpp;methods/${family}/algorithm_impl.hpp" ""
                           "BRENVALD_INSTANTIATE_${macro}(${kind_tree})")
  endif()
endforeach()
foreach(kind ${vector_kinds})
  brenvald_instantiation(breed_${kind} "multi/breed_impl.hpp" ""
                         "BRENVALD_INSTANTIATE_BREED(${kind_${kind}})")
endforeach()
brenvald_instantiation(breed_tree "gp/saved.hpp;multi/breed_impl.hpp" ""
                       "BRENVALD_INSTANTIATE_BREED(${kind_tree})")

# The multi-objective engine over each genome (not its representation).
foreach(entry "adaptive|genome/adaptive.hpp|brenvald::genome::adaptive::AdaptiveReals"
              "binary|genome/binary.hpp|brenvald::genome::binary::Bits"
              "integer|genome/integer.hpp|brenvald::genome::integer::Integers"
              "permutation|genome/permutation.hpp|brenvald::genome::permutation::Order"
              "real|genome/real.hpp|brenvald::genome::real::Reals"
              "tree|gp/tree.hpp|brenvald::gp::tree::Tree")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 kind)
  list(GET entry 1 header)
  list(GET entry 2 genome)
  brenvald_instantiation(multi_engine_${kind} "${header};multi/engine_impl.hpp" ""
                         "BRENVALD_INSTANTIATE_MULTI_ENGINE(${genome})")
endforeach()

# The genetic algorithm and local search (local search takes no crossover).
foreach(kind ${vector_kinds})
  brenvald_instantiation(ga_${kind} "methods/ga/algorithm_impl.hpp" brenvald
                         "BRENVALD_GA_INSTANTIATE(${kind_${kind}})")
  string(REGEX REPLACE ", [^,]+," "," mutation_only "${kind_${kind}}")
  brenvald_instantiation(local_search_${kind} "methods/local_search/algorithm_impl.hpp" brenvald
                         "BRENVALD_LOCAL_SEARCH_INSTANTIATE(${mutation_only})")
endforeach()
brenvald_instantiation(ga_tree "methods/ga/algorithm_impl.hpp;methods/ga/tree.hpp" brenvald
                       "BRENVALD_GA_INSTANTIATE(${kind_tree})")

# Islands of each algorithm that migrates; those of vector GAs share a file.
brenvald_instantiation(islands_de "methods/islands/de.hpp;methods/islands/algorithm_impl.hpp"
                       brenvald::algorithm::islands "BRENVALD_ISLANDS_INSTANTIATE(de::De)")
set(body)
foreach(ga RealGa BinaryGa IntegerGa AdaptiveGa PermutationGa)
  string(APPEND body "BRENVALD_ISLANDS_INSTANTIATE(ga::${ga})\n")
endforeach()
brenvald_instantiation(islands_ga "methods/islands/algorithm_impl.hpp" brenvald::algorithm::islands
                       "${body}")
brenvald_instantiation(islands_tree "methods/ga/tree.hpp;methods/islands/algorithm_impl.hpp"
                       brenvald::algorithm::islands "BRENVALD_ISLANDS_INSTANTIATE(ga::TreeGa)")
