#include "config/operators.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::select {

constexpr auto alternatives_of(auto) {
    return alternatives(
        alternative<Tournament>("struct variant Select::Tournament",
                                json::field<&Tournament::size, json::Usize>("size")),
        alternative<Rank>("struct variant Select::Rank", json::field<&Rank::pressure>("pressure")),
        alternative<Roulette>("struct variant Select::Roulette"),
        alternative<StochasticUniversalSampling>(
            "struct variant Select::StochasticUniversalSampling"),
        alternative<Truncation>("struct variant Select::Truncation",
                                json::field<&Truncation::fraction>("fraction")),
        alternative<Random>("struct variant Select::Random"),
        alternative<LexicographicTournament>(
            "struct variant Select::LexicographicTournament",
            json::field<&LexicographicTournament::size, json::Usize>("size"),
            json::field<&LexicographicTournament::bucket_ratio>("bucket_ratio")),
        alternative<DoubleTournament>(
            "struct variant Select::DoubleTournament",
            json::field<&DoubleTournament::fitness_size, json::Usize>("fitness_size"),
            json::field<&DoubleTournament::parsimony>("parsimony"),
            json::field<&DoubleTournament::size_first>("size_first")),
        alternative<Tarpeian>("struct variant Select::Tarpeian",
                              json::field<&Tarpeian::select>("select"),
                              json::field<&Tarpeian::rate>("rate")));
}

using config::describe;

}  // namespace brenvald::config::select

namespace brenvald::config {

constexpr auto describe(json::Tag<Select>) {
    return json::tagged<Select>("Select", "tournament", "rank", "roulette",
                                "stochastic_universal_sampling", "truncation", "random",
                                "lexicographic_tournament", "double_tournament", "tarpeian");
}

}  // namespace brenvald::config

namespace brenvald::config::crossover {

constexpr auto alternatives_of(auto) {
    return alternatives(
        alternative<Uniform>("struct variant Crossover::Uniform"),
        alternative<Point>("struct variant Crossover::Point",
                           json::field<&Point::points, json::Usize>("points")),
        alternative<None>("struct variant Crossover::None"),
        alternative<SimulatedBinary>("struct variant Crossover::SimulatedBinary",
                                     json::field<&SimulatedBinary::eta>("eta")),
        alternative<Blend>("struct variant Crossover::Blend", json::field<&Blend::alpha>("alpha")),
        alternative<Arithmetic>("struct variant Crossover::Arithmetic"),
        alternative<Order>("struct variant Crossover::Order"),
        alternative<PartiallyMapped>("struct variant Crossover::PartiallyMapped"),
        alternative<Cycle>("struct variant Crossover::Cycle"),
        alternative<EdgeRecombination>("struct variant Crossover::EdgeRecombination"),
        alternative<Subtree>("struct variant Crossover::Subtree",
                             json::field<&Subtree::internal_rate>("internal_rate")),
        alternative<OnePoint>("struct variant Crossover::OnePoint"),
        alternative<DifferentialEvolution>("struct variant Crossover::DifferentialEvolution",
                                           json::field<&DifferentialEvolution::f>("f"),
                                           json::field<&DifferentialEvolution::cr>("cr"),
                                           json::field<&DifferentialEvolution::repair>("repair")));
}

using config::describe;

}  // namespace brenvald::config::crossover

namespace brenvald::config {

constexpr auto describe(json::Tag<Crossover>) {
    return json::tagged<Crossover>("Crossover", "uniform", "point", "none", "simulated_binary",
                                   "blend", "arithmetic", "order", "partially_mapped", "cycle",
                                   "edge_recombination", "subtree", "one_point",
                                   "differential_evolution");
}

}  // namespace brenvald::config

