#pragma once
// The algorithms, each registered once: its settings record, its class name
// (the algorithm's C++ class, brenvald::algorithm::<name>::<Class> for a plain
// row, and its settings class in the Python package), its name (the settings' "type", the family of
// its checkpoint configurations and, for most, the namespace of its code), how many objectives it
// optimizes, the genome kinds it runs on, how its checkpoint configurations are named, and what it
// makes of constraints and gradients. The settings union, the class names, the multi-objective
// list, the error texts' lists, the checkpoint tags, the build's instantiations and the gathered
// headers (cmake/registry.cmake reads the rows) are made from this table. Only what must know every
// algorithm at compile time includes this file: the settings union and its reader, the dispatch of
// `run`; the rest reads `table()` of config/entry.hpp.
#include "config/entry.hpp"

// X(record in brenvald::config, Class, name, objectives, genome kinds, saved, constraints,
// gradients), one row a line ending in a splice, in the fixed order of the settings union (the
// numeric tag of a nested algorithm is its index). objectives: single or several. saved:
// `per_kind` ("name kind m" for each kind and objective count, the code in
// brenvald::multi::name, instantiated per kind by BRENVALD_INSTANTIATE_<NAME> of
// methods/name/algorithm_impl.hpp), `plain` (one configuration "name", the code in
// brenvald::algorithm::name; a continuous method's builder, control adapter and
// `same_structure` in methods/name/builder.{hpp,cpp}) or `own` (listed in
// checkpoint/tags.cpp). constraints and gradients: what it makes of them (Constraints and
// Gradients of config/entry.hpp), which the Python package reads from the module's table.
// A method's files are its folder, methods/name/: its record (record.hpp), its code
// (algorithm.hpp) and its builder (builder.hpp).
// The table's last line, after every row: a row is appended as one line above it. The
// configure step names the line of a row that is malformed, repeats a name or a class,
// stands below this line or moved from its place (cmake/registry_order.txt).
#define BRENVALD_ALGORITHMS_END
// clang-format off
#define BRENVALD_ALGORITHMS(X) \
    X(Ga, Ga, ga, single, VECTORS | TREES, own, violation, none) \
    X(Neat, Neat, neat, single, NETWORKS, own, violation, none) \
    X(De, De, de, single, REAL, plain, violation, none) \
    X(algorithm::Es, Es, es, single, REAL, plain, violation, none) \
    X(algorithm::Islands, Islands, islands, single, VECTORS | TREES, own, violation, none) \
    X(algorithm::Cmaes, Cmaes, cmaes, single, REAL, plain, violation, none) \
    X(algorithm::Pso, Pso, pso, single, REAL, plain, violation, none) \
    X(algorithm::OpenEs, OpenEs, open_es, single, REAL, plain, violation, none) \
    X(algorithm::LocalSearch, LocalSearch, local_search, single, VECTORS, own, violation, none) \
    X(algorithm::FirstOrder, FirstOrder, first_order, single, REAL, plain, dropped, chosen) \
    X(Bo, Bo, bo, single, REAL | INTEGER, own, violation, none) \
    X(algorithm::NelderMead, NelderMead, nelder_mead, single, REAL, plain, violation, none) \
    X(algorithm::Mma, Mma, mma, single, REAL, plain, values, told) \
    X(algorithm::Lbfgsb, Lbfgsb, lbfgsb, single, REAL, plain, dropped, chosen) \
    X(algorithm::Continuation, Continuation, continuation, single, REAL, own, inner, inner) \
    X(algorithm::Nsga2, Nsga2, nsga2, several, VECTORS | TREES, per_kind, violation, none) \
    X(algorithm::Nsga3, Nsga3, nsga3, several, VECTORS, per_kind, violation, none) \
    X(algorithm::Spea2, Spea2, spea2, several, VECTORS, per_kind, violation, none) \
    X(algorithm::Moead, Moead, moead, several, VECTORS | REAL_DE, per_kind, violation, none) \
    X(algorithm::SmsEmoa, SmsEmoa, sms_emoa, several, VECTORS, per_kind, violation, none) \
    BRENVALD_ALGORITHMS_END
// clang-format on

namespace brenvald::config::registry {

// In the order of Entry's fields.
#define BRENVALD_REGISTRY_ENTRY(Record, Class, name, objectives, kinds, saved, constraints, \
                                gradients)                                                  \
    Entry{#name,                                                                            \
          #Class,                                                                           \
          Objectives::objectives,                                                           \
          kinds,                                                                            \
          Saved::saved,                                                                     \
          Constraints::constraints,                                                         \
          Gradients::gradients},
inline constexpr Entry entries[] = {BRENVALD_ALGORITHMS(BRENVALD_REGISTRY_ENTRY)};
#undef BRENVALD_REGISTRY_ENTRY

}  // namespace brenvald::config::registry
