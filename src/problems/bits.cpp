/*
 * Scores bit strings to be maximised and reports the all-ones string as the best one for each
 * problem. Sizes are fixed at construction, and each evaluate compares the genome's length with
 * them through check_bits before it counts. The trap and the royal roads split the genome into
 * equal blocks and count each through count_ones, which works on 64-bit words and lets a block
 * cross word boundaries. Bad sizes throw a Bug, except in Trap::with_values, which returns a
 * failed Result.
 */
#include "problems/bits.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "genome/genome.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::problems::binary {

using error::invalid_setting;

namespace {

[[noreturn]] void stop(std::string message) { throw Bug(std::move(message)); }

void check_size(std::string_view name, std::uint64_t n) {
    if (n == 0 || n > SIZE_LIMIT) stop(text::fill("{} takes 1 to 2^24 bits, not {}", name, n));
}

// Whether bits [lo, hi) of x are all set.
bool all_ones(const Bits& x, std::size_t lo, std::size_t hi) {
    return count_ones(x, lo, hi) == hi - lo;
}

}  // namespace

Binary binary(std::size_t n) {
    auto b = Binary::make(n);
    expect(b.has_value(), "checked by the constructor");
    return *b;
}

void check_bits(std::string_view name, std::size_t n, const Bits& x) {
    if (x.len() != n) stop(text::fill("{} takes genomes of {} bits", name, n));
}

Bits ones(std::size_t n) {
    Bits x = Bits::zeros(n);
    for (std::size_t i = 0; i < n; ++i) x.set(i);
    return x;
}

// Masks cut the two end words, so the range may start and stop inside a word. For lo = 60 and hi =
// 70, low_mask keeps bits 60 to 63 of word 0 and high_mask, shifted by 63 - 5 = 58, keeps bits 0
// to 5 of word 1: 10 bits in all.
std::uint64_t count_ones(const Bits& x, std::size_t lo, std::size_t hi) {
    // An empty range must leave here, since with hi = 0 the hi - 1 below would wrap around.
    if (lo >= hi) return 0;
    const auto w = x.words();
    std::size_t first = lo / 64;
    const std::size_t last = (hi - 1) / 64;
    const std::uint64_t low_mask = ~std::uint64_t{0} << (lo % 64);
    const std::uint64_t high_mask = ~std::uint64_t{0} >> (63 - (hi - 1) % 64);
    // Both masks meet in one word here; adding two ends would count it twice.
    if (first == last) return static_cast<std::uint64_t>(std::popcount(w[first] & low_mask & high_mask));
    std::uint64_t c = static_cast<std::uint64_t>(std::popcount(w[first] & low_mask));
    for (++first; first < last; ++first) c += static_cast<std::uint64_t>(std::popcount(w[first]));
    return c + static_cast<std::uint64_t>(std::popcount(w[last] & high_mask));
}

template <bool Leading>
Ones<Leading>::Ones(std::uint64_t n) : n_(n) {
    check_size(name, n);
}

template <bool Leading>
double Ones<Leading>::evaluate(const Bits& x) const {
    check_bits(name, n_, x);
    std::uint64_t c = 0;
    if constexpr (Leading) {
        for (std::uint64_t w : x.words()) {
            // A full word carries the run on, and the first word with a clear bit ends it.
            if (w == ~std::uint64_t{0}) {
                c += 64;
                continue;
            }
            c += static_cast<std::uint64_t>(std::countr_one(w));
            break;
        }
        return static_cast<double>(std::min<std::uint64_t>(c, n_));
    } else {
        // Whole words are counted, so bits past n_ in the last word must be clear or they would
        // add to the score.
        for (std::uint64_t w : x.words()) c += static_cast<std::uint64_t>(std::popcount(w));
        return static_cast<double>(c);
    }
}

template <bool Leading>
BitOptimum Ones<Leading>::optimum() const {
    return {{ones(n_)}, static_cast<double>(n_), true};
}

// The member templates are defined in this source file, so both instantiations must be made here
// for other translation units to link.
template class Ones<false>;
template class Ones<true>;

