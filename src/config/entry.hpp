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

struct Entry {
    std::string_view name;
    std::string_view class_name;
    Objectives objectives;
    std::uint32_t kinds;
    Saved saved;
};

// Every row of config/registry.hpp in its order (compiled once, beside the
// settings union's reader).
std::span<const Entry> table();

}  // namespace brenvald::config::registry
