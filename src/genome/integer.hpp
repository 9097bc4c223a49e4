#pragma once
// Integer vectors: the search space Integer (a closed i64 range per gene) and
// its genome Integers; the two unbiased integer draws of the library.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "error.hpp"
#include "genome/genome.hpp"
#include "rng.hpp"

namespace brenvald::genome::integer {

using Range = Bound<std::int64_t>;

// One i64 per gene.
struct Integers : GeneList<Integers, std::int64_t> {
    using GeneList::GeneList;

    // Integers { genes: [3, -1, 7] }
    std::string debug() const;
    std::size_t hash() const;

    friend bool operator==(const Integers& a, const Integers& b) = default;
};

// A uniform integer of the closed range (lo <= hi): at least one 64-bit draw,
// exactly one for the whole i64 range and for a power-of-two count of values.
std::int64_t random_in(Range r, rng::StreamRng& rng);
// A uniform integer of the range other than x. Needs lo < hi and x inside the
// range (callers pass only free genes); lo = hi is a Bug.
std::int64_t random_other_in(Range r, rng::StreamRng& rng, std::int64_t x);

// The search space: 1 to 2^24 genes, each with lo <= hi. Any i64 pair with
// lo <= hi is a range, the whole of i64 included. Immutable once built.
class Integer {
  public:
    using Genome = Integers;

    // Checks, first failure wins: more than 2^24 ranges, no range, then the
    // first empty range. All are InvalidSetting on "bounds".
    static Result<Integer> make(std::vector<Range> bounds);
    // The same from any sequence of ranges or (lo, hi) pairs.
    template <std::ranges::input_range R>
    requires(!std::is_same_v<std::remove_cvref_t<R>,
                             std::vector<Range>>) static Result<Integer> make(R&& seq) {
        auto bounds = collect_bounds<std::int64_t>(std::forward<R>(seq));
        if (!bounds) return fail(std::move(bounds.error()));
        return make(std::move(*bounds));
    }
    // n genes with the same range.
    static Result<Integer> uniform(std::size_t n, Range r);

    const std::vector<Range>& bounds() const { return bounds_; }
    // The genes with lo < hi, ascending; mutations change only these.
    const std::vector<std::size_t>& free_genes() const { return free_genes_; }
    std::size_t len() const { return bounds_.size(); }

    // Representation: one random_in per gene, in order.
    Integers random_genome(rng::StreamRng& rng) const;
    // InvalidGenome "expected {} genes, got {}" or "gene {} is {}, outside {}".
    Status validate(const Integers& g) const;

    friend bool operator==(const Integer& a, const Integer& b) { return a.bounds_ == b.bounds_; }

  private:
    Integer(std::vector<Range> bounds, std::vector<std::size_t> free)
        : bounds_(std::move(bounds)), free_genes_(std::move(free)) {}

    std::vector<Range> bounds_;
    std::vector<std::size_t> free_genes_;
};

// lo..=hi in decimal: 5..=3
std::string range_text(Range r);

static_assert(Representation<Integer>);
static_assert(SwapGenes<Integers>);

}  // namespace brenvald::genome::integer
