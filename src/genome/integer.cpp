/*
 * Draws, builds and checks integer genomes whose genes each have their own closed range.
 * Integer::make refuses empty ranges, and random_genome and validate then walk the stored ranges
 * in gene order. Range widths are computed as unsigned 64-bit values, where wrap-around is
 * defined, and results are cast back at the end.
 */
#include "genome/integer.hpp"

#include "text/fill.hpp"

namespace brenvald::genome::integer {

std::string Integers::debug() const {
    return "Integers { genes: " + list_text(std::span<const std::int64_t>(genes)) + " }";
}

std::size_t Integers::hash() const {
    return WordHash::of(genes.size(), std::span<const std::int64_t>(genes));
}

std::string range_text(Range r) { return text::fill("{}..={}", r.lo, r.hi); }

// Differences and sums in unsigned arithmetic: the whole i64 range must not
// overflow.
std::int64_t random_in(Range r, rng::StreamRng& rng) {
    const std::uint64_t lo = static_cast<std::uint64_t>(r.lo);
    const std::uint64_t d = static_cast<std::uint64_t>(r.hi) - lo;
    // With the whole i64 range, d + 1 would wrap to 0, so a raw 64-bit word serves as the offset.
    if (d == ~std::uint64_t{0}) return static_cast<std::int64_t>(lo + rng.next_u64());
    // For -2..=3, d is 5 and the offset is one of 0 to 5; adding it to lo wraps past zero to the
    // right signed value.
    return static_cast<std::int64_t>(lo + rng.below(d + 1));
}

std::int64_t random_other_in(Range r, rng::StreamRng& rng, std::int64_t x) {
    const std::uint64_t lo = static_cast<std::uint64_t>(r.lo);
    const std::uint64_t h = static_cast<std::uint64_t>(r.hi) - lo;
    expect(r.lo < r.hi, "random_other_in needs a range of at least two values");
    // h is one less than the count of values, which leaves room to skip x. With 1..=5 and x = 3, k
    // is 0 to 3 and skip is 2: k = 0, 1 give 1, 2 and k = 2, 3 give 4, 5.
    const std::uint64_t k = rng.below(h);
    const std::uint64_t skip = static_cast<std::uint64_t>(x) - lo;
    return static_cast<std::int64_t>(k >= skip ? lo + k + 1 : lo + k);
}

Result<Integer> Integer::make(std::vector<Range> bounds) {
    if (bounds.size() > SIZE_LIMIT) return fail(too_many_genes(bounds.size()));
    if (bounds.empty()) {
        return fail(error::invalid_setting("bounds", "an integer genome needs at least 1 gene"));
    }
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const Range r = bounds[i];
        if (r.lo > r.hi) {
            return fail(error::invalid_setting(
                "bounds", text::fill("the range of gene {} is empty: {}", i, range_text(r))));
        }
        // A gene with lo = hi has one possible value and stays off the list, which comes out
        // ascending.
        if (r.lo < r.hi) free.push_back(i);
    }
    return Integer(std::move(bounds), std::move(free));
}

Result<Integer> Integer::uniform(std::size_t n, Range r) {
    // Refused for its length before n copies are made.
    if (n > SIZE_LIMIT) return fail(too_many_genes(n));
    return make(std::vector<Range>(n, r));
}

Integers Integer::random_genome(rng::StreamRng& rng) const {
    std::vector<std::int64_t> genes;
    genes.reserve(bounds_.size());
    for (const Range& r : bounds_) genes.push_back(random_in(r, rng));
    return Integers(std::move(genes));
}

Status Integer::validate(const Integers& g) const {
    if (g.len() != bounds_.size()) {
        return fail(error::invalid_genome(
            text::fill("expected {} genes, got {}", bounds_.size(), g.len())));
    }
    // The length test above keeps both lookups in bounds; the first gene outside its range decides
    // the message.
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
        const std::int64_t v = g.genes[i];
        const Range r = bounds_[i];
        if (v < r.lo || v > r.hi) {
            return fail(error::invalid_genome(
                text::fill("gene {} is {}, outside {}", i, v, range_text(r))));
        }
    }
    return {};
}

}  // namespace brenvald::genome::integer
