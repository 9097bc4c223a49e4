#pragma once
// The Nelder-Mead simplex on real vectors: reflection, expansion, outside
// and inside contraction and shrinking, trial points folded back into the
// bounds, optional speculative asks of all four trial points at once, and
// restarts from a random point after convergence.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "algorithm/local.hpp"
#include "algorithm/reals.hpp"
#include "algorithm/tag.hpp"

namespace brenvald::algorithm::nelder_mead {

// Largest simplex, in values ((n + 1) vertices of the genome's length).
inline constexpr std::uint64_t VALUE_LIMIT = std::uint64_t{1} << 28;

namespace coefficients {
struct Adaptive : Tag<Adaptive> {};
struct Standard : Tag<Standard> {};
struct Custom {
    double reflection = 0;
    double expansion = 0;
    double contraction = 0;
    double shrink = 0;
    static constexpr auto saved_fields() {
        return serial::fields(&Custom::reflection, &Custom::expansion, &Custom::contraction,
                              &Custom::shrink);
    }
    friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace coefficients

using Coefficients =
    std::variant<coefficients::Adaptive, coefficients::Standard, coefficients::Custom>;

// Each setting's default, where the builder and the built algorithm start.
inline constexpr double INITIAL_STEP = 0.1;
inline constexpr double TOLERANCE = 1e-9;

// The size of the first simplex.
namespace initial_step {
struct Fraction {
    double value = INITIAL_STEP;
};
struct Absolute {
    double value = 0;
};
}  // namespace initial_step
using InitialStep = std::variant<initial_step::Fraction, initial_step::Absolute>;

enum class Step : std::uint8_t {
    Initial,
    Reflect,
    Expand,
    ContractOutside,
    ContractInside,
    Shrink
};
constexpr std::uint32_t saved_count(Step) { return 6; }

using Ind = individual::Individual<Reals>;

// The n + 1 unevaluated vertices around `center`, center first; vertex k
// moves free gene free[k - 1] by steps[k - 1].
std::vector<Ind> simplex_around(const Real& bounds, std::span<const std::size_t> free,
                                std::span<const double> steps, const Reals& center);

class NelderMead;

class NelderMeadBuilder : public RepresentationBuilder<NelderMeadBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    NelderMeadBuilder&& initial_genome(Reals g) && { return set(initial_genome_, std::move(g)); }
    NelderMeadBuilder&& initial_step(InitialStep s) && { return set(initial_step_, s); }
    NelderMeadBuilder&& coefficients(Coefficients c) && { return set(coefficients_, c); }
    NelderMeadBuilder&& tolerance(double t) && { return set(tolerance_, t); }
    NelderMeadBuilder&& restarts(local::Restarts r) && { return set(restarts_, r); }
    NelderMeadBuilder&& speculative(bool s) && { return set(speculative_, s); }

    Result<NelderMead> build() &&;

  private:
    std::optional<Reals> initial_genome_;
    InitialStep initial_step_ = initial_step::Fraction{INITIAL_STEP};
    Coefficients coefficients_ = coefficients::Adaptive{};
    double tolerance_ = TOLERANCE;
    local::Restarts restarts_ = local::restarts::Never{};
    bool speculative_ = false;
};

class NelderMead final : public OnReals<NelderMead> {
  public:
    Candidates<Reals> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    bool is_finished() const override { return converged_ && step_ != Step::Initial; }
    const PopulationT& population() const override { return simplex_; }
    Status reevaluate() override;

    // The largest move of a vertex from the best one, per gene relative to
    // its initial step; NaN quotients skipped.
    double size() const;
    // The mean of the n best vertices.
    std::vector<double> centroid() const;

    const Real& representation() const { return representation_; }
    const std::vector<std::size_t>& free() const { return free_; }
    const Coefficients& coefficients() const { return coefficients_; }
    double reflection() const { return reflection_; }
    double expansion() const { return expansion_; }
    double contraction() const { return contraction_; }
    double shrink() const { return shrink_; }
    const std::vector<double>& steps() const { return steps_; }
    double tolerance() const { return tolerance_; }
    const local::Restarts& restarts() const { return restarts_; }
    bool speculative() const { return speculative_; }
    Step step() const { return step_; }
    std::span<const Ind> trials() const { return trials_; }
    bool converged() const { return converged_; }
    std::uint64_t restart_count() const { return restart_count_; }
    std::uint64_t iterations() const { return iterations_; }
    bool reevaluating() const { return reevaluating_; }
    bool asked() const { return asked_; }

  private:
    friend class NelderMeadBuilder;
    friend class SavedAs<NelderMead, Real>;

    explicit NelderMead(Real representation) : representation_(std::move(representation)) {}

    Candidates<Reals> view() const;
    Ind along(const std::vector<double>& c, double factor) const;
    void consider_best(const Ind& p);
    void rescore(std::span<const fitness::Fitness> values);
    void decide();
    void accept(std::size_t trial);
    void finish_step();
    bool consistent() const;
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    Real representation_;
    std::vector<std::size_t> free_;
    Coefficients coefficients_ = coefficients::Adaptive{};
    double reflection_ = 1.0;
    double expansion_ = 2.0;
    double contraction_ = 0.5;
    double shrink_ = 0.5;
    std::vector<double> steps_;
    double tolerance_ = TOLERANCE;
    local::Restarts restarts_ = local::restarts::Never{};
    bool speculative_ = false;
    PopulationT simplex_;
    Step step_ = Step::Initial;
    std::vector<Ind> trials_;
    bool converged_ = false;
    std::uint64_t restart_count_ = 0;
    std::uint64_t iterations_ = 0;
    bool reevaluating_ = false;
    bool initialized_ = false;
    bool asked_ = false;
    std::vector<std::size_t> pending_;
};

}  // namespace brenvald::algorithm::nelder_mead

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<nelder_mead::NelderMead, Real>;
}  // namespace brenvald::algorithm
