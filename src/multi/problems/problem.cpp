/*
 * Scores blocks of genomes through the virtual evaluate_genes, builds the representations that
 * problem types hand out, and passes a problem's scores to the engine. Both batch forms check
 * their sizes first, then let row r write only to its own slots, so rows share no output.
 */
#include "multi/problems/problem.hpp"

#include <limits>

#include "parallel.hpp"

namespace brenvald::multi::problems {

namespace {

// Runs row(r) for every r < rows, on the pool when the work repays it; each
// row alone, so the split changes no bit.
template <class F>
void for_rows(std::size_t rows, const F& row) {
    parallel::for_each_shared(rows, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) row(r);
    });
}

}  // namespace

void DynMultiProblem::evaluate_rows(std::span<const double> data, std::size_t genes,
                                    std::span<Scores> out) const {
    expect(data.size() == out.size() * genes, "a row of genes per evaluation");
    for_rows(out.size(),
             [&](std::size_t r) { out[r] = evaluate_genes(data.subspan(r * genes, genes)); });
}

void DynMultiProblem::evaluate_rows(std::span<const double> data, std::size_t genes,
                                    std::span<double> objectives,
                                    std::span<double> violations) const {
    // violations has one slot per row, so it sets the row count that the other spans are checked
    // against.
    const std::size_t rows = violations.size();
    const std::size_t m = this->objectives();
    expect(objectives.size() == rows * m && data.size() == rows * genes,
           "a row of genes and of objectives per evaluation");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for_rows(rows, [&](std::size_t r) {
        // With genes = 3 and m = 2, row 2 reads data[6] to data[8] and fills objectives[4],
        // objectives[5] and violations[2].
        const Scores s = evaluate_genes(data.subspan(r * genes, genes));
        double* row = objectives.data() + r * m;
        const bool failed = s.is_failed();
        for (std::size_t j = 0; j < m; ++j) row[j] = failed ? nan : s[j];
        violations[r] = failed ? nan : s.violation();
    });
}

Real unit_box(std::size_t n) {
    auto r = Real::uniform(n, Range{0.0, 1.0});
    // A rejected n becomes a Bug, so callers get a Real with no error to check.
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    return std::move(*r);
}

Real boxes(std::vector<Range> ranges) {
    auto r = Real::make(std::move(ranges));
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    // *r is an lvalue, so without the move the representation would be copied.
    return std::move(*r);
}

engine::MultiValue ProblemFitness::evaluate(const Reals& genome) const {
    return engine::MultiValue::evaluated(p_->evaluate(genome));
}

}  // namespace brenvald::multi::problems
