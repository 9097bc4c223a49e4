#pragma once
// The single-objective problem interface: the optimum and constraint records,
// the run-time interface DynProblem, and Boxed, the adapter that turns a
// problem type into one.
#include <cstddef>
#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/extras.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace brenvald::problems {

using genome::real::Range;
using genome::real::Real;
using genome::real::Reals;

// Every optimal genome the problem knows, the value there, and whether it is
// proven or only the best known.
template <class Genome>
struct OptimumOf {
    std::vector<Genome> points;
    double value = 0.0;
    bool proven = false;
};
using Optimum = OptimumOf<Reals>;

// The constraint values of one genome: g_i(x) <= 0, then h_j(x) = 0.
struct Constraints {
    std::vector<double> inequalities;
    std::vector<double> equalities;

    // The two sums of positive excesses, each from -0.0 in index order, added
    // inequality sum first; a NaN value makes it NaN.
    double violation(double tolerance) const;
};

// What a problem's evaluation yields once accepted: (NaN, +0.0) is invalid.
struct Evaluation {
    double value = 0.0;
    double violation = 0.0;
};

// The acceptance rule of a (value, violation) pair: a NaN or negative
// violation, or a NaN value, gives (NaN, +0.0); otherwise both get +0.0 added.
Evaluation accept(double value, double violation);
inline Evaluation accept(double value) { return accept(value, 0.0); }

// A gradient slot must have a value per gene.
void check_gradient(std::span<const double> gradient, std::size_t genes);

// A built continuous problem, chosen at run time. Immutable; every operation
// may run on many threads at once.
class DynProblem {
  public:
    virtual ~DynProblem() = default;

    virtual std::string_view name() const = 0;
    // A new representation on each call; `genes` and `gene_bounds` answer
    // without building one.
    virtual Real real() const = 0;
    virtual fitness::Objective objective() const = 0;
    virtual Evaluation evaluate(const Reals& x) const = 0;
    virtual std::optional<Optimum> optimum() const = 0;
    virtual std::string_view reference() const = 0;
    virtual std::optional<std::string_view> reference_url() const = 0;
    virtual Constraints constraints(const Reals& x) const = 0;
    virtual engine::Provided provides() const = 0;
    virtual Evaluation evaluate_with(const Reals& x, const engine::extras::Extras& slots) const = 0;

    // The number of genes of `real`.
    virtual std::size_t genes() const = 0;
    // The range of gene i of `real` (i < genes()).
    virtual Range gene_bounds(std::size_t i) const = 0;
    // `evaluate` on genes held elsewhere.
    virtual Evaluation evaluate_genes(std::span<const double> x) const = 0;

    // Evaluates `rows` genomes of `genes` values each, laid out one after
    // another, into out[0..rows), on the pool; the same bits as one at a time.
    void evaluate_rows(std::span<const double> data, std::size_t genes,
                       std::span<Evaluation> out) const;
};

using Owned = std::unique_ptr<DynProblem>;

// The part of a problem's description Boxed reads besides its evaluation.
struct Citation {
    std::string_view text;
    std::optional<std::string_view> url;
};

// An optimum of one point.
Optimum one_point(std::vector<double> point, double value, bool proven);

// What every problem type of a fixed size with constraints declares (see
// Boxed below): name, size, bounds, value, optimum, and no gradient.
#define BRENVALD_FIXED_CONSTRAINED_OPS(T, N)                             \
    static constexpr std::string_view name = #T;                         \
    static constexpr bool uniform = false;                               \
    static constexpr std::size_t size = N;                               \
    std::size_t genes() const { return N; }                              \
    Citation cite() const;                                               \
    Range gene_bounds(std::size_t i) const;                              \
    double value(std::span<const double> x) const;                       \
    std::optional<Optimum> optimum() const;                              \
    bool has_gradient() const { return false; }                          \
    void gradient(std::span<const double>, std::span<double>) const {}

// The violation of inequality values g and equality values h: the two sums of
// positive excesses, each from -0.0 in index order, added inequality sum
// first; a NaN value makes it NaN.
double violation_of(std::span<const double> g, std::span<const double> h, double tolerance);

// The constraint values of a problem of M inequalities and E equalities, held
// in place so that an evaluation allocates nothing.
template <std::size_t M, std::size_t E = 0>
struct Values {
    std::array<double, M> g{};
    std::array<double, E> h{};

    Constraints record() const { return {{g.begin(), g.end()}, {h.begin(), h.end()}}; }
    double violation(double tolerance) const { return violation_of(g, h, tolerance); }
};

