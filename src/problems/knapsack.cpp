/*
 * Checks, scores and solves 0/1 knapsacks, and builds seeded instances that pass through the same
 * checks. generate() validates its settings, draws weights and profits from one random stream,
 * sets the capacity as a fraction of the total weight and hands the lists to make(), which refuses
 * totals above 2^53. Under that limit totals() can add in 64 bits, and evaluate() and constraint()
 * can convert to double without rounding. optimum() solves exactly by dynamic programming while
 * its decision table is small enough, then walks that table backwards to recover the packing.
 */
#include "problems/knapsack.hpp"

#include <algorithm>
#include <bit>

#include "genome/genome.hpp"
#include "rng.hpp"
#include "text/fill.hpp"

namespace brenvald::problems::binary::knapsack {

using error::invalid_setting;

namespace {

using rng::u128;
// A double holds integers exactly up to 2^53, so totals within this limit convert and subtract
// without rounding.
constexpr u128 TOTAL_LIMIT = u128{1} << 53;
// Compared with one bit per item and capacity, so the decision table takes at most 2^28 bits, or
// 32 MiB.
constexpr u128 TABLE_LIMIT = u128{1} << 28;
constexpr std::uint64_t U32 = std::uint64_t{1} << 32;
// Lists grow as they are filled past this many entries (1 MiB).
constexpr std::size_t RESERVE_LIMIT = std::size_t{1} << 17;

Error too_large(std::string_view setting, u128 total) {
    return invalid_setting(setting, text::fill("must add up to at most 2^53, got {}", decimal(total)));
}

// Adds in 128 bits because 2^24 items of nearly 2^64 each reach about 2^88; a 64-bit total would
// wrap and could pass the limit check.
u128 sum(std::span<const std::uint64_t> xs) {
    u128 s = 0;
    for (std::uint64_t x : xs) s += x;
    return s;
}

// A step function on 0..C: value `value` from `start` up to the next start.
struct Step {
    // A list of steps begins at 0, and both starts and values strictly increase, because a step is
    // added only where the value changes.
    std::uint64_t start;
    std::uint64_t value;
};

}  // namespace

std::string decimal(u128 x) {
    if (x == 0) return "0";
    std::string s;
    while (x != 0) {
        s.push_back(static_cast<char>('0' + static_cast<int>(x % 10)));
        x /= 10;
    }
    std::reverse(s.begin(), s.end());
    return s;
}

std::uint64_t isqrt(u128 q) {
    u128 r = 0;
    for (int shift = 63; shift >= 0; --shift) {
        // Tries the bits of the root from the highest down and keeps those whose square still
        // fits: for q = 10 it rejects 8 and 4, keeps 2, then keeps 1, giving 3. c stays below
        // 2^64, so c * c cannot overflow.
        const u128 c = r | (u128{1} << shift);
        if (c * c <= q) r = c;
    }
    return static_cast<std::uint64_t>(r);
}

Result<Knapsack> Knapsack::make(std::vector<std::uint64_t> weights,
                                std::vector<std::uint64_t> profits, std::uint64_t capacity) {
    const std::size_t n = weights.size();
    if (n == 0 || n > SIZE_LIMIT) {
        return fail(invalid_setting("weights", text::fill("must have 1 to 2^24 items, got {}", n)));
    }
    if (profits.size() != n) {
        return fail(invalid_setting(
            "profits", text::fill("must have a profit per item, {}, got {}", n, profits.size())));
    }
    if (const u128 w = sum(weights); w > TOTAL_LIMIT) return fail(too_large("weights", w));
    if (const u128 p = sum(profits); p > TOTAL_LIMIT) return fail(too_large("profits", p));
    if (capacity > TOTAL_LIMIT) return fail(too_large("capacity", capacity));
    Knapsack k;
    k.weights_ = std::move(weights);
    k.profits_ = std::move(profits);
    k.capacity_ = capacity;
    return k;
}

std::pair<std::uint64_t, std::uint64_t> Knapsack::totals(const Bits& x) const {
    check_bits(name, bits(), x);
    std::uint64_t w = 0, p = 0;
    const auto words = x.words();
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Clearing the lowest set bit on each turn visits the packed items only, so a sparse
        // packing costs little more than the scan of its words.
        for (std::uint64_t word = words[i]; word != 0; word &= word - 1) {
            const std::size_t item = i * 64 + static_cast<std::size_t>(std::countr_zero(word));
            w += weights_[item];
            p += profits_[item];
        }
    }
    return {w, p};
}

std::pair<double, double> Knapsack::evaluate(const Bits& x) const {
    const auto [w, p] = totals(x);
    const double weight = static_cast<double>(w), capacity = static_cast<double>(capacity_);
    return {static_cast<double>(p), weight > capacity ? weight - capacity : 0.0};
}

double Knapsack::constraint(const Bits& x) const {
    return static_cast<double>(totals(x).first) - static_cast<double>(capacity_);
}