// The checks build on each other: k is at least 2 before anything divides by it, and z in 1 to k -
// 1 keeps both of evaluate's divisors, z and k - z, above zero.
Result<Trap> Trap::with_values(std::uint64_t blocks, std::uint64_t k, double a, double b,
                               std::uint64_t z) {
    if (blocks == 0) return fail(invalid_setting("blocks", "a trap needs at least 1 block"));
    if (k < 2) return fail(invalid_setting("k", text::fill("a block has at least 2 bits, not {}", k)));
    // Dividing the limit avoids a product blocks * k that could wrap around and pass.
    if (blocks > SIZE_LIMIT / k) {
        return fail(invalid_setting(
            "k", text::fill("{} blocks of {} bits are more than 2^24 bits", blocks, k)));
    }
    if (z == 0 || z >= k) {
        return fail(invalid_setting(
            "z", text::fill("must be between 1 and k \u2212 1 = {}, got {}", k - 1, z)));
    }
    if (!(std::isfinite(a) && std::isfinite(b) && a >= 0.0 && a < b)) {
        return fail(invalid_setting(
            "a", text::fill("a and b must be finite with 0 \u2264 a < b, got a = {} and b = {}",
                            text::plain(a), text::plain(b))));
    }
    Trap t;
    t.blocks_ = blocks;
    t.k_ = k;
    t.z_ = z;
    t.a_ = a;
    t.b_ = b;
    return t;
}

// A block's score falls in a line from a at no ones to 0 at z ones, then climbs to b at k ones.
// With k = 4, z = 3, a = 3 and b = 4, the counts 0 to 4 score 3, 2, 1, 0 and 4.
double Trap::evaluate(const Bits& x) const {
    check_bits(name, bits(), x);
    const double z = static_cast<double>(z_);
    const double kz = static_cast<double>(k_ - z_);
    double sum = -0.0;
    for (std::size_t i = 0; i < blocks_; ++i) {
        const std::uint64_t u = count_ones(x, i * k_, i * k_ + k_);
        if (u <= z_) {
            sum += (static_cast<double>(z_ - u) * a_) / z;
        } else {
            sum += (static_cast<double>(u - z_) * b_) / kz;
        }
    }
    return sum;
}

BitOptimum Trap::optimum() const {
    Bits x = ones(bits());
    // Evaluated before x is moved away, and with the same rounding a genome reaching the optimum
    // gets, which blocks_ * b_ might not match.
    const double v = evaluate(x);
    return {{std::move(x)}, v, true};
}

RoyalRoad RoyalRoad::make(std::uint64_t blocks, std::uint64_t block_size) {
    if (blocks == 0) stop("a royal road needs at least 1 block");
    if (block_size == 0) stop("a royal road's blocks have at least 1 bit");
    // A product that would overflow becomes the largest 64-bit value, which check_size refuses; a
    // wrapped one could look small enough.
    const std::uint64_t product =
        blocks > ~std::uint64_t{0} / block_size ? ~std::uint64_t{0} : blocks * block_size;
    check_size("RoyalRoad", product);
    return RoyalRoad(blocks, block_size, false);
}

RoyalRoad RoyalRoad::hierarchical(std::uint64_t blocks, std::uint64_t block_size) {
    // Zero blocks stop here too, as 0 has no set bit. A power of 2 lets the doubled sizes in
    // evaluate divide the genome evenly.
    if (!std::has_single_bit(blocks)) {
        stop(text::fill("a hierarchical royal road needs a power of 2 blocks, not {}", blocks));
    }
    RoyalRoad r = make(blocks, block_size);
    r.hierarchical_ = true;
    return r;
}

// A complete block adds its own size. The hierarchical form repeats the count with blocks twice as
// long until one spans the genome: 4 blocks of 8 bits, all set, give 4 * 8 + 2 * 16 + 1 * 32 = 96,
// where the flat form gives 32.
double RoyalRoad::evaluate(const Bits& x) const {
    const std::size_t total = bits();
    check_bits(name(), total, x);
    std::uint64_t sum = 0;
    for (std::size_t s = block_size_;; s *= 2) {
        std::uint64_t complete = 0;
        for (std::size_t i = 0; i < total / s; ++i) complete += all_ones(x, i * s, i * s + s);
        sum += s * complete;
        if (!hierarchical_ || s >= total) break;
    }
    return static_cast<double>(sum);
}

BitOptimum RoyalRoad::optimum() const {
    Bits x = ones(bits());
    const double v = evaluate(x);
    return {{std::move(x)}, v, true};
}

}  // namespace brenvald::problems::binary
