/*
 * Draws, builds and checks real-valued genomes whose genes each have their own closed range.
 * Real::make accepts only ordered ranges of finite width, which the scaling in random_in and
 * latin_hypercube depends on. Both of these scale a fraction to the range and then limit the
 * result, since rounding can push it past an end. Comparisons are often written negated so that a
 * NaN falls on the refusing side.
 */
#include "genome/real.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <utility>

#include "doubles.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::genome::real {

std::string Reals::debug() const {
    return "Reals { genes: " + list_text(std::span<const double>(genes)) + " }";
}

std::size_t Reals::hash() const {
    // Genes are fed by their bits, so -0 and +0 give different words; equality of genomes has to
    // tell them apart as well.
    return WordHash::of(genes.size(), std::span<const double>(genes));
}

bool operator==(const Reals& a, const Reals& b) {
    return same_bits(a.genes, b.genes);
}

double random_in(Range r, rng::StreamRng& rng) {
    double u = rng.u53();
    double v = (r.hi - r.lo) * u + r.lo;
    // The smaller of v and hi: rounding may carry v above hi. A NaN on one
    // side gives the other (an infinite range makes v NaN).
    if (r.hi != r.hi) return v;
    return v > r.hi || v != v ? r.hi : v;
}

double random_other_in(Range r, rng::StreamRng& rng, double x) {
    // Redraws until the value differs from x, with a cap so that a range holding very few doubles
    // cannot loop for long. If x is NaN, the first draw is accepted.
    for (int i = 0; i < 64; ++i) {
        double v = random_in(r, rng);
        if (!(v == x)) return v;
    }
    // Falls back to an end of the range that is not x, which exists whenever lo < hi. With lo = hi
    // = x, x itself is returned.
    return x == r.lo ? r.hi : r.lo;
}

namespace {

Error bad_range(std::size_t gene, const char* what, Range r) {
    return error::invalid_setting(
        "bounds", text::fill("the range of gene {} {}: {}", gene, what, text::range(r.lo, r.hi)));
}

}  // namespace

Real::Real(std::vector<Range> bounds, std::vector<std::size_t> free)
    : bounds_(std::move(bounds)), free_genes_(std::move(free)) {
    // Bitwise: a bound of -0 clamps to other bits than one of +0.
    auto bits = [](Range r) {
        return std::pair(std::bit_cast<std::uint64_t>(r.lo), std::bit_cast<std::uint64_t>(r.hi));
    };
    // True when every range has the same bits as the first. The empty test is needed because
    // all_of is true for an empty list.
    common_ = !bounds_.empty() && std::all_of(bounds_.begin(), bounds_.end(), [&](Range r) {
        return bits(r) == bits(bounds_.front());
    });
}

Result<Real> Real::make(std::vector<Range> bounds) {
    if (bounds.size() > SIZE_LIMIT) return fail(too_many_genes(bounds.size()));
    if (bounds.empty()) {
        return fail(error::invalid_setting("bounds", "a real-valued genome needs at least 1 gene"));
    }
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const Range r = bounds[i];
        // Negated so that a NaN at either end is refused too, which lo > hi would let through.
        if (!(r.lo <= r.hi)) return fail(bad_range(i, "is empty", r));
        // Tests the width and not just the ends: -1e308 and 1e308 are finite, but their difference
        // overflows to infinity.
        if (!std::isfinite(r.hi - r.lo)) return fail(bad_range(i, "is not finite", r));
        if (r.hi > r.lo) free.push_back(i);
    }
    return Real(std::move(bounds), std::move(free));
}

Result<Real> Real::uniform(std::size_t n, Range r) {
    // Refused for its length before n copies are made.
    if (n > SIZE_LIMIT) return fail(too_many_genes(n));
    return make(std::vector<Range>(n, r));
}

Reals Real::random_genome(rng::StreamRng& rng) const {
    Reals g = blank_genome();
    fill_random(g, rng);
    return g;
}

Reals Real::blank_genome() const { return Reals(std::vector<double>(bounds_.size())); }

void Real::fill_random(Reals& g, rng::StreamRng& rng) const {
    // Draws for every gene, those with lo = hi included, so the number of draws depends on the
    // gene count alone. g must already have a gene for each range, as blank_genome provides.
    for (std::size_t i = 0; i < bounds_.size(); ++i) g.genes[i] = random_in(bounds_[i], rng);
}

Status Real::validate(const Reals& g) const { return validate_genes(g.genes); }

Status Real::validate_genes(std::span<const double> genes) const {
    if (genes.size() != bounds_.size()) {
        return fail(error::invalid_genome(
            text::fill("expected {} genes, got {}", bounds_.size(), genes.size())));
    }
    for (std::size_t i = 0; i < bounds_.size(); ++i) {
        const double x = genes[i];
        const Range r = bounds_[i];
        // A NaN gene fails both comparisons and is refused.
        if (!(r.lo <= x && x <= r.hi)) {
            return fail(error::invalid_genome(text::fill("gene {} is {}, outside {}", i,
                                                         text::plain(x), text::range(r.lo, r.hi))));
        }
    }
    return {};
}

// Cuts each range into n equal slices and uses p to give every genome a different slice of each
// gene, so the n genomes together cover all slices. Genomes are filled one gene at a time across
// the whole set.
Result<std::vector<Reals>> Real::latin_hypercube(std::size_t n, rng::StreamRng& rng,
                                                 const std::atomic<bool>* cancel) const {
    if (n == 0) {
        return fail(error::invalid_setting("n", "a Latin hypercube needs at least 1 genome"));
    }
    if (n > SIZE_LIMIT) return fail(size_over_limit("n", n));
    std::vector<Reals> out(n);
    for (auto& g : out) g.genes.reserve(bounds_.size());
    std::vector<std::size_t> p(n);
    const double count = static_cast<double>(n);
    for (const Range& r : bounds_) {
        // Cancelling yields success with an empty list, which a finished run cannot return because
        // n is at least 1. It is looked at once per gene, so a gene already begun is completed.
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return std::vector<Reals>{};
        // A fixed gene takes no draws here, unlike in fill_random.
        if (r.lo == r.hi) {
            for (auto& g : out) g.genes.push_back(r.lo);
            continue;
        }
        // A fresh identity for every gene, shuffled from the last position down.
        std::iota(p.begin(), p.end(), std::size_t{0});
        rng.shuffle(std::span(p));
        for (std::size_t k = 0; k < n; ++k) {
            double u = rng.u53();
            // With n = 4, range 0 to 8, p[k] = 2 and u = 0.5, v is (2.5 / 4) * 8 = 5, inside the
            // third slice, 4 to 6.
            double v = ((u + static_cast<double>(p[k])) / count) * (r.hi - r.lo) + r.lo;
            if (v < r.lo) v = r.lo;
            if (v > r.hi) v = r.hi;
            out[k].genes.push_back(v);
        }
    }
    return out;
}

}  // namespace brenvald::genome::real
