/*
 * Gives tests a genome of plain doubles, an algorithm whose behaviour is set through public
 * fields, and a fitness that sums the genes. The mock hands out positions of a population that
 * never breeds; a tell writes the values into it and updates the counters and the best. Both tell
 * forms end in receive(), which demands an ask beforehand and one value per asked position. Calls
 * and their arguments are recorded in public fields for tests to inspect.
 */
#pragma once
// A tiny genome kind and mock algorithms for the engine and driver tests.
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/algorithm.hpp"
#include "engine/fitness_function.hpp"
#include "engine/info.hpp"
#include "fitness.hpp"
#include "individual.hpp"
#include "population.hpp"

namespace testgenome {

// Real genes compared bitwise, fed to the digest as the real kind is.
struct Vec {
    // Compared by bit pattern, so a NaN equals the same NaN, while 0.0 and -0.0 differ.
    std::vector<double> genes;
    friend bool operator==(const Vec& a, const Vec& b) {
        if (a.genes.size() != b.genes.size()) return false;
        for (std::size_t i = 0; i < a.genes.size(); ++i) {
            if (std::bit_cast<std::uint64_t>(a.genes[i]) !=
                std::bit_cast<std::uint64_t>(b.genes[i]))
                return false;
        }
        return true;
    }
};

inline void feed(brenvald::engine::info::GenomeHasher& h, const Vec& g) {
    // The length goes in ahead of the genes, so it is part of the digest too.
    h.write(g.genes.size());
    for (double x : g.genes) h.write(std::bit_cast<std::uint64_t>(x));
}
inline std::size_t length_of(const Vec& g) { return g.genes.size(); }

using Ind = brenvald::individual::Individual<Vec>;
using brenvald::fitness::Fitness;
using brenvald::fitness::Objective;

inline Vec vec(std::initializer_list<double> xs) { return Vec{std::vector<double>(xs)}; }

// Keeps a fixed population; every ask lists `asked` positions of it (all by
// default). Counts as the population-based algorithms do: the first tell and
// a re-evaluation add no generation.
class MockAlgorithm : public brenvald::algorithm::Algorithm<Vec> {
  public:
    explicit MockAlgorithm(std::size_t size = 4, Objective o = Objective::Minimize)
        : objective_(o) {
        for (std::size_t i = 0; i < size; ++i) {
            // Individual i has the genes i and i/2, so the default four are (0, 0), (1, 0.5), (2,
            // 1) and (3, 1.5).
            pop_.individuals.emplace_back(Vec{{double(i), double(i) * 0.5}});
            all_.push_back(i);
        }
        asked_ = all_;
    }

    // Knobs.
    std::vector<std::size_t> asked_;
    // Positions into pop_.individuals, filled once by the constructor; a test that resizes the
    // population must bring this and asked_ into line itself.
    std::vector<std::size_t> all_;
    // Applies to one accepted tell, which clears it; a refused tell leaves it set.
    bool reevaluate_next = false;
    bool count_first_tell = false;  // counts the first tell as a generation
    std::optional<std::uint64_t> finished_at;
    // Returned by a tell that is otherwise valid, before any state changes, so the ask stays open
    // and the same values can be told again.
    std::optional<brenvald::Error> tell_error;
    std::optional<brenvald::Error> prepare_error;
    brenvald::engine::Wants wanted;
    // Not owned; when set, it must outlive the calls that append to it.
    std::vector<std::string>* log = nullptr;
    bool drop_best = false;  // a broken algorithm

    // Seen.
    std::vector<std::vector<Fitness>> told;
    std::vector<brenvald::engine::Provided> prepared;
    std::vector<std::uint64_t> told_genes, told_constraints;
    std::vector<std::vector<double>> told_gradients, told_constraint_values, told_jacobian;
    // Tell an absent slice from an empty one, since both are stored as an empty vector above.
    std::vector<bool> had_gradients, had_constraint_values, had_jacobian;
    int asks = 0;
    // Mutable because the const accessors count their own calls.
    mutable int population_calls = 0, discarded_calls = 0;

    void note(const std::string& s) {
        if (log) log->push_back(s);
    }

