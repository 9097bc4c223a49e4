#pragma once
// Operator settings: the selection, crossover and mutation records, the
// replacement scheme of the genetic algorithm and the variation settings of
// the multi-objective algorithms. They hold what the text says; the run-time
// choices test the values.
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "config/de.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// ---- Selection ---------------------------------------------------------------

struct Select;

namespace select {

struct Tournament {
    std::uint64_t size = 0;
};
struct Rank {
    double pressure = 0;
};
struct Roulette {};
struct StochasticUniversalSampling {};
struct Truncation {
    double fraction = 0;
};
struct Random {};
struct LexicographicTournament {
    std::uint64_t size = 0;
    std::optional<double> bucket_ratio;
};
struct DoubleTournament {
    std::uint64_t fitness_size = 0;
    double parsimony = 0;
    bool size_first = false;
};
// Wraps another selection, which may itself be any selection.
struct Tarpeian {
    json::Box<Select> select;
    double rate = 0;
};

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

}  // namespace select

// The variant index is the saved index of the run-time selection (0 to 8).
struct Select
    : std::variant<select::Tournament, select::Rank, select::Roulette,
                   select::StochasticUniversalSampling, select::Truncation, select::Random,
                   select::LexicographicTournament, select::DoubleTournament, select::Tarpeian> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Select>) {
    return json::tagged<Select>("Select", "tournament", "rank", "roulette",
                                "stochastic_universal_sampling", "truncation", "random",
                                "lexicographic_tournament", "double_tournament", "tarpeian");
}

// ---- Crossover ---------------------------------------------------------------

namespace crossover {

struct Uniform {};
struct Point {
    std::uint64_t points = 0;
};
struct None {};
struct SimulatedBinary {
    double eta = 0;
};
struct Blend {
    double alpha = 0;
};
struct Arithmetic {};
struct Order {};
struct PartiallyMapped {};
struct Cycle {};
struct EdgeRecombination {};
struct Subtree {
    std::optional<double> internal_rate;
};
struct OnePoint {};
// MOEA/D's child step on real genomes.
struct DifferentialEvolution {
    double f = 0;
    double cr = 0;
    std::optional<DeRepair> repair;
};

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

}  // namespace crossover

struct Crossover : std::variant<crossover::Uniform, crossover::Point, crossover::None,
                                crossover::SimulatedBinary, crossover::Blend, crossover::Arithmetic,
                                crossover::Order, crossover::PartiallyMapped, crossover::Cycle,
                                crossover::EdgeRecombination, crossover::Subtree,
                                crossover::OnePoint, crossover::DifferentialEvolution> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Crossover>) {
    return json::tagged<Crossover>("Crossover", "uniform", "point", "none", "simulated_binary",
                                   "blend", "arithmetic", "order", "partially_mapped", "cycle",
                                   "edge_recombination", "subtree", "one_point",
                                   "differential_evolution");
}

// The Python class by which run-time messages name each crossover variant.
inline constexpr std::string_view crossover_class[] = {
    "UniformCrossover",
    "PointCrossover",
    "NoCrossover",
    "SimulatedBinaryCrossover",
    "BlendCrossover",
    "ArithmeticCrossover",
    "OrderCrossover",
    "PartiallyMappedCrossover",
    "CycleCrossover",
    "EdgeRecombinationCrossover",
    "SubtreeCrossover",
    "OnePointCrossover",
    "DifferentialEvolutionCrossover",
};
static_assert(std::size(crossover_class) == std::variant_size_v<Crossover::variant>);

// ---- Mutation ----------------------------------------------------------------

struct Mutate;

