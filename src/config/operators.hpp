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

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// ---- Selection ---------------------------------------------------------------

struct Select;

namespace select {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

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

}  // namespace select

// The variant index is the saved index of the run-time selection (0 to 8).
struct Select
    : std::variant<select::Tournament, select::Rank, select::Roulette,
                   select::StochasticUniversalSampling, select::Truncation, select::Random,
                   select::LexicographicTournament, select::DoubleTournament, select::Tarpeian> {
    using variant::variant;
};

// ---- Crossover ---------------------------------------------------------------

// What a differential-evolution child's gene that left its bounds becomes.
enum class DeRepair { bounce, random };

namespace crossover {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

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

}  // namespace crossover

struct Crossover : std::variant<crossover::Uniform, crossover::Point, crossover::None,
                                crossover::SimulatedBinary, crossover::Blend, crossover::Arithmetic,
                                crossover::Order, crossover::PartiallyMapped, crossover::Cycle,
                                crossover::EdgeRecombination, crossover::Subtree,
                                crossover::OnePoint, crossover::DifferentialEvolution> {
    using variant::variant;
};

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

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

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

}  // namespace mutate

struct Mutate : std::variant<mutate::BitFlip, mutate::Uniform, mutate::Gaussian, mutate::Polynomial,
                             mutate::Swap, mutate::Inversion, mutate::Insertion, mutate::Scramble,
                             mutate::SelfAdaptive, mutate::Subtree, mutate::Point, mutate::Hoist,
                             mutate::Shrink, mutate::Constant, mutate::Mutations> {
    using variant::variant;
};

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

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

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

}  // namespace scheme

struct Scheme : std::variant<scheme::Generational, scheme::SteadyState, scheme::MuPlusLambda,
                             scheme::MuCommaLambda> {
    using variant::variant;
};

// ---- Variation of the multi-objective algorithms -------------------------------

struct Variation {
    Crossover crossover;
    Mutate mutate;
    std::optional<double> crossover_rate;
    std::optional<double> mutation_rate;
    std::optional<bool> eliminate_duplicates;
};

BRENVALD_SETTINGS_IO(DeRepair, Select, Crossover, Mutate, Scheme, Variation);

// The live control reads these from its own JSON text: the outermost tag must
// be a name there; nested records may still use an index.
Parsed<Select> parse_select(std::string_view text);
Parsed<Crossover> parse_crossover(std::string_view text);
Parsed<Mutate> parse_mutate(std::string_view text);

}  // namespace brenvald::config
