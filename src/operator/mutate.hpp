#pragma once
// Mutations of vector genomes: the strength of a mutation (Mode), uniform,
// Gaussian and polynomial steps of real genes, bit flips, uniform integer
// steps, the self-adaptive step, and the swap of permutation entries.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "error.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "rng.hpp"

namespace brenvald::op::mutate {

// How many positions a mutation changes: each with a probability (PerGene),
// or exactly min(count, m) of the m positions (Count).
class Mode {
  public:
    // The variant index is the saved one.
    enum class Kind : std::uint8_t { PerGene = 0, Count = 1 };

    // InvalidSetting on `setting` unless 0 < rate <= 1 (NaN refused); the
    // Chance of the rate otherwise.
    static Result<Mode> per_gene(std::string_view setting, double rate);
    // InvalidSetting "must be at least 1" on `setting` for a count of 0.
    static Result<Mode> exact(std::string_view setting, std::uint64_t count);
    // The variants as stored, unchecked.
    static Mode of_chance(rng::Chance chance) { return Mode(chance); }
    static Mode of_count(std::uint64_t count) { return Mode(count); }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    // PerGene only.
    const rng::Chance& chance() const { return std::get<0>(v_); }
    // Count only.
    std::uint64_t count() const { return std::get<1>(v_); }

    // Calls change(rng, p) for the picked positions p of 0..m-1, ascending.
    // Count: all positions are drawn first (sample_distinct_small), then
    // changed. PerGene: each is changed as soon as StreamRng::chosen picks it,
    // so its draws come before the next picking draw. m = 0 draws nothing.
    template <class F>
    void pick(rng::StreamRng& rng, std::size_t m, F&& change) const {
        const bool together = pick_together(rng, m, [&](rng::StreamRng& s, Positions picked) {
            for (std::size_t p : picked) change(s, p);
        });
        if (!together) rng.chosen(std::get<0>(v_), m, change);
    }

    using Positions = std::span<const std::size_t>;

    // The picks of `pick` when no picking draw comes between two changes (an
    // exact count, or a chance that always picks): calls changes(rng, block)
    // for ascending blocks of the picked positions, each block to be changed
    // in order before the next, and returns true. Otherwise draws nothing and
    // returns false. This lets a mutation make the draws of many positions
    // before computing their genes.
    template <class F>
    bool pick_together(rng::StreamRng& rng, std::size_t m, F&& changes) const {
        if (m == 0) return true;
        if (const auto* c = std::get_if<1>(&v_)) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(*c, m));
            const rng::SmallIndices picked = rng.sample_distinct_small(k, m);
            changes(rng, picked.span());
            return true;
        }
        if (std::get<0>(v_).kind() != rng::Chance::Kind::always) return false;
        constexpr std::size_t BLOCK = 64;
        std::array<std::size_t, BLOCK> block;
        for (std::size_t from = 0; from < m; from += BLOCK) {
            const std::size_t size = std::min(BLOCK, m - from);
            for (std::size_t i = 0; i < size; ++i) block[i] = from + i;
            changes(rng, Positions(block.data(), size));
        }
        return true;
    }

    friend bool operator==(const Mode&, const Mode&) = default;

  private:
    explicit Mode(rng::Chance c) : v_(std::in_place_index<0>, c) {}
    explicit Mode(std::uint64_t n) : v_(std::in_place_index<1>, n) {}

    std::variant<rng::Chance, std::uint64_t> v_;
};

// A changed gene gets a new value of its range, uniform among the others.
struct UniformMutation {
    Mode mode;

    // The setting names of the strength.
    static constexpr std::string_view RATE = "uniform_mutation_rate";
    static constexpr std::string_view COUNT = "uniform_mutation_count";

    void mutate(const genome::real::Real& rep, genome::real::Reals& g, rng::StreamRng& rng) const;
    void mutate(const genome::integer::Integer& rep, genome::integer::Integers& g,
                rng::StreamRng& rng) const;
    friend bool operator==(const UniformMutation&, const UniformMutation&) = default;
};

// A changed gene moves by a normal step of sigma times its range width,
// reflected back into the range; sigma is positive and finite.
struct GaussianMutation {
    Mode mode;
    double sigma;