namespace mutate {

struct BitFlip {
    std::optional<double> rate;
    std::optional<std::uint64_t> count;
};
struct Uniform {
    std::optional<double> rate;
    std::optional<std::uint64_t> count;
};
struct Gaussian {
    std::optional<double> rate;
    std::optional<std::uint64_t> count;
    double sigma = 0;
};
struct Polynomial {
    std::optional<double> rate;
    std::optional<std::uint64_t> count;
    double eta = 0;
};
struct Swap {
    std::uint64_t count = 0;
};
struct Inversion {};
struct Insertion {};
struct Scramble {};
struct SelfAdaptive {
    std::optional<double> learning_rate;
    std::optional<double> min_step;
};
struct Subtree {
    std::optional<std::uint64_t> max_depth;
};
struct Point {
    std::optional<double> rate;
    std::optional<std::uint64_t> count;
};
struct Hoist {};
struct Shrink {};
struct Constant {
    double sigma = 0;
};
// A weighted mix; an entry may be any mutation, a mix included.
struct Mutations {
    std::vector<std::pair<double, Mutate>> mutations;
};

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

}  // namespace mutate

struct Mutate : std::variant<mutate::BitFlip, mutate::Uniform, mutate::Gaussian, mutate::Polynomial,
                             mutate::Swap, mutate::Inversion, mutate::Insertion, mutate::Scramble,
                             mutate::SelfAdaptive, mutate::Subtree, mutate::Point, mutate::Hoist,
                             mutate::Shrink, mutate::Constant, mutate::Mutations> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Mutate>) {
    return json::tagged<Mutate>("Mutate", "bit_flip", "uniform", "gaussian", "polynomial", "swap",
                                "inversion", "insertion", "scramble", "self_adaptive", "subtree",
                                "point", "hoist", "shrink", "constant", "mutations");
}

// The Python class by which run-time messages name each mutation variant.
inline constexpr std::string_view mutate_class[] = {
    "BitFlip",
    "UniformMutation",
    "GaussianMutation",
    "PolynomialMutation",
    "SwapMutation",
    "InversionMutation",
    "InsertionMutation",
    "ScrambleMutation",
    "SelfAdaptiveMutation",
    "SubtreeMutation",
    "PointMutation",
    "HoistMutation",
    "ShrinkMutation",
    "ConstantMutation",
    "Mutations",
};
static_assert(std::size(mutate_class) == std::variant_size_v<Mutate::variant>);

// ---- Replacement scheme ------------------------------------------------------

namespace scheme {

struct Generational {
    std::uint64_t elitism = 0;
};
struct SteadyState {
    std::uint64_t replacements = 0;
};
struct MuPlusLambda {
    std::uint64_t lambda = 0;
};
struct MuCommaLambda {
    std::uint64_t lambda = 0;
};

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

}  // namespace scheme

struct Scheme : std::variant<scheme::Generational, scheme::SteadyState, scheme::MuPlusLambda,
                             scheme::MuCommaLambda> {
    using variant::variant;
};
constexpr auto describe(json::Tag<Scheme>) {
    return json::tagged<Scheme>("Scheme", "generational", "steady_state", "mu_plus_lambda",
                                "mu_comma_lambda");
}

// ---- Variation of the multi-objective algorithms -------------------------------

struct Variation {
    Crossover crossover;
    Mutate mutate;
    std::optional<double> crossover_rate;
    std::optional<double> mutation_rate;
    std::optional<bool> eliminate_duplicates;
};
constexpr auto describe(json::Tag<Variation>) {
    return json::record("struct Variation", json::field<&Variation::crossover>("crossover"),
                        json::field<&Variation::mutate>("mutate"),
                        json::field<&Variation::crossover_rate>("crossover_rate"),
                        json::field<&Variation::mutation_rate>("mutation_rate"),
                        json::field<&Variation::eliminate_duplicates>("eliminate_duplicates"));
}

json::Status read(const json::Cursor& c, Select& out);
json::Status read(const json::Cursor& c, Crossover& out);
json::Status read(const json::Cursor& c, Mutate& out);
json::Status read(const json::Cursor& c, Scheme& out);
json::Status read(const json::Cursor& c, Variation& out);

// The live control reads these from its own JSON text: the outermost tag must
// be a name there; nested records may still use an index.
std::expected<Select, json::ReadError> parse_select(std::string_view text);
std::expected<Crossover, json::ReadError> parse_crossover(std::string_view text);
std::expected<Mutate, json::ReadError> parse_mutate(std::string_view text);

}  // namespace brenvald::config
