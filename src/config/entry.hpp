#pragma once
// What the registry says of each algorithm, without its rows: a file that
// lists the algorithms at run time (their names, class names, kinds) reads
// `registry::table()` here and is not rebuilt when a row is added.
#include <cstdint>
#include <span>
#include <string_view>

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
// What the algorithm makes of constraints: `violation` ranks by the violation
// the fitness returns; `values` takes the constraint values with their Jacobian
// and no violation; `dropped` steps on the score alone; `inner` as the algorithm
// it runs in stages.
enum class Constraints : std::uint8_t { violation, values, dropped, inner };
// Where its gradients come from: `none` (it takes none); `chosen` (its
// `gradients` setting: supplied, or differences it takes itself); `told` (with
// every value, given or taken by forward differences for it); `inner` as the
// algorithm it runs in stages.
enum class Gradients : std::uint8_t { none, chosen, told, inner };

struct Entry {
    std::string_view name;
    std::string_view class_name;
    Objectives objectives;
    std::uint32_t kinds;
    Saved saved;
    Constraints constraints;
    Gradients gradients;
};

// Every row of config/registry.hpp in its order (compiled once, beside the
// settings union's reader).
std::span<const Entry> table();

}  // namespace brenvald::config::registry
