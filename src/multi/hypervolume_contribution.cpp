// Exclusive hypervolume contributions: the strips of two coordinates, the
// slab walk of three and the slabs of four to six.
#include "multi/indicator_parts.hpp"


#include "error.hpp"
#include "parallel.hpp"

namespace brenvald::multi::indicator {

namespace {

std::vector<double> contributions(const double* points, std::size_t stride, std::size_t n,
                                  std::span<const double> r, const Cancel* cancel);

// The contributions of the first n points, given their order by the last
// coordinate of r, into out (n values).
void contributions_in_order(const double* points, std::size_t stride, std::size_t n,
                            std::span<const std::size_t> sorted, std::span<const double> r,
                            std::vector<double>& out, const Cancel* cancel);

}  // namespace

// The strip of the leader at i under the ceiling a, into value; returns the
// position of the next leader (pairs.size() when none).
std::size_t leader_strip(std::span<const Pair> pairs, std::size_t i, double a, double rx,
                         double& value) {
    const std::size_t m = pairs.size();
    const Pair leader = pairs[i];
    std::size_t j = i + 1;
    // Followers lie on or above the leader; a NaN y ends the run.
    while (j < m && pairs[j].y >= leader.y) ++j;
    const double e = j < m ? pairs[j].x : rx;
    double f = a, overlap = 0.0;
    for (std::size_t t = i + 1; t < j; ++t) {
        if (pairs[t].x >= e) break;
        if (pairs[t].y < f) {
            overlap = overlap + (f - pairs[t].y) * (e - pairs[t].x);
            f = pairs[t].y;
        }
    }
    value = (a - leader.y) * (e - leader.x) - overlap;
    // An infinite box minus an infinite overlap: count strip by strip.
    if (value != value) value = exclusive_strips(pairs.subspan(i, j - i), e, a);
    return j;
}

// One slab walk of the three-dimensional contributions over indices already
// sorted by coordinate 2; adds the positive strip values times the slab
// thickness into `result`, from slab `from` on with the staircase `w` holds
// before it; `before(pos)` sees each slab before its point goes in.
//
// A pair with two others in front of it in pair order, each at or below it on
// both axes, is never a leader and never lowers the ceiling of a strip (the
// earlier of them already holds the ceiling at or below it), so it adds no
// term to any strip; more pairs only keep it covered. Such pairs leave the
// staircase for good, which keeps it short without changing a bit.
//
// The walk keeps each pair's strip value and whether it leads. A new pair
// changes only the strips from the leader before it up to the first leader
// after it (the one whose ceiling it may have become): those are computed
// again, as staircase_contributions computes them, and the rest stand.
void walk_3(const double* points, std::size_t stride, std::span<const std::size_t> sorted,
            std::size_t from, const double* r, Walk3& w, std::span<double> result,
            FnRef<void(std::size_t)> before) {
    std::vector<Pair>& staircase = w.stairs;
    std::vector<std::size_t>& staircase_index = w.index;
    std::vector<std::uint8_t>& cover = w.cover;
    std::vector<double>& strips = w.strips;
    std::vector<std::uint8_t>& leads = w.leads;
    auto refresh = [&](std::size_t offset) {
        std::size_t start = offset;
        double a = r[1];
        for (std::size_t t = offset; t-- > 0;) {
            if (!leads[t]) continue;
            start = t;
            for (std::size_t u = t; u-- > 0;) {
                if (leads[u]) {
                    a = staircase[u].y;
                    break;
                }
            }
            break;
        }
        const std::size_t m = staircase.size();
        for (std::size_t t = start; t < m;) {
            const std::size_t j = leader_strip(staircase, t, a, r[0], strips[t]);
            leads[t] = 1;
            for (std::size_t u = t + 1; u < j; ++u) {
                strips[u] = 0.0;
                leads[u] = 0;
            }
            a = staircase[t].y;
            const bool past = t > offset;
            t = j;
            if (past) break;
        }
    };
    auto covers = [](const Pair& a, const Pair& b) { return a.x <= b.x && a.y <= b.y; };
    for (std::size_t pos = from; pos < sorted.size(); ++pos) {
        before(pos);
        const std::size_t i = sorted[pos];
        const double* p = points + i * stride;
        const Pair q{p[0], p[1]};
        auto at = std::upper_bound(staircase.begin(), staircase.end(), q, pair_less);
        const auto offset = static_cast<std::size_t>(at - staircase.begin());
        std::uint8_t covered = 0;
        for (std::size_t t = 0; t < offset && covered < 2; ++t) {
            covered = static_cast<std::uint8_t>(covered + covers(staircase[t], q));
        }
        if (covered < 2) {
            // Pairs behind q that it covers a second time leave.
            std::size_t keep = offset;
            for (std::size_t t = offset; t < staircase.size(); ++t) {
                if (covers(q, staircase[t]) && ++cover[t] >= 2) continue;
                staircase[keep] = staircase[t];
                staircase_index[keep] = staircase_index[t];
                cover[keep] = cover[t];
                strips[keep] = strips[t];
                leads[keep] = leads[t];
                ++keep;
            }
            staircase.resize(keep);
            staircase_index.resize(keep);
            cover.resize(keep);
            strips.resize(keep);
            leads.resize(keep);
            const auto at = static_cast<std::ptrdiff_t>(offset);
            staircase.insert(staircase.begin() + at, q);
            staircase_index.insert(staircase_index.begin() + at, i);
            cover.insert(cover.begin() + at, covered);
            strips.insert(strips.begin() + at, 0.0);
            leads.insert(leads.begin() + at, 0);
            refresh(offset);
        }
        const double next = pos + 1 < sorted.size() ? points[sorted[pos + 1] * stride + 2] : r[2];
        const double gap = next - p[2];
        if (gap > 0.0) {
            const std::size_t m = staircase.size();
            for (std::size_t j = 0; j < m; ++j) {
                const double s = strips[j];
                if (s > 0.0) result[staircase_index[j]] = s * gap + result[staircase_index[j]];
            }
        }
    }
}

// Four or more coordinates, k = r.size() - 1 of them leading: slab `pos`
// holds the first pos + 1 points of `sorted` (ascending in coordinate k) and
// adds their contributions in the leading coordinates times its thickness
// into `result`, from slab `from` on; `before(pos)` sees each slab before it
// adds. The slabs' contributions do not depend on each other: a block of them
// is computed in parallel, then added in slab order, so any thread count
// gives the same bits.
void add_slabs(const double* points, std::size_t stride, std::span<const std::size_t> sorted,
               std::size_t from, std::span<const double> r, std::span<double> result,
               FnRef<void(std::size_t)> before, const Cancel* cancel) {
    const std::size_t n = sorted.size(), k = r.size() - 1;
    std::vector<double> prefix(n * k);
    for (std::size_t pos = 0; pos < n; ++pos) {
        const double* p = points + sorted[pos] * stride;
        std::copy(p, p + k, prefix.begin() + static_cast<std::ptrdiff_t>(pos * k));
    }
    auto gap_at = [&](std::size_t pos) {
        const double next = pos + 1 < n ? points[sorted[pos + 1] * stride + k] : r[k];
        return next - points[sorted[pos] * stride + k];
    };
    // The order of a slab's points by coordinate k - 1 is that of all of
    // them, less those above the slab: ties go by position either way.
    const std::vector<std::size_t> inner = order_by(prefix.data(), k, n, k - 1);
    constexpr std::size_t block = 64;
    std::vector<std::vector<double>> slabs(std::min(block, n));
    for (std::size_t b0 = from; b0 < n; b0 += block) {
        if (stopped(cancel)) return;
        const std::size_t b1 = std::min(n, b0 + block);
        auto one = [&](std::size_t pos) {
            std::vector<double>& c = slabs[pos - b0];
            c.clear();
            if (!(gap_at(pos) > 0.0)) return;
            // A slab of three coordinates starts no loop of the pool, so its
            // thread's buffers are free for it to use.
            thread_local std::vector<std::size_t> flat;
            std::vector<std::size_t> nested;
            std::vector<std::size_t>& sub = k == 3 ? flat : nested;
            sub.clear();
            for (std::size_t i : inner) {
                if (i <= pos) sub.push_back(i);
            }
            contributions_in_order(prefix.data(), k, pos + 1, sub, r.first(k), c, cancel);
        };
        // Slabs of few points are cheaper than a task.
        if (b1 > 32) {
            parallel::for_each_range(b1 - b0, 1, [&](std::size_t begin, std::size_t end) {
                for (std::size_t pos = b0 + begin; pos < b0 + end; ++pos) one(pos);
            });
        } else {
            for (std::size_t pos = b0; pos < b1; ++pos) one(pos);
        }
        for (std::size_t pos = b0; pos < b1; ++pos) {
            before(pos);
            const double gap = gap_at(pos);
            if (!(gap > 0.0)) continue;
            const std::vector<double>& c = slabs[pos - b0];
            for (std::size_t j = 0; j < c.size(); ++j) {
                if (c[j] > 0.0) result[sorted[j]] = c[j] * gap + result[sorted[j]];
            }
        }
    }
}

namespace {

std::vector<double> contributions(const double* points, std::size_t stride, std::size_t n,
                                  std::span<const double> r, const Cancel* cancel) {
    std::vector<double> result;
    const auto sorted = order_by(points, stride, n, r.size() - 1);
    contributions_in_order(points, stride, n, sorted, r, result, cancel);
    return result;
}

void contributions_in_order(const double* points, std::size_t stride, std::size_t n,
                            std::span<const std::size_t> sorted, std::span<const double> r,
                            std::vector<double>& out, const Cancel* cancel) {
    out.assign(n, 0.0);
    if (r.size() == 3) {
        // The walk calls nothing of the pool: one staircase per thread.
        thread_local Walk3 w;
        w.stairs.clear();
        w.index.clear();
        w.cover.clear();
        w.strips.clear();
        w.leads.clear();
        walk_3(points, stride, sorted, 0, r.data(), w, out, [](std::size_t) {});
    } else {
        add_slabs(points, stride, sorted, 0, r, out, [](std::size_t) {}, cancel);
    }
}

}  // namespace

std::vector<double> hypervolume_contributions(std::span<const double> points,
                                              std::span<const double> reference,
                                              std::span<const Objective> objectives) {
    const std::size_t m = objectives.size();
    Inside in = inside(points, reference, objectives);
    const std::vector<std::size_t>& kept = in.kept;
    const std::vector<double>& converted = in.points;
    const std::vector<double>& r = in.reference;
    std::vector<double> result(in.n, 0.0);
    if (kept.empty()) return result;
    std::vector<double> c;
    if (m == 2) {
        std::vector<std::size_t> order(kept.size());
        for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return pair_less({converted[2 * a], converted[2 * a + 1]},
                             {converted[2 * b], converted[2 * b + 1]});
        });
        std::vector<Pair> pairs(kept.size());
        for (std::size_t j = 0; j < order.size(); ++j) {
            pairs[j] = {converted[2 * order[j]], converted[2 * order[j] + 1]};
        }
        std::vector<double> strip(kept.size());
        staircase_contributions(pairs, r[0], r[1], strip);
        c.assign(kept.size(), 0.0);
        for (std::size_t j = 0; j < order.size(); ++j) c[order[j]] = strip[j];
    } else {
        c = contributions_of(converted, m, r);
    }
    for (std::size_t j = 0; j < kept.size(); ++j) result[kept[j]] = c[j];
    return result;
}

