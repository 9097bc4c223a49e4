#pragma once
// The genome settings: the "genome" value of the settings root, tagged by "type".
//
// PLACEHOLDER: the variants and their keys are the real ones, but every value
// is kept as raw JSON. The genome settings readers replace these records with
// typed ones (lengths, bounds, the gp record with its primitive set and init).
#include <variant>

#include "json/read.hpp"

namespace brenvald::config {

namespace genome {

struct Binary {
    json::Raw length;
};
struct Integer {
    json::Raw bounds;
};
struct Real {
    json::Raw bounds;
};
struct Permutation {
    json::Raw length;
};
struct AdaptiveReal {
    json::Raw bounds;
    json::Raw initial_step;
};
struct Network {
    json::Raw inputs;
    json::Raw outputs;
};

constexpr auto describe(json::Tag<Binary>) {
    return json::record("struct variant Genome::Binary", json::field<&Binary::length>("length"));
}
constexpr auto describe(json::Tag<Integer>) {
    return json::record("struct variant Genome::Integer", json::field<&Integer::bounds>("bounds"));
}
constexpr auto describe(json::Tag<Real>) {
    return json::record("struct variant Genome::Real", json::field<&Real::bounds>("bounds"));
}
constexpr auto describe(json::Tag<Permutation>) {
    return json::record("struct variant Genome::Permutation",
                        json::field<&Permutation::length>("length"));
}
constexpr auto describe(json::Tag<AdaptiveReal>) {
    return json::record("struct variant Genome::AdaptiveReal",
                        json::field<&AdaptiveReal::bounds>("bounds"),
                        json::field<&AdaptiveReal::initial_step>("initial_step"));
}
constexpr auto describe(json::Tag<Network>) {
    return json::record("struct variant Genome::Network", json::field<&Network::inputs>("inputs"),
                        json::field<&Network::outputs>("outputs"));
}

}  // namespace genome

// The tree genome's record, whose keys stand beside "type": "gp".
struct Gp {
    json::Raw primitives;
    json::Raw max_depth;
    json::Raw max_size;
    json::Raw init;
};

constexpr auto describe(json::Tag<Gp>) {
    return json::record("struct Gp", json::field<&Gp::primitives>("primitives"),
                        json::field<&Gp::max_depth>("max_depth"),
                        json::field<&Gp::max_size>("max_size"), json::field<&Gp::init>("init"));
}

struct Genome : std::variant<genome::Binary, genome::Integer, genome::Real, genome::Permutation,
                             genome::AdaptiveReal, genome::Network, Gp> {
    using variant::variant;
};

constexpr auto describe(json::Tag<Genome>) {
    return json::tagged<Genome>("Genome", "binary", "integer", "real", "permutation",
                                "adaptive_real", "network", "gp");
}

json::Status read(const json::Cursor& c, Genome& out);

}  // namespace brenvald::config
