#include "config/genome.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::genome {

constexpr auto alternatives_of(auto) {
    return alternatives(
        alternative<Binary>("struct variant Genome::Binary",
                            json::field<&Binary::length, json::Usize>("length")),
        alternative<Integer>("struct variant Genome::Integer",
                             json::field<&Integer::bounds>("bounds")),
        alternative<Real>("struct variant Genome::Real", json::field<&Real::bounds>("bounds")),
        alternative<Permutation>("struct variant Genome::Permutation",
                                 json::field<&Permutation::length, json::Usize>("length")),
        alternative<AdaptiveReal>("struct variant Genome::AdaptiveReal",
                                  json::field<&AdaptiveReal::bounds>("bounds"),
                                  json::field<&AdaptiveReal::initial_step>("initial_step")),
        alternative<Network>("struct variant Genome::Network",
                             json::field<&Network::inputs, json::Usize>("inputs"),
                             json::field<&Network::outputs, json::Usize>("outputs")));
}

using config::describe;

}  // namespace brenvald::config::genome

namespace brenvald::config::init {

constexpr auto alternatives_of(auto) {
    return alternatives(
        alternative<Full>("struct variant Init::Full",
                          json::field<&Full::depths, Depths>("depths")),
        alternative<Grow>("struct variant Init::Grow",
                          json::field<&Grow::depths, Depths>("depths")),
        alternative<RampedHalfAndHalf>("struct variant Init::RampedHalfAndHalf",
                                       json::field<&RampedHalfAndHalf::depths, Depths>("depths")));
}

using config::describe;

}  // namespace brenvald::config::init

namespace brenvald::config {

constexpr auto describe(json::Tag<Init>) {
    return json::tagged<Init>("Init", "full", "grow", "ramped_half_and_half");
}

constexpr auto describe(json::Tag<Gp>) {
    return json::record("struct Gp", json::field<&Gp::primitives>("primitives"),
                        json::field<&Gp::max_depth, json::Usize>("max_depth"),
                        json::field<&Gp::max_size, json::Usize>("max_size"),
                        json::field<&Gp::init>("init"));
}

constexpr auto describe(json::Tag<Genome>) {
    return json::tagged<Genome>("Genome", "binary", "integer", "real", "permutation",
                                "adaptive_real", "network", "gp");
}

}  // namespace brenvald::config

namespace brenvald::config {

json::Status Depths::read(const json::Cursor& c, std::pair<std::uint64_t, std::uint64_t>& out) {
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        return json::Usize::read(e, i == 0 ? out.first : out.second);
    });
}

BRENVALD_SETTINGS_DESCRIBED(Init, Genome);

std::expected<Genome, json::ReadError> parse_genome(std::string_view text) {
    return json::from_text<Genome>(text);
}

}  // namespace brenvald::config