namespace brenvald::config::mutate {

constexpr auto alternatives_of(auto) {
    return alternatives(
        alternative<BitFlip>("struct variant Mutate::BitFlip", json::field<&BitFlip::rate>("rate"),
                             json::field<&BitFlip::count, json::Usize>("count")),
        alternative<Uniform>("struct variant Mutate::Uniform", json::field<&Uniform::rate>("rate"),
                             json::field<&Uniform::count, json::Usize>("count")),
        alternative<Gaussian>("struct variant Mutate::Gaussian",
                              json::field<&Gaussian::rate>("rate"),
                              json::field<&Gaussian::count, json::Usize>("count"),
                              json::field<&Gaussian::sigma>("sigma")),
        alternative<Polynomial>("struct variant Mutate::Polynomial",
                                json::field<&Polynomial::rate>("rate"),
                                json::field<&Polynomial::count, json::Usize>("count"),
                                json::field<&Polynomial::eta>("eta")),
        alternative<Swap>("struct variant Mutate::Swap",
                          json::field<&Swap::count, json::Usize>("count")),
        alternative<Inversion>("struct variant Mutate::Inversion"),
        alternative<Insertion>("struct variant Mutate::Insertion"),
        alternative<Scramble>("struct variant Mutate::Scramble"),
        alternative<SelfAdaptive>("struct variant Mutate::SelfAdaptive",
                                  json::field<&SelfAdaptive::learning_rate>("learning_rate"),
                                  json::field<&SelfAdaptive::min_step>("min_step")),
        alternative<Subtree>("struct variant Mutate::Subtree",
                             json::field<&Subtree::max_depth, json::Usize>("max_depth")),
        alternative<Point>("struct variant Mutate::Point", json::field<&Point::rate>("rate"),
                           json::field<&Point::count, json::Usize>("count")),
        alternative<Hoist>("struct variant Mutate::Hoist"),
        alternative<Shrink>("struct variant Mutate::Shrink"),
        alternative<Constant>("struct variant Mutate::Constant",
                              json::field<&Constant::sigma>("sigma")),
        alternative<Mutations>("struct variant Mutate::Mutations",
                               json::field<&Mutations::mutations>("mutations")));
}

using config::describe;

}  // namespace brenvald::config::mutate

namespace brenvald::config {

constexpr auto describe(json::Tag<Mutate>) {
    return json::tagged<Mutate>("Mutate", "bit_flip", "uniform", "gaussian", "polynomial", "swap",
                                "inversion", "insertion", "scramble", "self_adaptive", "subtree",
                                "point", "hoist", "shrink", "constant", "mutations");
}

}  // namespace brenvald::config

namespace brenvald::config::scheme {

constexpr auto alternatives_of(auto) {
    return alternatives(
        alternative<Generational>("struct variant Scheme::Generational",
                                  json::field<&Generational::elitism, json::Usize>("elitism")),
        alternative<SteadyState>(
            "struct variant Scheme::SteadyState",
            json::field<&SteadyState::replacements, json::Usize>("replacements")),
        alternative<MuPlusLambda>("struct variant Scheme::MuPlusLambda",
                                  json::field<&MuPlusLambda::lambda, json::Usize>("lambda")),
        alternative<MuCommaLambda>("struct variant Scheme::MuCommaLambda",
                                   json::field<&MuCommaLambda::lambda, json::Usize>("lambda")));
}

using config::describe;

}  // namespace brenvald::config::scheme

namespace brenvald::config {

constexpr auto describe(json::Tag<Scheme>) {
    return json::tagged<Scheme>("Scheme", "generational", "steady_state", "mu_plus_lambda",
                                "mu_comma_lambda");
}

constexpr auto describe(json::Tag<Variation>) {
    return json::record("struct Variation", json::field<&Variation::crossover>("crossover"),
                        json::field<&Variation::mutate>("mutate"),
                        json::field<&Variation::crossover_rate>("crossover_rate"),
                        json::field<&Variation::mutation_rate>("mutation_rate"),
                        json::field<&Variation::eliminate_duplicates>("eliminate_duplicates"));
}

}  // namespace brenvald::config

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Select, Crossover, Mutate, Scheme, Variation);

std::expected<Select, json::ReadError> parse_select(std::string_view text) {
    return json::from_text<Select>(text);
}

std::expected<Crossover, json::ReadError> parse_crossover(std::string_view text) {
    return json::from_text<Crossover>(text);
}

std::expected<Mutate, json::ReadError> parse_mutate(std::string_view text) {
    return json::from_text<Mutate>(text);
}

}  // namespace brenvald::config
