#pragma once
// The operators that settings choose at run time: one value per genome kind
// that holds any of the operators the kind accepts and passes each call on
// to it. They draw nothing of their own, so a run draws exactly what the held
// operator draws. Building them from settings records, with the checks and
// the messages, is in assemble/operators/operators.hpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "operator/crossover.hpp"
#include "operator/mutate.hpp"
#include "operator/permutation.hpp"
#include "operator/select.hpp"
#include "rng.hpp"

namespace brenvald::op {

// ---- selection ------------------------------------------------------------------------

class AnySelect;

// A selection of any kind but Tarpeian, in a box of its own: the inner
// selection of a Tarpeian one. Copies are deep.
class InnerSelect {
  public:
    // A Tarpeian selection is a Bug ("a Tarpeian selection in a Tarpeian one").
    explicit InnerSelect(AnySelect s);
    InnerSelect(const InnerSelect& other);
    InnerSelect& operator=(const InnerSelect& other);
    InnerSelect(InnerSelect&&) noexcept;
    InnerSelect& operator=(InnerSelect&&) noexcept;
    ~InnerSelect();

    const AnySelect& get() const { return *box_; }

    std::vector<std::size_t> select(const select::Pool& pool, fitness::Objective direction,
                                    std::size_t count, rng::StreamRng& rng) const;

    friend bool operator==(const InnerSelect& a, const InnerSelect& b);

  private:
    std::unique_ptr<AnySelect> box_;
};

// Any of the nine selections; the variant index is the settings record's.
class AnySelect {
  public:
    using Variant = std::variant<select::Tournament, select::Rank, select::Roulette,
                                 select::StochasticUniversalSampling, select::Truncation,
                                 select::Uniform, select::LexicographicTournament,
                                 select::DoubleTournament, select::Tarpeian<InnerSelect>>;
    static constexpr std::size_t TARPEIAN = 8;

    template <class S>
    requires std::is_constructible_v<Variant, S&&> AnySelect(S&& s)
        : v_(std::forward<S>(s)) {}  // NOLINT: converts implicitly

    std::size_t index() const { return v_.index(); }
    const Variant& variant() const { return v_; }
    // Every invariant the settings checks give (sizes 1 to 2^24, pressure and
    // parsimony in [1, 2], fraction, bucket ratio and rate in (0, 1], no
    // Tarpeian inside a Tarpeian).
    bool valid() const;

    std::vector<std::size_t> select(const select::Pool& pool, fitness::Objective direction,
                                    std::size_t count, rng::StreamRng& rng) const;

    friend bool operator==(const AnySelect&, const AnySelect&) = default;

  private:
    Variant v_;
};

static_assert(std::is_same_v<std::variant_alternative_t<AnySelect::TARPEIAN, AnySelect::Variant>,
                             select::Tarpeian<InnerSelect>>);

// Many small picks of one selection from a pool that stays the same between them (the
// parents of each duplicate child bred again): the work a pick does on the whole pool
// before its draws is done once, on the first pick. Each pick draws and returns what
// `select` would, or a Tournament's select_shuffled when `shuffled`; a Tarpeian selection,
// whose marks are drawn anew each time, is called as it is. The selection and the pool's
// population must outlive it unchanged.
class RepeatedSelect {
  public:
    RepeatedSelect(const AnySelect& s, bool shuffled, const select::Pool& pool,
                   fitness::Objective direction)
        : select_(&s), shuffled_(shuffled), pool_(pool), direction_(direction) {}

    std::vector<std::size_t> select(std::size_t count, rng::StreamRng& rng);

  private:
    const AnySelect* select_;
    bool shuffled_;
    select::Pool pool_;
    fitness::Objective direction_;
    std::optional<select::Prepared> prepared_;
};

// ---- crossover --------------------------------------------------------------------------

// Exchanges each gene (bit, or gene value of a self-adaptive genome) with
// the probability, through the genome's swap_uniform (0.5 from settings).
struct UniformCrossover {
    double probability;