std::vector<double> contributions_of(std::span<const double> points, std::size_t stride,
                                     std::span<const double> reference, const Cancel* cancel) {
    const std::size_t d = reference.size();
    expect(d >= 3 && d <= 6 && stride >= d, "contributions take 3 to 6 coordinates");
    expect(points.size() % stride == 0, "a point list holds whole points");
    return contributions(points.data(), stride, points.size() / stride, reference, cancel);
}

void staircase_contributions(std::span<const Pair> pairs, double rx, double ry,
                             std::span<double> out) {
    const std::size_t m = pairs.size();
    expect(out.size() == m, "one contribution per pair");
    std::fill(out.begin(), out.end(), 0.0);
    double a = ry;  // the ceiling: the previous leader's y
    std::size_t i = 0;
    while (i < m) {
        const std::size_t j = leader_strip(pairs, i, a, rx, out[i]);
        a = pairs[i].y;
        i = j;
    }
}

double exclusive_strips(std::span<const Pair> pairs, double right, double top) {
    expect(!pairs.empty(), "a leader comes first");
    const double x0 = pairs[0].x, y0 = pairs[0].y;
    double x = x0, c = top, area = 0.0;
    for (std::size_t t = 1; t < pairs.size(); ++t) {
        const Pair f = pairs[t];
        if (f.x >= right) break;
        if (c > f.y) {
            if (y0 < c && x < f.x) area += (c - y0) * (f.x - x);
            c = f.y;
            x = f.x;
        }
    }
    if (y0 < c && x < right) area += (c - y0) * (right - x);
    return area;
}

}  // namespace brenvald::multi::indicator