    brenvald::Status prepare(const brenvald::engine::Provided& p) override {
        note("prepare");
        // Recorded ahead of the error check, so a failing prepare is seen as well.
        prepared.push_back(p);
        if (prepare_error) return brenvald::fail(*prepare_error);
        return {};
    }
    brenvald::engine::Wants wants() const override { return wanted; }
    brenvald::algorithm::Candidates<Vec> ask() override {
        note("ask");
        ++asks;
        pending_ = true;
        // Both spans view members, so pop_.individuals and asked_ must not be resized while the
        // candidates are in use.
        return {std::span<const Ind>(pop_.individuals), std::span<const std::size_t>(asked_)};
    }
    brenvald::Status tell(std::span<const Fitness> values) override {
        note("tell");
        return receive(values);
    }
    brenvald::Status tell_evaluations(const brenvald::engine::extras::Evaluations& e) override {
        note("tell_evaluations");
        // The extras are recorded before receive() checks the values. After a refused tell these
        // lists are therefore one entry longer than `told`.
        told_genes.push_back(e.genes);
        told_constraints.push_back(e.constraints);
        auto copy = [](const brenvald::engine::extras::ConstSlice& s) {
            return s ? std::vector<double>(s->begin(), s->end()) : std::vector<double>{};
        };
        had_gradients.push_back(e.gradients.has_value());
        had_constraint_values.push_back(e.constraint_values.has_value());
        had_jacobian.push_back(e.jacobian.has_value());
        told_gradients.push_back(copy(e.gradients));
        told_constraint_values.push_back(copy(e.constraint_values));
        told_jacobian.push_back(copy(e.jacobian));
        return receive(e.values);
    }
    // Without finished_at the mock never finishes by itself; with it set to 0 it is finished from
    // the start.
    bool is_finished() const override { return finished_at && generation_ >= *finished_at; }

    const brenvald::population::Population<Vec>& population() const override {
        ++population_calls;
        return pop_;
    }
    std::span<const Ind> discarded() const override {
        ++discarded_calls;
        return discarded_;
    }
    const Ind* best() const override { return drop_best ? nullptr : (best_ ? &*best_ : nullptr); }
    std::uint64_t generation() const override { return generation_; }
    std::uint64_t evaluations() const override { return evaluations_; }
    std::uint64_t last_improvement() const override { return last_improvement_; }
    Objective objective() const override { return objective_; }

    // For resumed starts.
    void set_state(std::uint64_t generation, std::uint64_t evaluations, Fitness best) {
        generation_ = generation;
        evaluations_ = evaluations;
        // Copies individual 0 and gives only the copy the new fitness; the population stays as it
        // was and must not be empty.
        best_.emplace(pop_.individuals[0]);
        best_->fitness = best;
        // The next tell then counts as a generation, as it would in a run already under way.
        told_once_ = true;
    }
    brenvald::population::Population<Vec> pop_;
    std::vector<Ind> discarded_;

  private:
    brenvald::Status receive(std::span<const Fitness> values) {
        // The checks come before any change, so a refused tell alters neither counters nor
        // population and leaves the ask pending.
        if (!pending_) return brenvald::fail(brenvald::error::TellWithoutAsk{});
        if (values.size() != asked_.size()) {
            return brenvald::fail(brenvald::error::FitnessCount{asked_.size(), values.size()});
        }
        if (tell_error) return brenvald::fail(*tell_error);
        pending_ = false;
        told.emplace_back(values.begin(), values.end());
        evaluations_ += values.size();
        // If asked_ lists a position twice, the later value stays, though both count as
        // evaluations.
        for (std::size_t k = 0; k < values.size(); ++k) pop_[asked_[k]].fitness = values[k];
        bool reeval = reevaluate_next;
        reevaluate_next = false;
        // With the defaults three tells give generations 0, 1 and 2; a re-evaluation in between
        // adds evaluations but no generation.
        if (!reeval && (told_once_ || count_first_tell)) ++generation_;
        told_once_ = true;
        auto b = pop_.best_index(objective_);
        if (b) {
            if (!best_ || brenvald::fitness::better(pop_[*b].fitness, best_->fitness, objective_)) {
                // A copy, so the best survives later tells that overwrite its individual with a
                // worse value.
                best_.emplace(pop_[*b]);
                // Taken after the generation was advanced, so an improvement in the second tell is
                // recorded as generation 1.
                last_improvement_ = generation_;
            }
        } else if (!best_) {
            // With no best index, the first individual, or an empty genome, stands in, so that
            // best() is not null after an accepted tell unless drop_best is set.
            best_.emplace(pop_.individuals.empty() ? Ind(Vec{}) : pop_[0]);
        }
        return {};
    }

    Objective objective_;
    bool pending_ = false;
    bool told_once_ = false;
    std::uint64_t generation_ = 0, evaluations_ = 0, last_improvement_ = 0;
    std::optional<Ind> best_;
};

// The sum of the genes; optionally constrained, NaN or failing per genome.
class SumFitness : public brenvald::engine::FitnessFunction<Vec> {
  public:
    brenvald::engine::Value evaluate(const Vec& g) const override {
        // Individual i of the mock scores 1.5 * i, so position 0 is the best when minimizing and
        // position 3 of the default four, at 4.5, when maximizing. An empty genome scores 0.
        double s = 0.0;
        for (double x : g.genes) s += x;
        return brenvald::engine::Value::of_score(s);
    }
};

}  // namespace testgenome
