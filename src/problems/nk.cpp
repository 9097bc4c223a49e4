/*
 * Builds NK landscapes, scores bit strings on them and finds an exact optimum where the work is
 * affordable. make() draws a neighbour list and a table of 2^(k+1) integer contributions per site,
 * and index() turns a site's bit and its neighbours' bits into a table position. enumerate() and
 * programme() rebuild that same bit order by their own means, so a change to the order must reach
 * all three. optimum() estimates the cost of both searches, runs the cheaper one allowed and
 * scores its string with evaluate().
 */
#include "problems/nk.hpp"

#include <bit>

#include "genome/genome.hpp"
#include "rng.hpp"
#include "text/fill.hpp"

namespace brenvald::problems::binary::nk {

using error::invalid_setting;

namespace {

using rng::u128;
constexpr u128 SEARCH_LIMIT = u128{1} << 30;

}  // namespace

Result<NkLandscape> NkLandscape::make(std::uint64_t n, std::uint64_t k, bool random,
                                      std::uint64_t seed) {
    if (n == 0 || n > SIZE_LIMIT) {
        return fail(invalid_setting("n", text::fill("must be between 1 and 2^24, got {}", n)));
    }
    if (k >= n) return fail(invalid_setting("k", text::fill("must be below n = {}, got {}", n, k)));
    // k first, then n against a shifted limit: no product can overflow.
    if (k >= 63 || n > (SIZE_LIMIT >> (k + 1))) {
        return fail(invalid_setting(
            "k", text::fill("the tables of N = {} sites with K = {} would have N 2^(K+1) values, "
                            "more than 2^24",
                            n, k)));
    }
    NkLandscape l;
    l.n_ = n;
    l.k_ = k;
    l.random_ = random;
    l.seed_ = seed;
    rng::StreamRng stream = rng::StreamRng::seed_from_u64(seed).derive(3);
    l.neighbours_.reserve(n * k);
    const std::size_t before = k / 2;
    for (std::size_t i = 0; i < n; ++i) {
        if (!random) {
            // Neighbours are stored from the farthest before i to the farthest after it, an order
            // programme() depends on. With n = 5, k = 3 and i = 0 they are 4, 1, 2; adding n first
            // keeps the unsigned subtraction from wrapping.
            for (std::size_t j = before; j >= 1; --j) l.neighbours_.push_back((n + i - j) % n);
            for (std::size_t j = 1; j <= k - before; ++j) l.neighbours_.push_back((i + j) % n);
        } else {
            for (std::size_t s : stream.sample_distinct(k, n - 1)) {
                // Samples come from n - 1 values, and those from i upwards move up by one to skip
                // the site itself: for i = 2, 1 stays 1 and 2 becomes 3.
                l.neighbours_.push_back(s >= i ? s + 1 : s);
            }
        }
    }
    const std::size_t entries = n << (k + 1);
    l.contributions_.reserve(entries);
    // Keeps 53 bits and forces the lowest to 1, so an entry is odd, never zero and exact as a
    // double; evaluate() scales it into (0, 1).
    for (std::size_t t = 0; t < entries; ++t) l.contributions_.push_back((stream.next_u64() >> 11) | 1);
    return l;
}

std::uint64_t NkLandscape::index(const Bits& x, std::size_t j) const {
    std::uint64_t idx = x.get(j) ? 1 : 0;
    // The site's own bit ends up highest, at position k, and the last neighbour at position 0.
    for (std::size_t m = 0; m < k_; ++m) idx = (idx << 1) | (x.get(neighbours_[j * k_ + m]) ? 1 : 0);
    return idx;
}

double NkLandscape::evaluate(const Bits& x) const {
    check_bits(name, n_, x);
    u128 sum = 0;
    // Integer addition keeps the sum exact whatever the order of sites; rounding enters only in
    // the conversion and division below.
    for (std::size_t j = 0; j < n_; ++j) sum += contributions_[(j << (k_ + 1)) + index(x, j)];
    return static_cast<double>(sum) * 0x1p-53 / static_cast<double>(n_);
}

std::optional<BitOptimum> NkLandscape::optimum() const {
    const bool dp_allowed = !random_ && k_ < 40;
    // Only formed where it fits: k < 40 keeps n 2^(2k+1) below 2^103.
    const u128 d = dp_allowed ? u128{n_} << (2 * k_ + 1) : 0;
    const bool dp_fits = dp_allowed && d <= SEARCH_LIMIT;
    enum class Method { none, programme, enumerate } method = Method::none;
    if (n_ > 63) {
        if (dp_fits) method = Method::programme;
    } else {
        // Counts the walk's table updates: 2^n strings with k + 1 readers per flipped bit on
        // average. For adjacent neighbours, n = 20 and k = 2 give d = 640 against e = 3145728, so
        // the programme runs; n = 4 and k = 3 give 512 against 64, so the walk does.
        const u128 e = u128{k_ + 1} << n_;
        if (dp_fits && d < e) {
            method = Method::programme;
        } else if (e > SEARCH_LIMIT) {
            if (dp_fits) method = Method::programme;
        } else {
            method = Method::enumerate;
        }
    }
    if (method == Method::none) return std::nullopt;
    Bits best = method == Method::programme ? programme() : enumerate();
    const double v = evaluate(best);
    return BitOptimum{{std::move(best)}, v, true};
}

// Gray-code walk over all 2^n strings (n <= 63), updating only the sites
// that read the flipped bit.
Bits NkLandscape::enumerate() const {
    const std::size_t width = std::size_t{1} << (k_ + 1);
    struct Reader {
        std::size_t site;
        std::size_t position;
    };
    std::vector<std::vector<Reader>> readers(n_);
    for (std::size_t l = 0; l < n_; ++l) {
        // Positions mirror index(): the site's own bit at k, neighbour i at k - 1 - i.
        readers[l].push_back({l, k_});
        for (std::size_t i = 0; i < k_; ++i) readers[neighbours_[l * k_ + i]].push_back({l, k_ - 1 - i});
    }
    std::vector<std::uint64_t> idx(n_, 0);
    std::uint64_t sum = 0;  // at most 63 entries below 2^53
    for (std::size_t j = 0; j < n_; ++j) sum += contributions_[j * width];
    std::uint64_t best_sum = sum, current = 0, best = 0;
    const std::uint64_t count = std::uint64_t{1} << n_;
    for (std::uint64_t t = 1; t < count; ++t) {
        // Flipping the bit at the count of trailing zeros of t (0, 1, 0, 2, ...) reaches each
        // string once, starting from all zeros.
        const auto b = static_cast<std::size_t>(std::countr_zero(t));
        for (const Reader& r : readers[b]) {
            const std::size_t row = r.site * width;
            // The old entry must leave the sum before idx changes, as idx is what locates it.
            sum -= contributions_[row + idx[r.site]];
            idx[r.site] ^= std::uint64_t{1} << r.position;
            sum += contributions_[row + idx[r.site]];
        }
        current ^= std::uint64_t{1} << b;
        if (sum > best_sum) {
            best_sum = sum;
            best = current;
        }
    }
    Bits x = Bits::zeros(n_);
    for (std::size_t i = 0; i < n_; ++i) {
        if ((best >> i) & 1) x.set(i);
    }
    return x;
}

// Dynamic programme over the ring for adjacent neighbourhoods: one forward
// pass per prefix of the first k sites, the wrapped sites scored at the end.
Bits NkLandscape::programme() const {
    const std::size_t k = k_, n = n_;
    const std::size_t e = (k + 1) / 2, f = k / 2;
    const std::size_t states = std::size_t{1} << k;
    const std::size_t width = std::size_t{1} << (k + 1);
    const std::uint64_t state_mask = states - 1;
    const std::uint64_t low_mask = (std::uint64_t{1} << e) - 1;
    std::vector<u128> sums(states), next(states);
    std::vector<std::uint8_t> valid(states), next_valid(states);
    std::vector<std::uint8_t> dropped;

    auto pass = [&](std::uint64_t prefix, bool record) {
        std::fill(valid.begin(), valid.end(), 0);
        valid[prefix] = 1;
        sums[prefix] = 0;
        for (std::size_t j = k; j < n; ++j) {
            const std::size_t l = j - e;
            std::fill(next_valid.begin(), next_valid.end(), 0);
            for (std::uint64_t t = 0; t < states; ++t) {
                if (!valid[t]) continue;
                for (std::uint64_t x = 0; x < 2; ++x) {
                    const std::uint64_t w = 2 * t + x;
                    // w holds sites j - k to j with j in bit 0, so site l is bit e. This moves
                    // that bit to the top and closes the gap to match index(): for k = 2, w = 011
                    // becomes 101.
                    const std::uint64_t index =
                        (((w >> e) & 1) << k) | ((w >> (e + 1)) << e) | (w & low_mask);
                    const std::uint64_t s = w & state_mask;
                    const u128 candidate = sums[t] + contributions_[l * width + index];
                    if (!next_valid[s] || candidate > next[s]) {
                        next_valid[s] = 1;
                        next[s] = candidate;
                        if (record) dropped[((j - k) << k) + s] = static_cast<std::uint8_t>((w >> k) & 1);
                    }
                }
            }
            std::swap(sums, next);
            std::swap(valid, next_valid);
        }
    };
    // Bit of site m under prefix p and final state s.
    auto bit = [&](std::uint64_t p, std::uint64_t s, std::size_t m) -> std::uint64_t {
        // The prefix holds site 0 in its highest bit and the state holds site n - 1 in its lowest.
        // When n < 2k they overlap, and the prefix answers for the shared sites.
        return m < k ? (p >> (k - 1 - m)) & 1 : (s >> (n - 1 - m)) & 1;
    };
    auto wrapped = [&](std::uint64_t p, std::uint64_t s) {
        u128 add = 0;
        auto site = [&](std::size_t m) {
            std::uint64_t idx = bit(p, s, m);
            for (std::size_t i = 0; i < k; ++i) idx = (idx << 1) | bit(p, s, neighbours_[m * k + i]);
            add += contributions_[m * width + idx];
        };
        // A pass scores sites f to n - e - 1; these two loops add the rest, whose neighbourhoods
        // cross the end of the ring.
        for (std::size_t m = 0; m < f; ++m) site(m);
        for (std::size_t m = n - e; m < n; ++m) site(m);
        return add;
    };

    bool found = false;
    u128 best_total = 0;
    std::uint64_t best_prefix = 0, best_final = 0;
    for (std::uint64_t p = 0; p < states; ++p) {
        pass(p, false);
        for (std::uint64_t s = 0; s < states; ++s) {
            if (!valid[s]) continue;
            const u128 total = sums[s] + wrapped(p, s);
            if (!found || total > best_total) {
                found = true;
                best_total = total;
                best_prefix = p;
                best_final = s;
            }
        }
    }
    dropped.assign((n - k) << k, 0);
    // Repeats the winning pass to record its choices, so only one prefix needs back-pointers. Ties
    // resolve as before, so the path to best_final is the same.
    pass(best_prefix, true);
    Bits x = Bits::zeros(n);
    for (std::size_t m = 0; m < std::min(n, k); ++m) {
        if ((best_prefix >> (k - 1 - m)) & 1) x.set(m);
    }
    std::uint64_t state = best_final;
    for (std::size_t j = n; j-- > k;) {
        const std::uint64_t d = dropped[((j - k) << k) + state];
        // With k = 0 the state is empty, and the recorded bit is the value of site j itself.
        if (k == 0) {
            if (d) x.set(j);
            continue;
        }
        if (state & 1) x.set(j);
        // Restores the earlier state by putting the dropped bit back on top: for k = 2, state 01
        // with d = 1 becomes 10.
        state = (state >> 1) | (d << (k - 1));
    }
    return x;
}

}  // namespace brenvald::problems::binary::nk
