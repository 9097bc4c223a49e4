/*
 * Evaluates the ZDT test problems and samples their best trade-off curves. In the real-valued
 * kinds the first gene sets f1 and the remaining genes feed a factor g; the ratio f1 / g then
 * shapes f2, and the front functions reuse those shapes with g held at 1. The kind is a template
 * parameter, so most formula choices are settled at compile time. The bit-string problem follows
 * the same plan on counts of one bits, where the smallest g equals the number of substrings.
 * Evaluation changes no member, so calls need no particular order.
 */
#include "multi/problems/zdt.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "genome/genome.hpp"
#include "math.hpp"
#include "multi/problems/citations.hpp"
#include "multi/problems/constants.hpp"
#include "multi/problems/fronts.hpp"
#include "problems/lanes.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::problems::zdt {

namespace {

// The smallest f1 on the ZDT6 front. LOW + WIDTH is 1, so a parameter in [0, 1] maps onto the
// whole f1 range, and TOP is 1 - LOW * LOW, the f2 at its left end. The three must change
// together.
constexpr double ZDT6_LOW = 0.2807753188153697;
constexpr double ZDT6_WIDTH = 0.7192246811846303;
constexpr double ZDT6_TOP = 0.9211652203441275;

// ZDT3's five intervals of f1.
constexpr std::array<std::array<double, 2>, 5> ZDT3_INTERVALS = {{{0.0, 0.0830015349},
                                                                 {0.182228728, 0.2577623634},
                                                                 {0.4093136748, 0.4538821041},
                                                                 {0.6183967944, 0.6525117038},
                                                                 {0.8233317983, 0.8518328654}}};
// Must equal the upper end of the last interval, since the front sampler falls back to it and the
// ideal and nadir points are built from it.
constexpr double ZDT3_END = 0.8518328654;

// The ZDT3 shape at g = 1, where f1 / g is f1 itself. It holds for the front only when f1 lies in
// one of the intervals above; between them the curve is dominated.
double zdt3_f2(double f1) { return (1.0 - std::sqrt(f1)) - math::sin(f1 * TEN_PI) * f1; }

// Sum of x[1..] from -0.0.
double tail_sum(std::span<const double> x) {
    // -0.0 is the exact identity of floating-point addition: starting from +0.0 would turn a sum
    // of negative zeros into +0.0.
    double s = -0.0;
    for (std::size_t i = 1; i < x.size(); ++i) s += x[i];
    return s;
}

}  // namespace

template <Kind K>
Zdt<K>::Zdt(std::size_t variables) : UnitBox{variables} {
    // The mean over the genes after the first divides by n - 1, so one variable would leave
    // nothing to average. Calling name() here is fine because it depends on K alone.
    if (variables < 2) throw Bug(text::fill("{} needs at least 2 variables", name()));
}

template <Kind K>
std::string_view Zdt<K>::name() const {
    switch (K) {
        case Kind::Zdt1:
            return "ZDT1";
        case Kind::Zdt2:
            return "ZDT2";
        case Kind::Zdt3:
            return "ZDT3";
        case Kind::Zdt4:
            return "ZDT4";
        case Kind::Zdt6:
            return "ZDT6";
    }
    return "";
}

template <Kind K>
Citation Zdt<K>::cite() const {
    return works::ZDT;
}

template <Kind K>
Range Zdt<K>::gene_bounds(std::size_t i) const {
    // ZDT4 alone widens the genes after the first; gene 0 stays in [0, 1] because it is f1 and
    // goes under a square root.
    if (K == Kind::Zdt4 && i > 0) return Range{-5.0, 5.0};
    return Range{0.0, 1.0};
}

template <Kind K>
Real Zdt<K>::representation() const {
    if constexpr (K == Kind::Zdt4) {
        std::vector<Range> ranges;
        // The cap limits only the memory reserved up front; the loop still adds a range for each
        // of the n genes.
        ranges.reserve(std::min<std::size_t>(n, SIZE_LIMIT + 1));
        for (std::size_t i = 0; i < n; ++i) ranges.push_back(gene_bounds(i));
        return boxes(std::move(ranges));
    } else {
        return unit_box(n);
    }
}

