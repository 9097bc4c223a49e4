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

#include "gp/op.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace genome {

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

constexpr auto describe(json::Tag<Binary>) {
    return json::record("struct variant Genome::Binary",
                        json::field<&Binary::length, json::Usize>("length"));
}
constexpr auto describe(json::Tag<Integer>) {
    return json::record("struct variant Genome::Integer", json::field<&Integer::bounds>("bounds"));
}
constexpr auto describe(json::Tag<Real>) {
    return json::record("struct variant Genome::Real", json::field<&Real::bounds>("bounds"));
}
constexpr auto describe(json::Tag<Permutation>) {
    return json::record("struct variant Genome::Permutation",
                        json::field<&Permutation::length, json::Usize>("length"));
}
constexpr auto describe(json::Tag<AdaptiveReal>) {
    return json::record("struct variant Genome::AdaptiveReal",
                        json::field<&AdaptiveReal::bounds>("bounds"),
                        json::field<&AdaptiveReal::initial_step>("initial_step"));
}
constexpr auto describe(json::Tag<Network>) {
    return json::record("struct variant Genome::Network",
                        json::field<&Network::inputs, json::Usize>("inputs"),
                        json::field<&Network::outputs, json::Usize>("outputs"));
}

}  // namespace genome

// (minimum, maximum) depth of the first trees, both inclusive.
struct Depths {
    static json::Status read(const json::Cursor& c, std::pair<std::uint64_t, std::uint64_t>& out);
};

namespace init {

struct Full {
    std::pair<std::uint64_t, std::uint64_t> depths;
};
struct Grow {
    std::pair<std::uint64_t, std::uint64_t> depths;
};
struct RampedHalfAndHalf {
    std::pair<std::uint64_t, std::uint64_t> depths;
};

constexpr auto describe(json::Tag<Full>) {
    return json::record("struct variant Init::Full", json::field<&Full::depths, Depths>("depths"));
}
constexpr auto describe(json::Tag<Grow>) {
    return json::record("struct variant Init::Grow", json::field<&Grow::depths, Depths>("depths"));
}
constexpr auto describe(json::Tag<RampedHalfAndHalf>) {
    return json::record("struct variant Init::RampedHalfAndHalf",
                        json::field<&RampedHalfAndHalf::depths, Depths>("depths"));
}

}  // namespace init

struct Init : std::variant<init::Full, init::Grow, init::RampedHalfAndHalf> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Init>) {
    return json::tagged<Init>("Init", "full", "grow", "ramped_half_and_half");
}

// The tree genome's record, whose keys stand beside "type": "gp".
struct Gp {
    // Read through the set's own JSON reader and validated as it is read.
    gp::OpSet primitives;
    std::uint64_t max_depth = 0;
    std::uint64_t max_size = 0;
    Init init;
};
constexpr auto describe(json::Tag<Gp>) {
    return json::record("struct Gp", json::field<&Gp::primitives>("primitives"),
                        json::field<&Gp::max_depth, json::Usize>("max_depth"),
                        json::field<&Gp::max_size, json::Usize>("max_size"),
                        json::field<&Gp::init>("init"));
}

// The variant index is the genome kind's index (0 to 6).
struct Genome : std::variant<genome::Binary, genome::Integer, genome::Real, genome::Permutation,
                             genome::AdaptiveReal, genome::Network, Gp> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Genome>) {
    return json::tagged<Genome>("Genome", "binary", "integer", "real", "permutation",
                                "adaptive_real", "network", "gp");
}

json::Status read(const json::Cursor& c, Init& out);
json::Status read(const json::Cursor& c, Genome& out);

// A genome record from its own JSON text (the tree binding's `description`).
std::expected<Genome, json::ReadError> parse_genome(std::string_view text);

}  // namespace brenvald::config
