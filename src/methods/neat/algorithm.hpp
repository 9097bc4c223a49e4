#pragma once
// NEAT: networks grown from a minimal start by structural mutation, grouped
// into species by a compatibility distance, each species bred in proportion
// to the mean shared fitness of its members.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algorithm/reevaluate.hpp"
#include "algorithm/reported.hpp"
#include "neat/network.hpp"
#include "rng.hpp"
#include "serial/codec.hpp"

namespace brenvald::neat {

using network::Network;

enum class Initial : std::uint8_t { FullyConnected, Unconnected };
enum class Sharing : std::uint8_t { Normalized, Raw };

// The innovation table of a run: the same structural change gets the same
// numbers anywhere in the run. Never cleared.
struct Registry {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> connections;  // (from, to)
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> nodes;  // (split innovation, k)
    std::uint32_t next_innovation = 0;
    std::uint32_t next_node = 0;

    // The stored number, or the next one, stored; none when the counter is
    // spent, so that growth stops instead of wrapping.
    std::optional<std::uint32_t> connection(std::uint32_t from, std::uint32_t to);
    std::optional<std::uint32_t> node(std::uint32_t innovation, std::uint32_t split);
};

struct Species {
    std::uint64_t id = 0;
    std::vector<std::size_t> members;  // population indices, increasing
    Network representative;
    std::optional<fitness::Fitness> best_fitness;
    std::uint64_t improved = 0;
    std::uint64_t created = 0;
};

// The settings of a run; the defaults are those `run` gives.
struct NeatSettings {
    std::uint64_t inputs = 0;
    std::uint64_t outputs = 0;
    std::uint64_t population_size = 150;
    std::array<double, 4> compatibility{1.0, 1.0, 0.4, 3.0};  // excess, disjoint, weight, threshold
    std::array<double, 2> weight_mutation{0.8, 0.1};          // mutate, replace
    std::array<double, 2> weight_deviations{1.0, 1.0};        // perturbation, new weight
    std::array<double, 2> structural_mutation{0.03, 0.05};    // add node, add connection
    std::array<double, 3> reproduction{0.25, 0.001, 0.75};    // mutation only, other species, disable
    std::pair<std::uint64_t, double> selection{5, 0.2};       // elitism threshold, survival
    std::uint64_t stagnation = 15;
    nn::Activation activation = nn::Activation::SteepSigmoid;
    bool feed_forward = true;
    Initial initial = Initial::FullyConnected;
    Sharing sharing = Sharing::Normalized;
    std::optional<std::uint64_t> seed;
    fitness::Objective objective = fitness::Objective::Maximize;
};

// The most genes (nodes and connections) one starting network, and the
// whole first population, may hold.
inline constexpr std::uint64_t MAX_NETWORK_GENES = std::uint64_t{1} << 24;
inline constexpr std::uint64_t MAX_POPULATION_GENES = std::uint64_t{1} << 28;

class Neat;

// The settings checks, in order, then the size of the first population.
Status check(const NeatSettings& s);

// A given network of other counts than the genome's, as its refusal says it; the
// package checks the rows it is given here before a run is built.
std::optional<std::string> counts_fault(std::uint64_t inputs, std::uint64_t outputs,
                                        std::uint64_t genome_inputs, std::uint64_t genome_outputs);

class NeatBuilder {
  public:
    explicit NeatBuilder(NeatSettings settings) : settings_(std::move(settings)) {}
    // Networks that open the first population, in this order; the rest are
    // drawn as without them. Checked by `build` after the settings: each
    // against the genome (refused by row), then their count.
    NeatBuilder&& initial_genomes(std::vector<Network> networks) && {
        initial_genomes_ = std::move(networks);
        return std::move(*this);
    }
    Result<Neat> build() &&;

  private:
    NeatSettings settings_;
    std::vector<Network> initial_genomes_;
};

// δ of two genomes under [excess, disjoint, weight, threshold].
double distance(const Network& a, const Network& b, const std::array<double, 4>& c);
// Seats for each share, by the largest remainder; `shares` non-negative
// with a positive total.
std::vector<std::uint64_t> largest_remainder(std::span<const double> shares, std::uint64_t seats);

class Neat final : public algorithm::Reported<Network>, public algorithm::Reevaluate {
  public:
    using Ind = individual::Individual<Network>;
    using PopulationT = population::Population<Network>;

    algorithm::Candidates<Network> ask() override;
    // Infinite values are valid fitness values: under normalized sharing an
    // infinite best maps to 1 and finite values to 0 (the span is infinite);
    // raw sharing refuses them as it refuses negative ones.
    Status tell(std::span<const fitness::Fitness> values) override;
    Status reevaluate() override;
    const PopulationT& population() const override { return population_; }

    // One shared value per member, in population order.
    Result<std::vector<double>> shared_values() const;
    // Changes `genome` in place, drawing from the run's stream.
    void mutate(Network& genome);
    Network crossover(const Ind& p1, const Ind& p2);
    // The members of a species of `members` that may parent, at least 1.
    std::uint64_t survivors(std::size_t members) const;

    const NeatSettings& settings() const { return settings_; }
    std::uint64_t seed() const { return seed_; }
    const rng::StreamRng& rng() const { return rng_; }
    const Registry& registry() const { return registry_; }
    std::span<const Species> species() const { return species_; }
    std::uint64_t next_species() const { return next_species_; }
    std::span<const std::size_t> pending() const { return pending_; }
    bool initialized() const { return initialized_; }
    bool asked() const { return asked_; }
    bool rescore() const { return rescore_; }

    // The whole record in field order; reading checks every link between the
    // fields (settings, networks, species, pending, the registry and its
    // counters) and refuses a state this class could not have made.
    void save(serial::Writer& w) const;
    static serial::Decoded<Neat> load(serial::Reader& r);
    // The settings a resumed run must share with the fresh one: all but the seed.
    bool same_settings(const Neat& other) const;

    // For tests: the stream and the table as a given run holds them.
    rng::StreamRng& rng_mut() { return rng_; }
    Registry& registry_mut() { return registry_; }

  private:
    friend class NeatBuilder;
    Neat() = default;

    Status initial_population(std::vector<Network> given);
    // Numbers the given networks' connections in the run's registry.
    Status register_given(std::vector<Network>& given);
    bool consistent() const;
    void breed();
    bool add_node(Network& g);
    bool add_connection(Network& g);

    NeatSettings settings_;
    std::uint64_t seed_ = 0;
    rng::StreamRng rng_ = rng::StreamRng::seed_from_u64(0);
    Registry registry_;
    PopulationT population_;
    std::vector<Species> species_;
    std::uint64_t next_species_ = 0;
    std::vector<std::size_t> pending_;
    bool initialized_ = false;
    bool asked_ = false;
    bool rescore_ = false;
};

}  // namespace brenvald::neat

namespace brenvald::serial {

template <>
struct Codec<neat::Neat> {
    static void write(Writer& w, const neat::Neat& v) { v.save(w); }
    static Decoded<neat::Neat> read(Reader& r) { return neat::Neat::load(r); }
};

}  // namespace brenvald::serial
