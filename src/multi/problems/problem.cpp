#include "multi/problems/problem.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <limits>

namespace brenvald::multi::problems {

void DynMultiProblem::evaluate_rows(std::span<const double> data, std::size_t genes,
                                    std::span<Scores> out) const {
    expect(genes == 0 ? data.empty()
                      : data.size() / genes == out.size() && data.size() % genes == 0,
           "a row of genes per evaluation");
    const std::size_t rows = out.size();
    auto run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            out[r] = evaluate_genes(data.subspan(r * genes, genes));
        }
    };
    // Each row is evaluated alone, so the split changes no bit.
    if (rows * (genes + 1) < 4096) {
        run(0, rows);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 64),
                      [&](const tbb::blocked_range<std::size_t>& r) { run(r.begin(), r.end()); });
}

void DynMultiProblem::evaluate_rows(std::span<const double> data, std::size_t genes,
                                    std::span<double> objectives,
                                    std::span<double> violations) const {
    const std::size_t rows = violations.size();
    const std::size_t m = this->objectives();
    expect(objectives.size() == rows * m && data.size() == rows * genes,
           "a row of genes and of objectives per evaluation");
    auto run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const Scores s = evaluate_genes(data.subspan(r * genes, genes));
            double* row = objectives.data() + r * m;
            if (s.is_failed()) {
                for (std::size_t j = 0; j < m; ++j) row[j] = std::numeric_limits<double>::quiet_NaN();
                violations[r] = std::numeric_limits<double>::quiet_NaN();
            } else {
                for (std::size_t j = 0; j < m; ++j) row[j] = s[j];
                violations[r] = s.violation();
            }
        }
    };
    if (rows * (genes + 1) < 4096) {
        run(0, rows);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 64),
                      [&](const tbb::blocked_range<std::size_t>& r) { run(r.begin(), r.end()); });
}

Real unit_box(std::size_t n) {
    auto r = Real::uniform(n, Range{0.0, 1.0});
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    return std::move(*r);
}

Real boxes(std::vector<Range> ranges) {
    auto r = Real::make(std::move(ranges));
    if (!r) throw Bug("valid bounds: " + r.error().debug());
    return std::move(*r);
}

engine::MultiValue ProblemFitness::evaluate(const Reals& genome) const {
    return engine::MultiValue::evaluated(p_->evaluate(genome));
}

}  // namespace brenvald::multi::problems
