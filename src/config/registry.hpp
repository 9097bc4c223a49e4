#pragma once
// The algorithms, each registered once: its settings record, its class name
// in the Python package, its name (the settings' "type", the family of its
// checkpoint configurations and, for most, the namespace of its code), how
// many objectives it optimizes, the genome kinds it runs on and how its
// checkpoint configurations are named. The settings union, the class names,
// the multi-objective list, the error texts' lists, the checkpoint tags, the
// build's instantiations and the gathered headers of the continuous methods
// (cmake/registry.cmake reads the rows) are made from this table.
#include <cstdint>
#include <string_view>

#include "config/bo.hpp"
#include "config/cmaes.hpp"
#include "config/continuation.hpp"
#include "config/de.hpp"
#include "config/es.hpp"
#include "config/first_order.hpp"
#include "config/ga.hpp"
#include "config/islands.hpp"
#include "config/lbfgsb.hpp"
#include "config/local_search.hpp"
#include "config/mma.hpp"
#include "config/multi_objective.hpp"
#include "config/neat.hpp"
#include "config/nelder_mead.hpp"
#include "config/open_es.hpp"
#include "config/pso.hpp"

// X(record in brenvald::config, Class, name, objectives, genome kinds, saved), one row a
// line, in the fixed order of the settings union (the numeric tag of a nested algorithm is its
// index). objectives: single or several. saved: `per_kind` ("name kind m" for each kind and
// objective count, the code in brenvald::multi::name, instantiated per kind by
// BRENVALD_INSTANTIATE_<NAME> of multi/name_impl.hpp), `plain` (one configuration "name", the
// code in brenvald::algorithm::name; a continuous method's builder, control adapter and
// `same_structure` in assemble/name/name.{hpp,cpp}) or `own` (listed in
// checkpoint/tags.cpp).
// clang-format off
#define BRENVALD_ALGORITHMS(X) \
    X(Ga, Ga, ga, single, VECTORS | TREES, own) \
    X(Neat, Neat, neat, single, NETWORKS, own) \
    X(De, De, de, single, REAL, plain) \
    X(algorithm::Es, Es, es, single, REAL, plain) \
    X(algorithm::Islands, Islands, islands, single, VECTORS | TREES, own) \
    X(algorithm::Cmaes, Cmaes, cmaes, single, REAL, plain) \
    X(algorithm::Pso, Pso, pso, single, REAL, plain) \
    X(algorithm::OpenEs, OpenEs, open_es, single, REAL, plain) \
    X(algorithm::LocalSearch, LocalSearch, local_search, single, VECTORS, own) \
    X(algorithm::FirstOrder, FirstOrder, first_order, single, REAL, plain) \
    X(Bo, Bo, bo, single, REAL | INTEGER, own) \
    X(algorithm::NelderMead, NelderMead, nelder_mead, single, REAL, plain) \
    X(algorithm::Mma, Mma, mma, single, REAL, plain) \
    X(algorithm::Lbfgsb, Lbfgsb, lbfgsb, single, REAL, plain) \
    X(algorithm::Continuation, Continuation, continuation, single, REAL, own) \
    X(algorithm::Nsga2, Nsga2, nsga2, several, VECTORS | TREES, per_kind) \
    X(algorithm::Nsga3, Nsga3, nsga3, several, VECTORS, per_kind) \
    X(algorithm::Spea2, Spea2, spea2, several, VECTORS, per_kind) \
    X(algorithm::Moead, Moead, moead, several, VECTORS | REAL_DE, per_kind) \
    X(algorithm::SmsEmoa, SmsEmoa, sms_emoa, several, VECTORS, per_kind)
// clang-format on

namespace brenvald::config::registry {

// The genome kinds, as flags. REAL_DE: real vectors bred by MOEA/D's
// differential-evolution child; NETWORKS: the algorithm's own networks.
// clang-format off
enum Kinds : std::uint32_t {
    REAL = 1, BINARY = 2, INTEGER = 4, PERMUTATION = 8, ADAPTIVE = 16,
    VECTORS = REAL | BINARY | INTEGER | PERMUTATION | ADAPTIVE,
    TREES = 32, REAL_DE = 64, NETWORKS = 128,
};
// clang-format on

enum class Objectives : std::uint8_t { single, several };
enum class Saved : std::uint8_t { own, plain, per_kind };

struct Entry {
    std::string_view name;
    std::string_view class_name;
    Objectives objectives;
    std::uint32_t kinds;
    Saved saved;
};

#define BRENVALD_REGISTRY_ENTRY(Record, Class, name, objectives, kinds, saved) \
    Entry{#name, #Class, Objectives::objectives, kinds, Saved::saved},
inline constexpr Entry entries[] = {BRENVALD_ALGORITHMS(BRENVALD_REGISTRY_ENTRY)};
#undef BRENVALD_REGISTRY_ENTRY

// The settings records in table order: each row gives a comma and its
// record, after a first type that is dropped.
template <class First, class... Records>
struct Dropped {
    template <template <class...> class L>
    using As = L<Records...>;
};
#define BRENVALD_REGISTRY_RECORD(Record, ...) , Record
template <template <class...> class L>
using Records =
    typename Dropped<void BRENVALD_ALGORITHMS(BRENVALD_REGISTRY_RECORD)>::template As<L>;
#undef BRENVALD_REGISTRY_RECORD

// Whether a settings record is that of an algorithm of several objectives.
template <class T>
inline constexpr bool several = false;
#define BRENVALD_REGISTRY_SEVERAL(Record, Class, name, objectives, ...) \
    template <>                                                         \
    inline constexpr bool several<Record> = Objectives::objectives == Objectives::several;
BRENVALD_ALGORITHMS(BRENVALD_REGISTRY_SEVERAL)
#undef BRENVALD_REGISTRY_SEVERAL

template <class T>
concept MultiObjective = several<T>;

}  // namespace brenvald::config::registry
