#pragma once
// The genome settings: the "genome" value of the settings root, tagged by
// "type"; the tree genome's record and the method that makes its first trees.
// The reader holds what the text says; the representations test the values.
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "gp/op.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace genome {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Binary {
    std::uint64_t length = 0;
};
// One inclusive (low, high) range per gene.
struct Integer {
    std::vector<std::pair<std::int64_t, std::int64_t>> bounds;
};
struct Real {
    std::vector<std::pair<double, double>> bounds;
};
struct Permutation {
    std::uint64_t length = 0;
};
struct AdaptiveReal {
    std::vector<std::pair<double, double>> bounds;
    double initial_step = 0;
};
struct Network {
    std::uint64_t inputs = 0;
    std::uint64_t outputs = 0;
};

}  // namespace genome

// (minimum, maximum) depth of the first trees, both inclusive.
struct Depths {
    static json::Status read(const json::Cursor& c, std::pair<std::uint64_t, std::uint64_t>& out);
};

namespace init {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Full {
    std::pair<std::uint64_t, std::uint64_t> depths;
};
struct Grow {
    std::pair<std::uint64_t, std::uint64_t> depths;
};
struct RampedHalfAndHalf {
    std::pair<std::uint64_t, std::uint64_t> depths;
};

}  // namespace init

struct Init : std::variant<init::Full, init::Grow, init::RampedHalfAndHalf> {
    using variant::variant;
};

// The tree genome's record, whose keys stand beside "type": "gp".
struct Gp {
    // Read through the set's own JSON reader and validated as it is read.
    gp::OpSet primitives;
    std::uint64_t max_depth = 0;
    std::uint64_t max_size = 0;
    Init init;
};

// The variant index is the genome kind's index (0 to 6).
struct Genome : std::variant<genome::Binary, genome::Integer, genome::Real, genome::Permutation,
                             genome::AdaptiveReal, genome::Network, Gp> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Init, Genome);

// A genome record from its own JSON text (the tree binding's `description`).
Parsed<Genome> parse_genome(std::string_view text);

}  // namespace brenvald::config
