/*
 * Turns raw constraint values into one violation, brings each evaluation to a standard form, and
 * evaluates batches of genomes in parallel. A violation from violation_of goes on to accept, which
 * folds invalid pairs into a single result. The other helpers build optimum records and
 * representations or check a precondition.
 */
#include "problems/problem.hpp"


#include <cmath>

#include "error.hpp"
#include "parallel.hpp"

namespace brenvald::problems {

double violation_of(std::span<const double> g, std::span<const double> h, double tolerance) {
    // A NaN value fails both comparisons and passes through the subtraction.
    double a = -0.0;
    for (double v : g) a += (v <= 0.0) ? 0.0 : v;
    double b = -0.0;
    for (double v : h) {
        const double m = std::fabs(v);
        // With tolerance 0.1, an h of -0.5 adds 0.4 and one of 0.05 adds nothing.
        b += (m <= tolerance) ? 0.0 : m - tolerance;
    }
    return a + b;
}

double Constraints::violation(double tolerance) const {
    return violation_of(inequalities, equalities, tolerance);
}

Optimum one_point(std::vector<double> point, double value, bool proven) {
    Optimum o;
    o.points.emplace_back(std::move(point));
    o.value = value;
    o.proven = proven;
    return o;
}

Evaluation accept(double value, double violation) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // The reason of a refusal is never seen, so it is never formatted.
    if (violation != violation || violation < 0.0 || value != value) return {nan, 0.0};
    // Adding +0.0 turns -0.0 into +0.0; violation_of returns -0.0 when both lists are empty.
    return {value + 0.0, violation + 0.0};
}

void check_gradient(std::span<const double> gradient, std::size_t genes) {
    expect(gradient.size() == genes, "a gradient has a value per gene");
}

Real uniform_representation(std::size_t n, Range r) {
    return proven(Real::uniform(n, r), "valid bounds");
}

Real listed_representation(std::vector<Range> ranges) {
    return proven(Real::make(std::move(ranges)), "valid bounds");
}

void DynProblem::evaluate_rows(std::span<const double> data, std::size_t genes,
                               std::span<Evaluation> out) const {
    // Zero genes are a case of their own, since the division would be by zero; out alone then sets
    // the row count.
    expect(genes == 0 ? data.empty() : data.size() / genes == out.size() &&
                                           data.size() % genes == 0,
           "a row of genes per evaluation");
    const std::size_t rows = out.size();
    auto run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            // Each index writes only its own slot of out, so the threads share no output.
            out[r] = evaluate_genes(data.subspan(r * genes, genes));
        }
    };
    // Each row is evaluated alone, so the split changes no bit.
    parallel::for_each_shared(rows, run);
}

}  // namespace brenvald::problems
