/*
 * Gives the union of genomes and the union of first-tree methods one table each, from which their
 * readers, their writers and the names of their alternatives in messages are made. The tree genome
 * has a record of its own, and a depth range is read by a small reader for a pair.
 */
#include "config/genome.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::genome {

// Follows the order of the Genome variant; a static_assert in TaggedUnion stops the build
// otherwise. The tag also makes the name in messages: "adaptive_real" becomes "struct variant
// Genome::AdaptiveReal". Gp lives outside this namespace and has its own table, so its entry holds
// only a tag.
constexpr auto alternatives_of(auto) {
    return tagged_union<Genome>(
        "Genome",
        alternative<Binary>("binary", json::field<&Binary::length, json::Usize>("length")),
        alternative<Integer>("integer", json::field<&Integer::bounds>("bounds")),
        alternative<Real>("real", json::field<&Real::bounds>("bounds")),
        alternative<Permutation>("permutation",
                                 json::field<&Permutation::length, json::Usize>("length")),
        alternative<AdaptiveReal>("adaptive_real", json::field<&AdaptiveReal::bounds>("bounds"),
                                  json::field<&AdaptiveReal::initial_step>("initial_step")),
        alternative<Network>("network", json::field<&Network::inputs, json::Usize>("inputs"),
                             json::field<&Network::outputs, json::Usize>("outputs")),
        elsewhere<Gp>("gp"));
}

}  // namespace brenvald::config::genome

namespace brenvald::config::init {

constexpr auto alternatives_of(auto) {
    return tagged_union<Init>(
        "Init", alternative<Full>("full", json::field<&Full::depths, Depths>("depths")),
        alternative<Grow>("grow", json::field<&Grow::depths, Depths>("depths")),
        alternative<RampedHalfAndHalf>("ramped_half_and_half",
                                       json::field<&RampedHalfAndHalf::depths, Depths>("depths")));
}

}  // namespace brenvald::config::init

namespace brenvald::config {

constexpr auto describe(json::Tag<Gp>) {
    return json::record("struct Gp", json::field<&Gp::primitives>("primitives"),
                        json::field<&Gp::max_depth, json::Usize>("max_depth"),
                        json::field<&Gp::max_size, json::Usize>("max_size"),
                        json::field<&Gp::init>("init"));
}

}  // namespace brenvald::config

namespace brenvald::config {

// Reads [2, 6] as first = 2 and second = 6, by the index that comes with each element. The order
// of the two is not tested here, so [6, 2] is kept as it stands.
json::Status Depths::read(const json::Cursor& c, std::pair<std::uint64_t, std::uint64_t>& out) {
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        return json::Usize::read(e, i == 0 ? out.first : out.second);
    });
}

// Stands after the tables, from which it makes a reader and a writer for both unions.
BRENVALD_SETTINGS_DESCRIBED(Init, Genome);

Parsed<Genome> parse_genome(std::string_view text) { return parse<Genome>(text); }

}  // namespace brenvald::config
