#pragma once
// The multi-objective problem interface: fronts and points, the run-time
// interface DynMultiProblem, the adapter Boxed that turns a problem type into
// one, and the fitness function that lets the engine run a built problem.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "genome/real.hpp"
#include "multi/fitness_function.hpp"
#include "multi/scores.hpp"
#include "problems/problem.hpp"

namespace brenvald::multi::problems {

using brenvald::problems::Citation;
using brenvald::problems::Constraints;
using genome::real::Range;
using genome::real::Real;
using genome::real::Reals;
using scores::Scores;

// One point of M objective values, objective 1 first.
using Point = std::vector<double>;

// A sampled front: rows of M values one after another (row-major); the order
// of the rows is part of the result.
struct Front {
    std::size_t objectives = 0;
    std::vector<double> values;

    std::size_t rows() const { return objectives == 0 ? 0 : values.size() / objectives; }
    std::span<const double> row(std::size_t i) const {
        return std::span(values).subspan(i * objectives, objectives);
    }
};

// What a problem type computes for one genome: M objective values and the
// violation of its inequality constraints (0 for an unconstrained problem).
struct Values {
    std::array<double, scores::max_objectives> f{};
    double violation = 0.0;
};

// The violation term of one inequality value: 0 when satisfied, the value when
// above 0, NaN when NaN.
inline double positive_part(double g) {
    if (g > 0.0) return g;
    if (g <= 0.0) return 0.0;
    return g;
}

// A built multi-objective problem on real genomes, chosen at run time.
// Immutable; every operation may run on many threads at once.
class DynMultiProblem {
  public:
    virtual ~DynMultiProblem() = default;

    virtual std::string_view name() const = 0;
    // A new representation on each call; `genes` and `gene_bounds` answer
    // without building one.
    virtual Real real() const = 0;
    virtual Scores evaluate(const Reals& x) const = 0;
    virtual std::string_view reference() const = 0;
    virtual std::optional<std::string_view> reference_url() const = 0;
    virtual std::size_t constraint_count() const = 0;
    virtual Constraints constraints(const Reals& x) const = 0;
    virtual std::optional<Front> optimal_front(std::size_t n) const = 0;
    virtual std::optional<Point> ideal_point() const = 0;
    virtual std::optional<Point> nadir_point() const = 0;

    // The objective count M (2 to 6).
    virtual std::size_t objectives() const = 0;
    virtual std::size_t genes() const = 0;
    virtual Range gene_bounds(std::size_t i) const = 0;
    // `evaluate` and `constraints` on genes held elsewhere.
    virtual Scores evaluate_genes(std::span<const double> x) const = 0;
    virtual std::vector<double> constraint_values(std::span<const double> x) const = 0;

    // Evaluates `out.size()` genomes of `genes` values each, laid out one
    // after another; each row alone, so the result never depends on threads.
    void evaluate_rows(std::span<const double> data, std::size_t genes,
                       std::span<Scores> out) const;
    // The same laid out as the problem functions hand them on: row r's M
    // objectives at objectives[r * M], its violation at violations[r]; a
    // failed score gives M NaN and a NaN violation.
    void evaluate_rows(std::span<const double> data, std::size_t genes,
                       std::span<double> objectives, std::span<double> violations) const;
};

using OwnedMulti = std::unique_ptr<DynMultiProblem>;

// The representation of n genes in [0, 1].
Real unit_box(std::size_t n);
// The representation with the given ranges.
Real boxes(std::vector<Range> ranges);

// The shared parts of an unconstrained problem on n genes in [0, 1].
struct UnitBox {
    std::size_t n = 0;

    std::size_t genes() const { return n; }
    Range gene_bounds(std::size_t) const { return Range{0.0, 1.0}; }
    Real representation() const { return unit_box(n); }
    std::size_t constraint_count() const { return 0; }
    std::vector<double> constraints(std::span<const double>) const { return {}; }
};

// The same for a run-time objective count, with the origin as the ideal
// point unless the problem says otherwise.
class ScalableBox : public UnitBox {
  public:
    ScalableBox(std::size_t objectives, std::size_t variables)
        : UnitBox{variables}, m_(objectives) {}
    std::size_t objectives() const { return m_; }
    std::optional<Point> ideal_point() const { return Point(m_, 0.0); }

  protected:
    std::size_t m_;
};

// Adapts a problem type P to DynMultiProblem. P supplies:
//   std::string_view name() const; Citation cite() const;
//   std::size_t objectives() const; std::size_t genes() const;
//   Range gene_bounds(std::size_t) const; Real representation() const;
//   Values evaluate(std::span<const double>) const;
//   std::size_t constraint_count() const;
//   std::vector<double> constraints(std::span<const double>) const;
//   std::optional<Front> optimal_front(std::size_t) const;
//   std::optional<Point> ideal_point() const; std::optional<Point> nadir_point() const.
template <class P>
class Boxed final : public DynMultiProblem {
  public:
    explicit Boxed(P p) : p_(std::move(p)) {}

    std::string_view name() const override { return p_.name(); }
    Real real() const override { return p_.representation(); }
    Scores evaluate(const Reals& x) const override { return evaluate_genes(x.genes); }
    std::string_view reference() const override { return p_.cite().text; }
    std::optional<std::string_view> reference_url() const override { return p_.cite().url; }
    std::size_t constraint_count() const override { return p_.constraint_count(); }
    Constraints constraints(const Reals& x) const override {
        return Constraints{p_.constraints(x.genes), {}};
    }
    std::optional<Front> optimal_front(std::size_t n) const override {
        return p_.optimal_front(n);
    }
    std::optional<Point> ideal_point() const override { return p_.ideal_point(); }
    std::optional<Point> nadir_point() const override { return p_.nadir_point(); }
    std::size_t objectives() const override { return p_.objectives(); }
    std::size_t genes() const override { return p_.genes(); }
    Range gene_bounds(std::size_t i) const override { return p_.gene_bounds(i); }
    Scores evaluate_genes(std::span<const double> x) const override {
        // GCC 12 calls a problem with no data members, passed by pointer to
        // its own `evaluate`, uninitialised when the Boxed is a temporary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        const Values v = p_.evaluate(x);
#pragma GCC diagnostic pop
        return Scores::constrained(std::span(v.f.data(), p_.objectives()), v.violation);
    }
    std::vector<double> constraint_values(std::span<const double> x) const override {
        return p_.constraints(x);
    }

    const P& problem() const { return p_; }

  private:
    P p_;
};

// The boxed problem when its objective count is `objectives`, else nothing.
template <class P>
OwnedMulti try_boxed(P p, std::size_t objectives) {
    if (p.objectives() != objectives) return nullptr;
    return std::make_unique<Boxed<P>>(std::move(p));
}

// The fitness function of a run on a built problem: its scores, taken as they
// are.
class ProblemFitness final : public engine::MultiFitnessFunction<Reals> {
  public:
    explicit ProblemFitness(std::shared_ptr<const DynMultiProblem> p) : p_(std::move(p)) {}
    engine::MultiValue evaluate(const Reals& genome) const override;
    bool needs_caller() const override { return false; }

  private:
    std::shared_ptr<const DynMultiProblem> p_;
};

}  // namespace brenvald::multi::problems