template <Kind K>
Values Zdt<K>::evaluate(std::span<const double> x) const {
    expect(!x.empty(), "index out of range: a ZDT genome has a first gene");
    // The number of genes after the first, taken from the genome and not from the constructor's
    // size.
    const double l1 = static_cast<double>(x.size() - 1);
    const double x1 = x[0];
    Values v;
    double f1 = x1;
    double g = 0.0;
    if constexpr (K == Kind::Zdt4) {
        // The cosines go in blocks through the two-lane entry points (same
        // bits); the sum keeps its order.
        constexpr std::size_t BLOCK = 64;
        std::array<double, BLOCK> args{};
        std::array<double, BLOCK> cosines{};
        double r = -0.0;
        for (std::size_t at = 1; at < x.size(); at += BLOCK) {
            // The last block may be short: 130 genes give blocks of 64, 64 and 1 starting at genes
            // 1, 65 and 129. Only the first k cosines are read back, so leftovers of an earlier
            // block don't matter.
            const std::size_t k = std::min(BLOCK, x.size() - at);
            for (std::size_t j = 0; j < k; ++j) args[j] = FOUR_PI * x[at + j];
            brenvald::problems::lanes::cos_each(std::span(args.data(), k), cosines);
            for (std::size_t j = 0; j < k; ++j) {
                r += cosines[j] * -10.0 + x[at + j] * x[at + j];
            }
        }
        // With the tail at zero each cosine is 1 and adds -10, which cancels the l1 * 10 term:
        // three genes give 21 - 20 = 1, the smallest g.
        g = (l1 * 10.0 + 1.0) + r;
    } else if constexpr (K == Kind::Zdt6) {
        const double s = math::sin(SIX_PI * x1);
        const double q = s * s;
        // The product is the sixth power of the sine. f1 is therefore not monotonic in x1, and
        // different first genes can share one f1.
        f1 = 1.0 - ((q * q) * q) * math::exp(x1 * -4.0);
        // The fourth root makes g steep near the front: a tail mean of 0.0625 gives 0.5 * 9 + 1 =
        // 5.5, where a linear term would give 1.5625.
        g = math::powf(tail_sum(x) / l1, 0.25) * 9.0 + 1.0;
    } else {
        g = (tail_sum(x) / l1) * 9.0 + 1.0;
    }
    const double h = f1 / g;
    double f2 = 0.0;
    if constexpr (K == Kind::Zdt1 || K == Kind::Zdt4) {
        f2 = (1.0 - std::sqrt(h)) * g;
    } else if constexpr (K == Kind::Zdt2 || K == Kind::Zdt6) {
        f2 = (1.0 - h * h) * g;
    } else {
        // The sine takes x1 and not h, so the position of the waves along f1 doesn't move with g.
        f2 = ((1.0 - std::sqrt(h)) - math::sin(TEN_PI * x1) * h) * g;
    }
    v.f[0] = f1;
    v.f[1] = f2;
    return v;
}

template <Kind K>
std::optional<Front> Zdt<K>::optimal_front(std::size_t count) const {
    Front front{2, {}};
    front.values.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        // A single point sits at t = 0; without the test it would be 0 / 0, a NaN. A count of zero
        // skips the loop and returns an empty front.
        const double t =
            count >= 2 ? static_cast<double>(i) / static_cast<double>(count - 1) : 0.0;
        double f1 = t;
        double f2 = 0.0;
        if constexpr (K == Kind::Zdt1 || K == Kind::Zdt4) {
            f2 = 1.0 - std::sqrt(t);
        } else if constexpr (K == Kind::Zdt2) {
            f2 = 1.0 - t * t;
        } else if constexpr (K == Kind::Zdt6) {
            f1 = t * ZDT6_WIDTH + ZDT6_LOW;
            f2 = 1.0 - f1 * f1;
        } else {
            double width = -0.0;
            for (const auto& iv : ZDT3_INTERVALS) width += iv[1] - iv[0];
            // Treats the five intervals as one joined length and walks along it. The widths add up
            // to about 0.26572, so t = 0.5 gives h = 0.13286; the first interval takes 0.08300,
            // and the remaining 0.04986 falls in the second, giving f1 = 0.23209.
            double h = t * width;
            // Kept when rounding in the subtractions leaves h just above the last width at t = 1.
            f1 = ZDT3_END;
            for (const auto& iv : ZDT3_INTERVALS) {
                const double w = iv[1] - iv[0];
                if (h <= w) {
                    f1 = h + iv[0];
                    break;
                }
                h -= w;
            }
            f2 = zdt3_f2(f1);
        }
        front.values.push_back(f1);
        front.values.push_back(f2);
    }
    return front;
}

