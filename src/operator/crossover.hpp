#pragma once
// Crossovers of vector genomes: k-point crossover for every kind whose genes
// line up between two genomes, and the simulated binary, blend and arithmetic
// crossovers of real vectors.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "error.hpp"
#include "genome/genome.hpp"
#include "genome/real.hpp"
#include "rng.hpp"

namespace brenvald::op::crossover {

// Calls exchange(start, end) for each segment [start, end) that k-point
// crossover exchanges between two genomes of n genes, k = min(points, n - 1):
// one cut below n - 1 (k = 1), a pair of cuts (k = 2), or k distinct cuts
// (k >= 3); cut c lies between genes c and c + 1, and the segments run from
// each odd-numbered cut's gene to the next cut (to the end for the last one).
// n <= 1 draws nothing.
template <class F>
void point_segments(std::uint64_t points, std::size_t n, rng::StreamRng& rng, F&& exchange) {
    if (n <= 1) return;
    const std::size_t k = points < n - 1 ? static_cast<std::size_t>(points) : n - 1;
    if (k == 0) return;
    if (k == 1) {
        const std::size_t c = static_cast<std::size_t>(rng.below(n - 1));
        exchange(c + 1, n);
        return;
    }
    if (k == 2) {
        const auto [c1, c2] = rng.sample_pair(n - 1);
        exchange(c1 + 1, c2 + 1);
        return;
    }
    const rng::SmallIndices cuts = rng.sample_distinct_small(k, n - 1);
    for (std::size_t i = 0; i < k; i += 2) {
        exchange(cuts[i] + 1, i + 1 < k ? cuts[i + 1] + 1 : n);
    }
}

// k-point crossover; `points` is at least 1 wherever settings build it.
struct PointCrossover {
    std::uint64_t points;

    // "crossover_points": "must be at least 1".
    static Result<PointCrossover> make(std::uint64_t points);

    template <class R>
    requires genome::SwapGenes<typename R::Genome>
    void crossover(const R&, typename R::Genome& a, typename R::Genome& b,
                   rng::StreamRng& rng) const {
        point_segments(points, a.len(), rng,
                       [&](std::size_t start, std::size_t end) { a.swap_range(b, start, end); });
    }
    bool recombines() const { return true; }
    friend bool operator==(const PointCrossover&, const PointCrossover&) = default;
};

// Bounded simulated binary crossover with distribution index eta (0 or more,
// finite).
struct SimulatedBinaryCrossover {
    double eta;

    // "sbx_eta": "must be 0 or more and finite, got {}".
    static Result<SimulatedBinaryCrossover> make(double eta);

    void crossover(const genome::real::Real& rep, genome::real::Reals& a, genome::real::Reals& b,
                   rng::StreamRng& rng) const;
    bool recombines() const { return true; }

    // What `crossover` draws for a gene it changes: per gene in order one
    // coin (set: the gene is left), and where the parents' genes differ by
    // more than 1e-14, `u` and the `keep` coin.
    struct Draw {
        std::size_t gene;
        double u;
        bool keep;
    };
    // The genes of one child of `crossover` with parents a and b at the genes
    // of `draws`, the same bits: out[k] for draws[k], of the second child
    // (b's copy) when `second`, else of the first.
    void child_genes(const genome::real::Real& rep, std::span<const double> a,
                     std::span<const double> b, std::span<const Draw> draws, bool second,
                     double* out) const;

    friend bool operator==(const SimulatedBinaryCrossover&,
                           const SimulatedBinaryCrossover&) = default;
};

// Each child uniform in the parents' interval widened by alpha times their
// distance on each side (alpha 0 or more, finite), cut at the bounds.
struct BlendCrossover {
    double alpha;

    // "blend_alpha": "must be 0 or more and finite, got {}".
    static Result<BlendCrossover> make(double alpha);

    void crossover(const genome::real::Real& rep, genome::real::Reals& a, genome::real::Reals& b,
                   rng::StreamRng& rng) const;
    bool recombines() const { return true; }
    friend bool operator==(const BlendCrossover&, const BlendCrossover&) = default;
};

// Children w a + (1 - w) b and w b + (1 - w) a, with w fixed or one U53 per call.
struct ArithmeticCrossover {
    std::optional<double> weight;

    void crossover(const genome::real::Real& rep, genome::real::Reals& a, genome::real::Reals& b,
                   rng::StreamRng& rng) const;
    bool recombines() const { return true; }
    friend bool operator==(const ArithmeticCrossover&, const ArithmeticCrossover&) = default;
};

// x^y as exp(y ln x) by the portable functions; y = 1 gives x, and x = 0
// gives 0, 1 or +inf for y > 0, y = 0, y < 0.
double power(double x, double y);

}  // namespace brenvald::op::crossover
