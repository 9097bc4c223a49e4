#pragma once
// Real-valued vectors: the search space Real (a closed range per gene) and
// its genome Reals.
#include <atomic>
#include <cstddef>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "error.hpp"
#include "genome/genome.hpp"
#include "rng.hpp"

namespace brenvald::genome::real {

using Range = Bound<double>;

// One f64 per gene. Equality is bitwise (+0.0 and -0.0 differ, a NaN equals
// the same NaN), and the hash agrees with it.
struct Reals : GeneList<Reals, double> {
    using GeneList::GeneList;

    // Reals { genes: [0.5, 1.0, -2.5e-7] }
    std::string debug() const;
    std::size_t hash() const;

    friend bool operator==(const Reals& a, const Reals& b);
};

// A uniform value of the closed range: one U53 draw; never above hi.
double random_in(Range r, rng::StreamRng& rng);
// A uniform value of the range that differs from x whenever the range allows
// it: 1 to 64 draws; x itself for the single-point range x.
double random_other_in(Range r, rng::StreamRng& rng, double x);

// The search space: 1 to 2^24 genes, each with lo <= hi and a finite width.
// Immutable once built; share it by reference.
class Real {
  public:
    using Genome = Reals;

    // Checks, first failure wins: more than 2^24 ranges, no range, then gene
    // by gene an empty range and a range whose width is not finite. All are
    // InvalidSetting on "bounds".
    static Result<Real> make(std::vector<Range> bounds);
    // The same from any sequence of ranges or (lo, hi) pairs.
    template <std::ranges::input_range R>
        requires(!std::is_same_v<std::remove_cvref_t<R>, std::vector<Range>>)
    static Result<Real> make(R&& seq) {
        auto bounds = collect_bounds<double>(std::forward<R>(seq));
        if (!bounds) return fail(std::move(bounds.error()));
        return make(std::move(*bounds));
    }
    // n genes with the same range.
    static Result<Real> uniform(std::size_t n, Range r);

    const std::vector<Range>& bounds() const { return bounds_; }
    // The genes with lo < hi, ascending; mutations change only these.
    const std::vector<std::size_t>& free_genes() const { return free_genes_; }
    // The range of every gene when all are the same bit for bit, else null.
    const Range* common_range() const { return common_ ? &bounds_.front() : nullptr; }
    std::size_t len() const { return bounds_.size(); }

    // Representation: one random_in per gene, in order (n U53 draws).
    Reals random_genome(rng::StreamRng& rng) const;
    // The keystream words random_genome takes, always the same: two per gene.
    std::size_t random_words() const { return 2 * bounds_.size(); }
    // len() genes of zero, for fill_random: a caller sharing the draws out
    // allocates on its own thread, so running out of memory raises there.
    Reals blank_genome() const;
    // random_genome's draws written over the genes of g, which holds len().
    void fill_random(Reals& g, rng::StreamRng& rng) const;
    // InvalidGenome "expected {} genes, got {}" or "gene {} is {}, outside {}".
    Status validate(const Reals& g) const;
    // The same checks on genes held elsewhere (the self-adaptive genome).
    Status validate_genes(std::span<const double> genes) const;

    // n genomes, one per stratum of every free gene, strata assigned by an
    // independent shuffle per gene. InvalidSetting on "n" for n = 0 or
    // n > 2^24, before any draw. A raised `cancel` ends the work between two
    // genes with an empty list.
    Result<std::vector<Reals>> latin_hypercube(std::size_t n, rng::StreamRng& rng,
                                               const std::atomic<bool>* cancel = nullptr) const;

    friend bool operator==(const Real& a, const Real& b) { return a.bounds_ == b.bounds_; }

  private:
    Real(std::vector<Range> bounds, std::vector<std::size_t> free);

    std::vector<Range> bounds_;
    std::vector<std::size_t> free_genes_;
    bool common_ = false;
};

static_assert(Representation<Real>);
static_assert(SwapGenes<Reals>);

}  // namespace brenvald::genome::real