template <Kind K>
std::optional<Point> Zdt<K>::ideal_point() const {
    // f2 is lowest at the right end of the last interval, where it is negative, about -0.773.
    if constexpr (K == Kind::Zdt3) return Point{0.0, zdt3_f2(ZDT3_END)};
    if constexpr (K == Kind::Zdt6) return Point{ZDT6_LOW, 0.0};
    return Point{0.0, 0.0};
}

template <Kind K>
std::optional<Point> Zdt<K>::nadir_point() const {
    if constexpr (K == Kind::Zdt3) return Point{ZDT3_END, 1.0};
    if constexpr (K == Kind::Zdt6) return Point{1.0, ZDT6_TOP};
    return Point{1.0, 1.0};
}

// The member definitions live in this source file, so other files link against these
// instantiations; a new kind needs its own line here.
template class Zdt<Kind::Zdt1>;
template class Zdt<Kind::Zdt2>;
template class Zdt<Kind::Zdt3>;
template class Zdt<Kind::Zdt4>;
template class Zdt<Kind::Zdt6>;

Zdt5::Zdt5(std::uint64_t first_bits, std::uint64_t substrings) : b_(first_bits), s_(substrings) {
    if (first_bits == 0 || substrings == 0) {
        throw Bug("ZDT5 needs at least 1 bit in x\u2081 and 1 substring");
    }
    // Each size is tested alone first, so the sum in the last test can't wrap around in 64 bits.
    if (substrings > SIZE_LIMIT || first_bits > SIZE_LIMIT ||
        first_bits + 5 * substrings > SIZE_LIMIT) {
        throw Bug("ZDT5's genome has at most 2^24 bits");
    }
}

Citation Zdt5::cite() const { return works::ZDT; }

genome::binary::Binary Zdt5::representation() const {
    auto r = genome::binary::Binary::make(bits());
    if (!r) throw Bug("checked by the constructor: " + r.error().debug());
    return std::move(*r);
}

std::array<double, 2> Zdt5::evaluate(const genome::binary::Bits& x) const {
    if (x.len() != bits()) throw Bug(text::fill("ZDT5 takes genomes of {} bits", bits()));
    std::uint64_t c = 0;
    for (std::size_t i = 0; i < b_; ++i) c += x.get(i) ? 1 : 0;
    std::uint64_t g = 0;
    for (std::uint64_t j = 0; j < s_; ++j) {
        std::uint64_t u = 0;
        const std::size_t at = static_cast<std::size_t>(b_ + 5 * j);
        for (std::size_t k = 0; k < 5; ++k) u += x.get(at + k) ? 1 : 0;
        // A full substring scores 1, the best value, while the others score u + 2: no ones give 2
        // and four give 6. Setting more bits therefore worsens g until the fifth is set, which
        // draws a search toward all zeros.
        g += u < 5 ? u + 2 : 1;
    }
    const double f1 = static_cast<double>(c + 1);
    return {f1, static_cast<double>(g) / f1};
}

Front Zdt5::optimal_front(std::size_t n) const {
    Front front{2, {}};
    if (n == 0) return front;
    std::vector<Point2> dense;
    dense.reserve(static_cast<std::size_t>(b_ + 1));
    const double s = static_cast<double>(s_);
    // Every substring full gives g = s, so the front has one point per count of ones in the first
    // part, b + 1 in total. With 30 first bits and 10 substrings it runs from (1, 10) to (31, 10 /
    // 31).
    for (std::uint64_t u = 0; u <= b_; ++u) {
        const double f1 = static_cast<double>(u) + 1.0;
        dense.push_back({f1, s / f1});
    }
    const auto picked = spread_over(dense, n);
    front.values.reserve(2 * picked.size());
    for (const Point2& p : picked) {
        front.values.push_back(p[0]);
        front.values.push_back(p[1]);
    }
    return front;
}

Point Zdt5::ideal_point() const {
    return {1.0, static_cast<double>(s_) / (static_cast<double>(b_) + 1.0)};
}

Point Zdt5::nadir_point() const {
    return {static_cast<double>(b_) + 1.0, static_cast<double>(s_)};
}

}  // namespace brenvald::multi::problems::zdt
