#pragma once
// Differential evolution on integer vectors: the real-vector method on a box
// that gives each whole number of a gene's range a width of one, with every
// trial rounded before it is evaluated, so the members it keeps are whole and
// the engine sees integer genomes only.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "methods/de/algorithm.hpp"
#include "genome/integer.hpp"

namespace brenvald::algorithm::de {

using genome::integer::Integer;
using genome::integer::Integers;

// The widest bound searched: within it a double holds every whole number and
// every half between two.
inline constexpr std::int64_t WHOLE_LIMIT = std::int64_t{1} << 51;

// The real box searched for `space`, lo - 0.5 to hi + 0.5 per gene;
// InvalidSetting "Integer.bounds" for the first gene past WHOLE_LIMIT.
Result<Real> whole_box(const Integer& space);

class IntegerDe final : public Algorithm<Integers>, public Reevaluate {
  public:
    using Genome = Integers;

    // `inner` was built on whole_box(space) with whole_numbers on.
    IntegerDe(Integer space, De inner);

    Status prepare(const engine::Provided& provided) override { return de_.prepare(provided); }
    engine::Wants wants() const override { return de_.wants(); }
    Candidates<Integers> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    Status after_tell() override { return de_.after_tell(); }
    bool is_finished() const override { return de_.is_finished(); }
    Status reevaluate() override { return de_.reevaluate(); }

    const PopulationT& population() const override { return population_; }
    std::span<const IndividualT> discarded() const override { return discarded_; }
    const IndividualT* best() const override { return best_ ? &*best_ : nullptr; }
    std::uint64_t generation() const override { return de_.generation(); }
    std::uint64_t evaluations() const override { return de_.evaluations(); }
    std::uint64_t last_improvement() const override { return de_.last_improvement(); }
    fitness::Objective objective() const override { return de_.objective(); }

    const Integer& representation() const { return space_; }
    const De& inner() const { return de_; }
    De& inner() { return de_; }
    void adopt_unsaved(const IntegerDe& fresh) { de_.adopt_unsaved(fresh.de_); }

    // The saved form is the inner method's; a state read back must hold
    // whole numbers on a box of whole_box's shape.
    void save(serial::Writer& w) const { de_.save(w); }
    static serial::Decoded<IntegerDe> load(serial::Reader& r);

  private:
    // The population, the discarded and the best as integer genomes.
    void sync();

    Integer space_;
    De de_;
    PopulationT population_;
    std::vector<IndividualT> view_;
    std::vector<IndividualT> discarded_;
    std::optional<IndividualT> best_;
};

}  // namespace brenvald::algorithm::de