    static constexpr std::string_view RATE = "gaussian_mutation_rate";
    static constexpr std::string_view COUNT = "gaussian_mutation_count";

    // Checks sigma ("gaussian_sigma": "must be positive and finite, got {}").
    static Result<GaussianMutation> make(Mode mode, double sigma);
    // Checks the rate (under RATE), then sigma.
    static Result<GaussianMutation> per_gene(double rate, double sigma);

    void mutate(const genome::real::Real& rep, genome::real::Reals& g, rng::StreamRng& rng) const;
    friend bool operator==(const GaussianMutation&, const GaussianMutation&) = default;
};

// A changed gene moves by a bounded polynomial step; eta is 0 or more and finite.
struct PolynomialMutation {
    Mode mode;
    double eta;

    static constexpr std::string_view RATE = "polynomial_mutation_rate";
    static constexpr std::string_view COUNT = "polynomial_mutation_count";

    // Checks eta ("polynomial_eta": "must be 0 or more and finite, got {}").
    static Result<PolynomialMutation> make(Mode mode, double eta);
    // Checks the rate (under RATE), then eta.
    static Result<PolynomialMutation> per_gene(double rate, double eta);

    void mutate(const genome::real::Real& rep, genome::real::Reals& g, rng::StreamRng& rng) const;
    friend bool operator==(const PolynomialMutation&, const PolynomialMutation&) = default;
};

// The three gene steps, one gene at a time (each returns a value other than
// x whenever lo < hi): exposed for the run-time choices and the tests.
double gaussian_step(genome::real::Range r, double x, double sigma, rng::StreamRng& rng);
double polynomial_step(genome::real::Range r, double x, double eta, rng::StreamRng& rng);
// One attempt of polynomial_step with the draw u: its value, or none when
// the attempt fails and polynomial_step draws again.
std::optional<double> polynomial_attempt(genome::real::Range r, double x, double eta, double u);
// The reflection of a value outside [lo, hi] (lo < hi) back into the range;
// none when even the rescaled form is not finite.
std::optional<double> reflect(genome::real::Range r, double t);

// Inverts the picked bits.
struct BitFlip {
    Mode mode;

    static constexpr std::string_view RATE = "bit_flip_rate";
    static constexpr std::string_view COUNT = "bit_flip_count";

    void mutate(const genome::binary::Binary& rep, genome::binary::Bits& g,
                rng::StreamRng& rng) const;
    friend bool operator==(const BitFlip&, const BitFlip&) = default;
};

// The step size of a self-adaptive genome never exceeds this.
inline constexpr double MAX_STEP = 10.0;
// The floor of the step size when the settings give none.
inline constexpr double DEFAULT_MIN_STEP = 1e-12;

// Log-normal update of the genome's step size, then a normal step of every
// free gene scaled by it, reflected into the range; at least one gene changes.
struct SelfAdaptiveMutation {
    std::optional<double> learning_rate;  // none: 1 / sqrt(free genes)
    double min_step;                      // in (0, 10]

    // learning_rate ("learning_rate") and min_step ("min_step") must be
    // positive and finite when given; min_step is lowered to 10, and is 1e-12
    // when not given.
    static Result<SelfAdaptiveMutation> make(std::optional<double> learning_rate,
                                             std::optional<double> min_step);
    // Whether `make` would give these fields back (saved state is checked so).
    bool valid() const;

    void mutate(const genome::adaptive::AdaptiveReal& rep, genome::adaptive::AdaptiveReals& g,
                rng::StreamRng& rng) const;
    friend bool operator==(const SelfAdaptiveMutation&, const SelfAdaptiveMutation&) = default;
};

// Exchanges `count` (at least 1) disjoint pairs of entries, at most n / 2.
struct SwapMutation {
    std::uint64_t count;

    // "swap_count": "must be at least 1".
    static Result<SwapMutation> make(std::uint64_t count);

    void mutate(const genome::permutation::Permutation& rep, genome::permutation::Order& g,
                rng::StreamRng& rng) const;
    friend bool operator==(const SwapMutation&, const SwapMutation&) = default;
};

}  // namespace brenvald::op::mutate