// A problem type with constraints: `constraint_values` gives the raw values
// and `provided` how many inequality values it hands to `evaluate_with` (0
// for the problems with equalities). One with equalities holds `tolerance`.
template <class P>
concept ConstrainedProblem = requires(const P& p, std::span<const double> x) {
    { p.constraint_values(x).record() } -> std::same_as<Constraints>;
    { p.provided() } -> std::convertible_to<std::size_t>;
};

// The equality tolerance of a problem type; those without equalities have none.
template <class P>
double equality_tolerance_of(const P& p) {
    if constexpr (requires { p.tolerance; }) {
        return p.tolerance;
    } else {
        return 0.0;
    }
}

// Adapts a problem type P to DynProblem. P supplies:
//   static constexpr std::string_view name; Citation cite() const;
//   std::size_t genes() const; Range gene_bounds(std::size_t) const;
//   double value(std::span<const double>) const;
//   bool has_gradient() const; void gradient(std::span<const double>, std::span<double>) const;
//   std::optional<Optimum> optimum() const;
// and, when constrained, what ConstrainedProblem asks.
// Only the file that lists the problems instantiates it.
template <class P>
class Boxed final : public DynProblem {
  public:
    explicit Boxed(P p) : p_(std::move(p)) {}

    std::string_view name() const override { return P::name; }
    Real real() const override;
    fitness::Objective objective() const override { return fitness::Objective::Minimize; }
    Evaluation evaluate(const Reals& x) const override { return evaluate_genes(x.genes); }
    std::optional<Optimum> optimum() const override { return p_.optimum(); }
    std::string_view reference() const override { return p_.cite().text; }
    std::optional<std::string_view> reference_url() const override { return p_.cite().url; }
    Constraints constraints(const Reals& x) const override {
        if constexpr (ConstrainedProblem<P>) {
            check_reads(x.genes.size());
            return p_.constraint_values(x.genes).record();
        } else {
            return {};
        }
    }
    engine::Provided provides() const override {
        if constexpr (ConstrainedProblem<P>) {
            return engine::Provided{p_.provided(), false, false};
        } else {
            return engine::Provided{0, p_.has_gradient(), false};
        }
    }
    Evaluation evaluate_with(const Reals& x, const engine::extras::Extras& slots) const override {
        if constexpr (ConstrainedProblem<P>) {
            if (slots.constraint_values && p_.provided() > 0) {
                check_reads(x.genes.size());
                const auto c = p_.constraint_values(x.genes);
                expect(slots.constraint_values->size() == c.g.size(),
                       "a constraint slot has a value per inequality");
                std::copy(c.g.begin(), c.g.end(), slots.constraint_values->begin());
                return accept(p_.value(x.genes), c.violation(equality_tolerance_of(p_)));
            }
        }
        if (slots.gradient && p_.has_gradient()) {
            check_gradient(*slots.gradient, x.genes.size());
            check_reads(x.genes.size());
            std::fill(slots.gradient->begin(), slots.gradient->end(), 0.0);
            p_.gradient(x.genes, *slots.gradient);
        }
        return evaluate_genes(x.genes);
    }
    std::size_t genes() const override { return p_.genes(); }
    Range gene_bounds(std::size_t i) const override { return p_.gene_bounds(i); }
    Evaluation evaluate_genes(std::span<const double> x) const override {
        check_reads(x.size());
        if constexpr (ConstrainedProblem<P>) {
            const auto c = p_.constraint_values(x);
            return accept(p_.value(x), c.violation(equality_tolerance_of(p_)));
        } else {
            return accept(p_.value(x));
        }
    }

    const P& problem() const { return p_; }

  private:
    // A fixed-size problem reads its own genes, a scalable one at least one.
    void check_reads(std::size_t len) const {
        if constexpr (requires { P::size; }) {
            expect(len >= P::size, "a genome has the problem's genes");
        } else {
            expect(len >= 1, "a genome has the problem's genes");
        }
    }

    P p_;
};

// The representation of n genes sharing one range, or of the listed ranges;
// both stop with "valid bounds" if the constructor refuses.
Real uniform_representation(std::size_t n, Range r);
Real listed_representation(std::vector<Range> ranges);

template <class P>
Real Boxed<P>::real() const {
    if constexpr (P::uniform) {
        return uniform_representation(p_.genes(), p_.gene_bounds(0));
    } else {
        std::vector<Range> ranges;
        for (std::size_t i = 0; i < p_.genes(); ++i) ranges.push_back(p_.gene_bounds(i));
        return listed_representation(std::move(ranges));
    }
}

}  // namespace brenvald::problems