// The dynamic programme over the capacity, run on the step function best_i
// rather than a table of C + 1 counters: the same packing, but the memory
// follows the breakpoints (at most 2^(i+1)) instead of a capacity of up to 2^28.
std::optional<BitOptimum> Knapsack::optimum() const {
    const std::size_t n = bits();
    // Capacity beyond the total weight changes nothing, so capping it there shrinks the table and
    // lets more instances through the limit.
    const std::uint64_t c = static_cast<std::uint64_t>(
        std::min<u128>(sum(weights_), capacity_));
    if (u128{n} * (u128{c} + 1) > TABLE_LIMIT) return std::nullopt;
    const std::size_t row = static_cast<std::size_t>(c) + 1;
    // Bit i * row + j says that item i is packed when capacity j is left for items 0 to i. Items
    // heavier than c are skipped below and keep their zero bits.
    std::vector<std::uint64_t> take((n * row + 63) / 64, 0);
    auto mark = [&](std::size_t i, std::uint64_t from, std::uint64_t to) {  // [from, to)
        for (std::uint64_t j = from; j < to; ++j) {
            const std::size_t at = i * row + static_cast<std::size_t>(j);
            take[at / 64] |= std::uint64_t{1} << (at % 64);
        }
    };
    std::vector<Step> best{{0, 0}}, next;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t w = weights_[i], p = profits_[i];
        if (w > c) continue;
        // best(j) against best(j - w) + p, segment by segment over the merged starts.
        next.clear();
        std::size_t a = 0, b = 0;  // a: segment of best at j; b: segment of best at j - w
        std::uint64_t j = 0;
        // Each turn handles a stretch [j, end) on which both best(j) and best(j - w) are constant,
        // so one comparison settles it. As j only grows, a and b only move forward. With weights 2
        // and 3, profits 3 and 4 and c = 4, the second item turns the steps (0,0), (2,3) into
        // (0,0), (2,3), (3,4) and marks capacities 3 and 4.
        while (j <= c) {
            while (a + 1 < best.size() && best[a + 1].start <= j) ++a;
            std::uint64_t end = a + 1 < best.size() ? best[a + 1].start : c + 1;
            std::uint64_t value = best[a].value;
            if (j < w) {
                // Below w the item does not fit; stopping at w also keeps j - w from wrapping in
                // the other branch.
                end = std::min(end, w);
            } else {
                while (b + 1 < best.size() && best[b + 1].start <= j - w) ++b;
                if (b + 1 < best.size()) end = std::min(end, best[b + 1].start + w);
                const std::uint64_t candidate = best[b].value + p;
                // On a tie the item is left out, and its bit stays clear to match.
                if (value < candidate) {
                    value = candidate;
                    mark(i, j, end);
                }
            }
            if (next.empty() || next.back().value != value) next.push_back({j, value});
            j = end;
        }
        std::swap(best, next);
    }
    Bits x = Bits::zeros(n);
    std::uint64_t j = c;
    // Items are undone in reverse order, each read at the capacity left by the later ones. Item i
    // is marked only at capacities of at least its weight, so the subtraction cannot wrap.
    for (std::size_t i = n; i-- > 0;) {
        const std::size_t at = i * row + static_cast<std::size_t>(j);
        if ((take[at / 64] >> (at % 64)) & 1) {
            x.set(i);
            j -= weights_[i];
        }
    }
    const double v = static_cast<double>(totals(x).second);
    return BitOptimum{{std::move(x)}, v, true};
}

