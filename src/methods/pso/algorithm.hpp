#pragma once
// Particle swarm optimisation on real vectors: inertia, a cognitive and a
// social pull, a global or ring neighbourhood, velocities limited per gene,
// and re-evaluation of positions and personal bests for noisy objectives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algorithm/reals.hpp"

namespace brenvald::algorithm::pso {

inline constexpr double INERTIA = 0.7298;
inline constexpr double ACCELERATION = 1.49618;
inline constexpr double MAX_VELOCITY = 1.0;

// InvalidSetting "inertia" unless 0 or more and finite.
Status check_inertia(double w);
// InvalidSetting "acceleration" unless both are 0 or more and finite.
Status check_acceleration(double cognitive, double social);

class Pso;

class PsoBuilder : public RepresentationBuilder<PsoBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    PsoBuilder&& population_size(std::uint64_t n) && { return set(population_size_, n); }
    PsoBuilder&& topology(std::uint64_t k) && { return set(topology_, k); }
    PsoBuilder&& initial_genomes(std::vector<Reals> g) && { return set(initial_genomes_, std::move(g)); }
    PsoBuilder&& inertia(double w) && { return set(inertia_, w); }
    PsoBuilder&& acceleration(double cognitive, double social) && {
        return set(acceleration_, std::pair{cognitive, social});
    }
    PsoBuilder&& max_velocity(double v) && { return set(max_velocity_, v); }

    Result<Pso> build() &&;

  private:
    std::optional<std::uint64_t> population_size_;
    std::optional<std::uint64_t> topology_;
    std::vector<Reals> initial_genomes_;
    double inertia_ = INERTIA;
    std::pair<double, double> acceleration_{ACCELERATION, ACCELERATION};
    double max_velocity_ = MAX_VELOCITY;
};

class Pso final : public OnReals<Pso> {
  public:
    Candidates<Reals> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    Status reevaluate() override;
    const PopulationT& population() const override { return population_; }

    // Used from the next movement on; a refused value changes nothing.
    Status set_inertia(double w);
    Status set_acceleration(double cognitive, double social);

    // The index of the personal best that steers particle i, given the
    // global best g.
    std::size_t neighborhood_best(std::size_t i, std::size_t g) const;

    const Real& bounds() const { return bounds_; }
    std::optional<std::uint64_t> ring() const { return ring_; }
    double inertia() const { return inertia_; }
    double cognitive() const { return cognitive_; }
    double social() const { return social_; }
    double max_velocity() const { return max_velocity_; }
    const std::vector<std::vector<double>>& velocities() const { return velocities_; }
    std::span<const Ind> personal_bests() const { return personal_bests_; }
    bool reevaluating() const { return reevaluating_; }
    std::span<const Ind> batch() const { return batch_; }
    bool told() const { return told_; }
    bool asked() const { return asked_; }
    std::span<const std::size_t> candidates() const { return candidates_; }

  private:
    friend class PsoBuilder;
    friend class SavedAs<Pso, Real>;

    explicit Pso(Real bounds) : bounds_(std::move(bounds)) {}

    void move();
    void ask_again();
    void rescore(std::span<const fitness::Fitness> values);
    Candidates<Reals> view() const;
    bool consistent() const;
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    Real bounds_;
    std::optional<std::uint64_t> ring_;
    double inertia_ = INERTIA;
    double cognitive_ = ACCELERATION;
    double social_ = ACCELERATION;
    double max_velocity_ = MAX_VELOCITY;
    PopulationT population_;
    std::vector<std::vector<double>> velocities_;
    std::vector<Ind> personal_bests_;
    bool reevaluating_ = false;
    std::vector<Ind> batch_;
    bool told_ = false;
    bool asked_ = false;
    std::vector<std::size_t> candidates_;
    std::vector<std::size_t> steer_;  // scratch, not saved
};

}  // namespace brenvald::algorithm::pso

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<pso::Pso, Real>;
}  // namespace brenvald::algorithm
