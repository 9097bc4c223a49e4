#pragma once
// The interface of a multi-objective fitness function over one genome kind,
// and the value one evaluation returns. The objective count M (2 to 6) is a
// run-time value carried by every value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "engine/info.hpp"
#include "engine/value.hpp"
#include "error.hpp"
#include "multi/scores.hpp"

namespace brenvald::multi::engine {

using scores::Scores;

// One multi-objective result, not yet checked: numbers only, no Python.
class MultiValue {
  public:
    enum class Kind : std::uint8_t {
        Scores = 0,       // M objective values
        Constrained = 1,  // M objective values and a constraint violation
        Invalid = 2,      // no usable result: the failed score
        Evaluated = 3,    // ready scores of a built-in problem, taken unchanged
    };

    // `values` holds 2 to 6 numbers (a Bug otherwise).
    static MultiValue of_scores(std::span<const double> values);
    static MultiValue of_constrained(std::span<const double> values, double violation);
    // For M objectives (2 to 6).
    static MultiValue invalid(std::size_t m);
    static MultiValue evaluated(const Scores& ready);

    Kind kind() const { return kind_; }
    std::size_t size() const { return m_; }
    // Scores and Constrained: the numbers as returned. Evaluated: the ready
    // scores' numbers.
    std::span<const double> values() const;
    double violation() const;
    // Evaluated only.
    const Scores& ready() const;

    // An optional record for the engine's info store; the Python-backed
    // fitness function never attaches one.
    MultiValue with_info(::brenvald::engine::info::Info info) && {
        info_ = std::move(info);
        return std::move(*this);
    }
    const ::brenvald::engine::info::Info& info() const { return info_; }
    ::brenvald::engine::info::Info take_info() && { return std::move(info_); }

  private:
    MultiValue() = default;

    std::array<double, scores::max_objectives> values_{};
    double violation_ = 0.0;
    std::uint8_t m_ = 0;
    Kind kind_ = Kind::Invalid;
    Scores ready_{};  // Evaluated only
    ::brenvald::engine::info::Info info_;
};

// Scores: a NaN objective -> NanFitness, else the scores with violation +0.0.
// Constrained: NaN violation -> NanFitness, negative violation ->
// InvalidFitness, NaN objective -> NanFitness. Both store -0.0 as +0.0.
// Invalid -> the failed score. Evaluated -> its scores, unchanged.
Result<Scores> into_scores(const MultiValue& value);
// `into_scores` with the value's info: what the evaluation drivers apply.
::brenvald::engine::Evaluated<Scores> into_evaluation(MultiValue value);

// Every operation may be called through a shared const reference; `evaluate`
// may run on several threads at once, each on its own genome (parallel
// per-genome route). None fails: whatever goes wrong is an Invalid value.
template <class G>
class MultiFitnessFunction {
  public:
    using Genome = G;
    virtual ~MultiFitnessFunction() = default;

    virtual MultiValue evaluate(const G& genome) const = 0;

    // Exactly one value per genome, in genome order; also called with an
    // empty list. Default: `evaluate` on each.
    virtual std::vector<MultiValue> evaluate_batch(std::span<const G* const> genomes) const {
        std::vector<MultiValue> out;
        out.reserve(genomes.size());
        for (const G* g : genomes) out.push_back(evaluate(*g));
        return out;
    }

    // True: the engine hands every pending genome of a generation to one
    // `evaluate_batch` call. False: `evaluate` per genome, in turn or on the
    // pool. Asked every generation; the answer must not change during a run.
    virtual bool is_batch() const { return false; }

    // Whether `evaluate` may run the caller's code, which runs on the
    // caller's thread. False (a built-in problem): the engine evaluates on
    // the thread of the algorithm's steps, in the ask's and tell's hand-over.
    virtual bool needs_caller() const { return true; }
};

}  // namespace brenvald::multi::engine
