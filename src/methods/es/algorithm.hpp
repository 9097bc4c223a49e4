#pragma once
// The (mu/rho +, lambda) evolution strategy on real vectors, with
// self-adaptive step sizes as fractions of each gene's range; and the
// parallel breeding it shares with open_es.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algorithm/reals.hpp"

namespace brenvald::algorithm {

// Two vectors of doubles per task.
using BredPair = std::pair<std::vector<double>, std::vector<double>>;
using BreedTask = std::function<BredPair(std::size_t k, rng::StreamRng& rng)>;

// Runs task k with the generator stream.derive(k) for k = 0..count-1 on the
// thread pool; the results, in index order, do not depend on the threads.
std::pair<std::vector<std::vector<double>>, std::vector<std::vector<double>>> breed_in_parallel(
    std::size_t count, const rng::StreamRng& stream, const BreedTask& task);

}  // namespace brenvald::algorithm

namespace brenvald::algorithm::es {

inline constexpr double MAX_STEP = 10.0;

enum class Recombination { Intermediate, Dominant };
constexpr std::uint32_t saved_count(Recombination) { return 2; }
enum class Selection { Comma, Plus };
constexpr std::uint32_t saved_count(Selection) { return 2; }
enum class StepSizes { One, PerGene };
constexpr std::uint32_t saved_count(StepSizes) { return 2; }

struct Recombine {
    Recombination kind = Recombination::Intermediate;
    std::uint64_t rho = 0;
    friend bool operator==(const Recombine&, const Recombine&) = default;
};

// A borrowed view of the parents for one breeding.
struct Parents {
    Recombine recombine;
    const Real* real = nullptr;
    std::span<const individual::Individual<Reals>> population;
    std::span<const std::vector<double>> steps;
    // ln(step) / rho per step of every parent, parent after parent; filled
    // only for intermediate recombination of 2 or more parents.
    std::span<const double> log_steps;
    StepSizes step_sizes = StepSizes::PerGene;

    // One child into the given buffers (their contents are overwritten).
    void offspring(rng::StreamRng& rng, std::vector<double>& genes, std::vector<double>& steps) const;
};

// Each setting's default, where the builder and the built algorithm start.
inline constexpr double INITIAL_STEP = 0.3;

class Es;

class EsBuilder : public RepresentationBuilder<EsBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    EsBuilder&& parents(std::uint64_t mu) && { return set(parents_, mu); }
    EsBuilder&& offspring(std::uint64_t lambda) && { return set(offspring_, lambda); }
    EsBuilder&& recombination(Recombination kind, std::uint64_t rho) && {
        return set(recombine_, Recombine{kind, rho});
    }
    EsBuilder&& selection(Selection s) && { return set(selection_, s); }
    EsBuilder&& step_sizes(StepSizes s) && { return set(step_sizes_, s); }
    EsBuilder&& initial_step(double s) && { return set(initial_step_, s); }
    EsBuilder&& initial_genomes(std::vector<Reals> g) && { return set(initial_genomes_, std::move(g)); }
    EsBuilder&& parallel_breeding(bool p) && { return set(parallel_breeding_, p); }

    Result<Es> build() &&;

  private:
    std::optional<std::uint64_t> parents_;
    std::optional<std::uint64_t> offspring_;
    std::optional<Recombine> recombine_;
    Selection selection_ = Selection::Comma;
    StepSizes step_sizes_ = StepSizes::PerGene;
    double initial_step_ = INITIAL_STEP;
    std::vector<Reals> initial_genomes_;
    bool parallel_breeding_ = false;
};

class Es final : public OnReals<Es> {
  public:
    Candidates<Reals> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    Status reevaluate() override;
    const PopulationT& population() const override { return population_; }

    const Real& real() const { return real_; }
    std::uint64_t parents() const { return parents_; }
    std::uint64_t offspring() const { return offspring_; }
    const Recombine& recombine() const { return recombine_; }
    Selection selection() const { return selection_; }
    StepSizes step_sizes() const { return step_sizes_; }
    bool parallel_breeding() const { return parallel_breeding_; }
    const std::vector<std::vector<double>>& steps() const { return steps_; }
    std::span<const Ind> children() const { return children_; }
    const std::vector<std::vector<double>>& child_steps() const { return child_steps_; }
    bool initialized() const { return initialized_; }
    bool asked() const { return asked_; }
    std::span<const std::size_t> pending() const { return pending_; }

  private:
    friend class EsBuilder;
    friend class SavedAs<Es, Real>;

    explicit Es(Real real) : real_(std::move(real)) {}

    void breed();
    void select();
    Candidates<Reals> view() const;
    bool consistent() const;
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    Real real_;
    std::uint64_t parents_ = 0;
    std::uint64_t offspring_ = 0;
    Recombine recombine_;
    Selection selection_ = Selection::Comma;
    StepSizes step_sizes_ = StepSizes::PerGene;
    bool parallel_breeding_ = false;
    PopulationT population_;
    std::vector<std::vector<double>> steps_;
    std::vector<Ind> children_;
    std::vector<std::vector<double>> child_steps_;
    bool initialized_ = false;
    bool asked_ = false;
    std::vector<std::size_t> pending_;
    // Not saved: recycled buffers and the breeding scratch.
    std::vector<Reals> spare_genomes_;
    std::vector<std::vector<double>> spare_steps_;
    std::vector<double> log_steps_;
};

}  // namespace brenvald::algorithm::es

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<es::Es, Real>;
}  // namespace brenvald::algorithm

namespace brenvald::serial {


template <>
struct Codec<algorithm::es::Recombine> {
    using T = algorithm::es::Recombine;
    static void write(Writer& w, const T& v) { write_all(w, v.kind, v.rho); }
    static Decoded<T> read(Reader& r) {
        T v;
        if (auto ok = read_all(r, v.kind, v.rho); !ok) return fail(ok.error());
        return v;
    }
};

}  // namespace brenvald::serial
