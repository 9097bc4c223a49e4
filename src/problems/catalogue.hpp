#pragma once
// One row per built-in single-objective problem: its type name, the settings
// it takes, its name, its fewest and listed dimensions and how it is built.
// The listing `all` and the problem descriptions both read these rows, so a
// new problem is one more row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "problems/problem.hpp"

namespace brenvald::problems {

// The settings a type takes. The types without a factory here (transforms,
// integer and bit-string problems) are built where their settings are read;
// `unread` types have no reading yet.
enum class Shape : std::uint8_t {
    keyless,
    dimensions,
    quartic,
    tolerance,
    shifted,
    rotated,
    integer,
    bits,
    trap,
    royal_road,
    nk_landscape,
    knapsack,
    knapsack_items,
    unread
};

// What a continuous problem is built from; each reads only its own.
struct Sizes {
    std::size_t dimensions = 0;
    bool noisy = false;
    double tolerance = 0.0;
};

struct Entry {
    std::string_view tag;      // the type name of a description
    Shape shape;
    std::uint64_t fewest;      // fewest dimensions (bits for the bit strings)
    std::uint64_t listed;      // the listing's dimensions; 0 for a fixed size
    std::string_view problem;  // the problem's name, which messages use
    Owned (*make)(const Sizes& s);  // nothing where built elsewhere
};

inline constexpr std::size_t CATALOGUE_SIZE = 98;

// The rows in the order of the type positions.
const std::array<Entry, CATALOGUE_SIZE>& catalogue();

}  // namespace brenvald::problems