Result<Knapsack> KnapsackGenerator::generate() const {
    const std::uint64_t n = items, r = range, h = instance, hs = instances;
    if (n == 0 || n > SIZE_LIMIT) {
        return fail(invalid_setting("items", text::fill("must be between 1 and 2^24, got {}", n)));
    }
    if (r == 0 || r > U32) {
        return fail(invalid_setting("range", text::fill("must be between 1 and 2^32, got {}", r)));
    }
    if (hs == 0 || hs > U32) {
        return fail(
            invalid_setting("instances", text::fill("must be between 1 and 2^32, got {}", hs)));
    }
    if (h == 0 || h > hs) {
        return fail(invalid_setting(
            "instance", text::fill("must be between 1 and the instances, {}, got {}", hs, h)));
    }
    const KnapsackClass& k = klass;
    // Bounds the class parameters before any draw: divisors must not be zero, and the caps keep
    // the products formed later within their integer types.
    switch (k.index) {
        case SPANNER:
            if (k.v == 0 || k.v > SIZE_LIMIT || k.m == 0 || k.m > U32) {
                return fail(invalid_setting(
                    "class", "a spanner set has 1 to 2^24 items and multipliers 1 to 2^32"));
            }
            break;
        case MULTIPLE_STRONGLY_CORRELATED:
            if (k.d == 0 || k.k1 > U32 || k.k2 > U32) {
                return fail(invalid_setting(
                    "class", "mstr(k1, k2, d) needs d of at least 1, and k1 and k2 at most 2^32"));
            }
            break;
        case PROFIT_CEILING:
            if (k.d == 0 || k.d > U32) {
                return fail(invalid_setting("class", "pceil(d) needs d from 1 to 2^32"));
            }
            break;
        case CIRCLE:
            if (k.numerator == 0 || k.numerator > 65536 || k.denominator == 0 ||
                k.denominator > 65536) {
                return fail(invalid_setting(
                    "class", "circle(d) needs d's numerator and denominator from 1 to 2^16"));
            }
            break;
        default:
            expect(k.index <= CIRCLE, "a knapsack class number below 11");
            break;
    }
    // The seed fixes the instance only through the order of draws from this stream. Adding,
    // removing or swapping a draw changes the values that follow it.
    rng::StreamRng stream = rng::StreamRng::seed_from_u64(seed).derive(4);
    const std::uint64_t t = r / 10, a = r / 500;
    auto draw = [&](std::uint64_t bound) { return stream.below(bound); };
    auto weakly = [&](std::uint64_t w) {
        // Draws from w - t to w + t, with the lower end held at 1 so that no profit is zero. With
        // t = 10, w = 50 gives 40 to 60 and w = 5 gives 1 to 15.
        const std::uint64_t lo = w > t ? w - t : 1;
        return lo + draw(w + t - lo + 1);
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spanner;
    if (k.index == SPANNER) {
        spanner.reserve(std::min<std::uint64_t>(k.v, RESERVE_LIMIT));
        for (std::uint64_t j = 0; j < k.v; ++j) {
            const std::uint64_t x = draw(r) + 1;
            std::uint64_t y = 0;
            switch (k.distribution) {
                case Distribution::uncorrelated:
                    y = draw(r) + 1;
                    break;
                case Distribution::weakly_correlated:
                    y = weakly(x);
                    break;
                case Distribution::strongly_correlated:
                    y = x + t;
                    break;
            }
            // Both divisions round up, so an entry is at least 1: x = 7 with k.m = 5 gives (14 +
            // 4) / 5 = 3.
            spanner.emplace_back((2 * x + k.m - 1) / k.m, (2 * y + k.m - 1) / k.m);
        }
    }
    std::vector<std::uint64_t> weights, profits;
    weights.reserve(std::min<std::uint64_t>(n, RESERVE_LIMIT));
    profits.reserve(std::min<std::uint64_t>(n, RESERVE_LIMIT));
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t w = 0, p = 0;
        switch (k.index) {
            case 0:
                w = draw(r) + 1;
                p = draw(r) + 1;
                break;
            case 1:
                w = draw(r) + 1;
                p = weakly(w);
                break;
            case 2:
                w = draw(r) + 1;
                p = w + t;
                break;
            case 3:
                p = draw(r) + 1;
                w = p + t;
                break;
            case 4:
                w = draw(r) + 1;
                // The profit lies within a of w + t: r = 1000 gives t = 100 and a = 2, hence w +
                // 98 to w + 102. Since a never exceeds t, the subtraction cannot wrap.
                p = w + t - a + draw(2 * a + 1);
                break;
            case 5:
                w = draw(r) + 1;
                p = w;
                break;
            case 6:
                w = 100000 + draw(101);
                p = draw(1000) + 1;
                break;
            case SPANNER: {
                const auto s = static_cast<std::size_t>(draw(k.v));
                const std::uint64_t m = draw(k.m) + 1;
                w = m * spanner[s].first;
                p = m * spanner[s].second;
                break;
            }
            case MULTIPLE_STRONGLY_CORRELATED:
                w = draw(r) + 1;
                p = w % k.d == 0 ? w + k.k1 : w + k.k2;
                break;
            case PROFIT_CEILING:
                w = draw(r) + 1;
                // Rounds w up to a multiple of d: w = 7 and d = 3 give 9.
                p = k.d * ((w + k.d - 1) / k.d);
                break;
            default: {
                w = draw(r) + 1;
                const u128 num = u128{k.numerator} * k.numerator;
                const u128 den = u128{k.denominator} * k.denominator;
                // Multiplying before the division and the root leaves the rounding to whole-number
                // steps. The product stays below 2^98. With r = 100, w = 100 and a ratio of 2/3,
                // it is 300 * 100 * 4 / 9 = 13333, whose root is 115.
                p = isqrt((u128{4 * r - w} * w * num) / den);
                break;
            }
        }
        weights.push_back(w);
        profits.push_back(p);
    }
    const u128 total = sum(weights);
    // Instance h of hs gets h / (hs + 1) of the total weight, rounded down, so the capacity stays
    // below the total: a total of 1000 with h = 50 and hs = 100 gives 495. The product needs 128
    // bits.
    const u128 cap = u128{h} * total / (u128{hs} + 1);
    const std::uint64_t capacity =
        cap > ~std::uint64_t{0} ? ~std::uint64_t{0} : static_cast<std::uint64_t>(cap);
    return Knapsack::make(std::move(weights), std::move(profits), capacity);
}

}  // namespace brenvald::problems::binary::knapsack
