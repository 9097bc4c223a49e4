#include "config/operators.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::select {

constexpr auto describe(json::Tag<Tournament>) {
    return json::record("struct variant Select::Tournament",
                        json::field<&Tournament::size, json::Usize>("size"));
}

constexpr auto describe(json::Tag<Rank>) {
    return json::record("struct variant Select::Rank", json::field<&Rank::pressure>("pressure"));
}

constexpr auto describe(json::Tag<Roulette>) {
    return json::record("struct variant Select::Roulette");
}

constexpr auto describe(json::Tag<StochasticUniversalSampling>) {
    return json::record("struct variant Select::StochasticUniversalSampling");
}

constexpr auto describe(json::Tag<Truncation>) {
    return json::record("struct variant Select::Truncation",
                        json::field<&Truncation::fraction>("fraction"));
}

constexpr auto describe(json::Tag<Random>) { return json::record("struct variant Select::Random"); }

constexpr auto describe(json::Tag<LexicographicTournament>) {
    return json::record("struct variant Select::LexicographicTournament",
                        json::field<&LexicographicTournament::size, json::Usize>("size"),
                        json::field<&LexicographicTournament::bucket_ratio>("bucket_ratio"));
}

constexpr auto describe(json::Tag<DoubleTournament>) {
    return json::record("struct variant Select::DoubleTournament",
                        json::field<&DoubleTournament::fitness_size, json::Usize>("fitness_size"),
                        json::field<&DoubleTournament::parsimony>("parsimony"),
                        json::field<&DoubleTournament::size_first>("size_first"));
}

constexpr auto describe(json::Tag<Tarpeian>) {
    return json::record("struct variant Select::Tarpeian", json::field<&Tarpeian::select>("select"),
                        json::field<&Tarpeian::rate>("rate"));
}

}  // namespace brenvald::config::select

namespace brenvald::config {

constexpr auto describe(json::Tag<Select>) {
    return json::tagged<Select>("Select", "tournament", "rank", "roulette",
                                "stochastic_universal_sampling", "truncation", "random",
                                "lexicographic_tournament", "double_tournament", "tarpeian");
}

}  // namespace brenvald::config