    template <class R>
    void crossover(const R&, typename R::Genome& a, typename R::Genome& b,
                   rng::StreamRng& rng) const {
        a.swap_uniform(b, rng, probability);
    }
    bool recombines() const { return true; }
    friend bool operator==(const UniformCrossover&, const UniformCrossover&) = default;
};

// Leaves both children as they are.
struct NoCrossover {
    template <class R>
    void crossover(const R&, typename R::Genome&, typename R::Genome&, rng::StreamRng&) const {}
    bool recombines() const { return false; }
    friend bool operator==(const NoCrossover&, const NoCrossover&) = default;
};

// One of several operators of one genome kind.
template <class... Ops>
class OneOf {
  public:
    using Variant = std::variant<Ops...>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> OneOf(T&& op)
        : v_(std::forward<T>(op)) {}  // NOLINT: converts implicitly

    std::size_t index() const { return v_.index(); }
    const Variant& variant() const { return v_; }

    template <class R>
    void crossover(const R& rep, typename R::Genome& a, typename R::Genome& b,
                   rng::StreamRng& rng) const {
        std::visit([&](const auto& op) { op.crossover(rep, a, b, rng); }, v_);
    }
    bool recombines() const {
        return std::visit([](const auto& op) { return op.recombines(); }, v_);
    }

    template <class R>
    void mutate(const R& rep, typename R::Genome& g, rng::StreamRng& rng) const {
        std::visit([&](const auto& op) { op.mutate(rep, g, rng); }, v_);
    }

    // MOEA/D's child step: copies of the parents from the spare pool, crossed
    // when `crosses` (drawn by the caller), then one coin picks the child
    // returned; the other goes back to the pool. Without crossing the coin
    // picks which parent to copy. `spares` offers copy(genome) and
    // put_back(genome&&), a stack of reusable buffers.
    template <class R, class Spares>
    typename R::Genome child(const R& rep, const typename R::Genome& own,
                             const typename R::Genome& parent1, const typename R::Genome& parent2,
                             bool crosses, Spares& spares, rng::StreamRng& rng) const {
        (void)own;
        if (crosses) {
            typename R::Genome a = spares.copy(parent1);
            typename R::Genome b = spares.copy(parent2);
            crossover(rep, a, b, rng);
            if (rng.coin()) {
                spares.put_back(std::move(a));
                return b;
            }
            spares.put_back(std::move(b));
            return a;
        }
        return rng.coin() ? spares.copy(parent2) : spares.copy(parent1);
    }

    friend bool operator==(const OneOf&, const OneOf&) = default;

  private:
    Variant v_;
};

// Real vectors: 0 uniform, 1 point, 2 none, 3 simulated binary, 4 blend, 5 arithmetic.
class RealCrossover : public OneOf<UniformCrossover, crossover::PointCrossover, NoCrossover,
                                   crossover::SimulatedBinaryCrossover, crossover::BlendCrossover,
                                   crossover::ArithmeticCrossover> {
  public:
    using OneOf::OneOf;
};

// Bit strings, integer and self-adaptive real vectors: 0 uniform, 1 point, 2 none.
class ListCrossover : public OneOf<UniformCrossover, crossover::PointCrossover, NoCrossover> {
  public:
    using OneOf::OneOf;
};

// Permutations: 0 order, 1 partially mapped, 2 cycle, 3 edge recombination, 4 none.
class OrderCrossovers
    : public OneOf<permutation::OrderCrossover, permutation::PartiallyMappedCrossover,
                   permutation::CycleCrossover, permutation::EdgeRecombinationCrossover,
                   NoCrossover> {
  public:
    using OneOf::OneOf;
};

// ---- mutation ---------------------------------------------------------------------------

// Real vectors: 0 uniform, 1 Gaussian, 2 polynomial.
class RealMutation
    : public OneOf<mutate::UniformMutation, mutate::GaussianMutation, mutate::PolynomialMutation> {
  public:
    using OneOf::OneOf;
};

// Permutations: 0 swap, 1 inversion, 2 insertion, 3 scramble.
class OrderMutation : public OneOf<mutate::SwapMutation, permutation::InversionMutation,
                                   permutation::InsertionMutation, permutation::ScrambleMutation> {
  public:
    using OneOf::OneOf;
};

}  // namespace brenvald::op