namespace brenvald::config::crossover {

constexpr auto describe(json::Tag<Uniform>) {
    return json::record("struct variant Crossover::Uniform");
}

constexpr auto describe(json::Tag<Point>) {
    return json::record("struct variant Crossover::Point",
                        json::field<&Point::points, json::Usize>("points"));
}

constexpr auto describe(json::Tag<None>) { return json::record("struct variant Crossover::None"); }

constexpr auto describe(json::Tag<SimulatedBinary>) {
    return json::record("struct variant Crossover::SimulatedBinary",
                        json::field<&SimulatedBinary::eta>("eta"));
}

constexpr auto describe(json::Tag<Blend>) {
    return json::record("struct variant Crossover::Blend", json::field<&Blend::alpha>("alpha"));
}

constexpr auto describe(json::Tag<Arithmetic>) {
    return json::record("struct variant Crossover::Arithmetic");
}

constexpr auto describe(json::Tag<Order>) {
    return json::record("struct variant Crossover::Order");
}

constexpr auto describe(json::Tag<PartiallyMapped>) {
    return json::record("struct variant Crossover::PartiallyMapped");
}

constexpr auto describe(json::Tag<Cycle>) {
    return json::record("struct variant Crossover::Cycle");
}

constexpr auto describe(json::Tag<EdgeRecombination>) {
    return json::record("struct variant Crossover::EdgeRecombination");
}

constexpr auto describe(json::Tag<Subtree>) {
    return json::record("struct variant Crossover::Subtree",
                        json::field<&Subtree::internal_rate>("internal_rate"));
}

constexpr auto describe(json::Tag<OnePoint>) {
    return json::record("struct variant Crossover::OnePoint");
}

constexpr auto describe(json::Tag<DifferentialEvolution>) {
    return json::record("struct variant Crossover::DifferentialEvolution",
                        json::field<&DifferentialEvolution::f>("f"),
                        json::field<&DifferentialEvolution::cr>("cr"),
                        json::field<&DifferentialEvolution::repair>("repair"));
}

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

constexpr auto describe(json::Tag<BitFlip>) {
    return json::record("struct variant Mutate::BitFlip", json::field<&BitFlip::rate>("rate"),
                        json::field<&BitFlip::count, json::Usize>("count"));
}

constexpr auto describe(json::Tag<Uniform>) {
    return json::record("struct variant Mutate::Uniform", json::field<&Uniform::rate>("rate"),
                        json::field<&Uniform::count, json::Usize>("count"));
}

constexpr auto describe(json::Tag<Gaussian>) {
    return json::record("struct variant Mutate::Gaussian", json::field<&Gaussian::rate>("rate"),
                        json::field<&Gaussian::count, json::Usize>("count"),
                        json::field<&Gaussian::sigma>("sigma"));
}

constexpr auto describe(json::Tag<Polynomial>) {
    return json::record("struct variant Mutate::Polynomial", json::field<&Polynomial::rate>("rate"),
                        json::field<&Polynomial::count, json::Usize>("count"),
                        json::field<&Polynomial::eta>("eta"));
}

constexpr auto describe(json::Tag<Swap>) {
    return json::record("struct variant Mutate::Swap",
                        json::field<&Swap::count, json::Usize>("count"));
}

constexpr auto describe(json::Tag<Inversion>) {
    return json::record("struct variant Mutate::Inversion");
}

constexpr auto describe(json::Tag<Insertion>) {
    return json::record("struct variant Mutate::Insertion");
}

constexpr auto describe(json::Tag<Scramble>) {
    return json::record("struct variant Mutate::Scramble");
}

constexpr auto describe(json::Tag<SelfAdaptive>) {
    return json::record("struct variant Mutate::SelfAdaptive",
                        json::field<&SelfAdaptive::learning_rate>("learning_rate"),
                        json::field<&SelfAdaptive::min_step>("min_step"));
}

constexpr auto describe(json::Tag<Subtree>) {
    return json::record("struct variant Mutate::Subtree",
                        json::field<&Subtree::max_depth, json::Usize>("max_depth"));
}

constexpr auto describe(json::Tag<Point>) {
    return json::record("struct variant Mutate::Point", json::field<&Point::rate>("rate"),
                        json::field<&Point::count, json::Usize>("count"));
}

constexpr auto describe(json::Tag<Hoist>) { return json::record("struct variant Mutate::Hoist"); }

constexpr auto describe(json::Tag<Shrink>) { return json::record("struct variant Mutate::Shrink"); }

constexpr auto describe(json::Tag<Constant>) {
    return json::record("struct variant Mutate::Constant", json::field<&Constant::sigma>("sigma"));
}

constexpr auto describe(json::Tag<Mutations>) {
    return json::record("struct variant Mutate::Mutations",
                        json::field<&Mutations::mutations>("mutations"));
}

}  // namespace brenvald::config::mutate

namespace brenvald::config {

constexpr auto describe(json::Tag<Mutate>) {
    return json::tagged<Mutate>("Mutate", "bit_flip", "uniform", "gaussian", "polynomial", "swap",
                                "inversion", "insertion", "scramble", "self_adaptive", "subtree",
                                "point", "hoist", "shrink", "constant", "mutations");
}

}  // namespace brenvald::config

namespace brenvald::config::scheme {

constexpr auto describe(json::Tag<Generational>) {
    return json::record("struct variant Scheme::Generational",
                        json::field<&Generational::elitism, json::Usize>("elitism"));
}

constexpr auto describe(json::Tag<SteadyState>) {
    return json::record("struct variant Scheme::SteadyState",
                        json::field<&SteadyState::replacements, json::Usize>("replacements"));
}

constexpr auto describe(json::Tag<MuPlusLambda>) {
    return json::record("struct variant Scheme::MuPlusLambda",
                        json::field<&MuPlusLambda::lambda, json::Usize>("lambda"));
}

constexpr auto describe(json::Tag<MuCommaLambda>) {
    return json::record("struct variant Scheme::MuCommaLambda",
                        json::field<&MuCommaLambda::lambda, json::Usize>("lambda"));
}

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

json::Status read(const json::Cursor& c, Select& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Select& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Crossover& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Crossover& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Mutate& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Mutate& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Scheme& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Scheme& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Variation& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Variation& in) { json::write_described(w, in); }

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
