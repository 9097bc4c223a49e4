#include "multi/indicator.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <tbb/parallel_for.h>

#include "error.hpp"
#include "fn_ref.hpp"
#include "multi/dispatch.hpp"
#include "multi/key_sort.hpp"
#include "parallel.hpp"
#include "total_order.hpp"

namespace brenvald::multi::indicator {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// No position: the end of a link, or a point that is not counted.
constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();

// Whether the caller gave up on the result; the long loops check it between
// steps and return early with a meaningless value.
bool stopped(const Cancel* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

std::size_t point_count(std::span<const double> points, std::size_t m) {
    expect(m >= 2 && m <= 6, "points have 2 to 6 coordinates");
    expect(points.size() % m == 0, "a point list holds whole points");
    return points.size() / m;
}

double negate(double v) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63));
}

double minimization(double v, Objective o) { return o == Objective::Maximize ? negate(v) : v; }

// A fresh copy of a point list with the maximized coordinates negated.
std::vector<double> minimization_form(std::span<const double> points,
                                      std::span<const Objective> objectives) {
    const std::size_t m = objectives.size();
    std::vector<double> out(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        out[i] = minimization(points[i], objectives[i % m]);
    return out;
}

bool pair_less(const Pair& a, const Pair& b) {
    // Distinct ordinary values order alike in the total order; only equal
    // ones (such as -0.0 and +0.0) need their keys.
    if (a.x < b.x) return true;
    if (b.x < a.x) return false;
    const auto ax = total_key(a.x), bx = total_key(b.x);
    if (ax != bx) return ax < bx;
    return total_key(a.y) < total_key(b.y);
}

// Positions 0..n-1 sorted stably by coordinate k of rows of `stride` values,
// in the total order.
std::vector<std::size_t> order_by(const double* points, std::size_t stride, std::size_t n,
                                  std::size_t k) {
    std::vector<std::pair<std::uint64_t, std::size_t>> keyed(n);
    for (std::size_t i = 0; i < n; ++i) keyed[i] = {total_key(points[i * stride + k]), i};
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = keyed[i].second;
    return order;
}

// ---------------------------------------------------------------------------
// Hypervolume.

// Two coordinates: sort by pair order, then sweep strips from the lowest y so far.
double volume_2(const double* points, std::size_t stride, std::size_t n, double rx, double ry) {
    struct Keys {
        std::uint64_t x, y;
    };
    std::vector<Keys> keyed(n), scratch;
    for (std::size_t i = 0; i < n; ++i) {
        keyed[i] = {total_key(points[i * stride]), total_key(points[i * stride + 1])};
    }
    stable_key_sort<Keys>(keyed, scratch, [](const Keys& k) { return k.x; });
    // Equal x: by y. Equal keys are equal bits, so stability cannot show.
    sort_ties<Keys>(
        keyed, [](const Keys& k) { return k.x; },
        [](const Keys& p, const Keys& q) { return p.y < q.y; });
    double g = ry, area = 0.0;
    for (const Keys& k : keyed) {
        const double y = from_total_key(k.y);
        if (y < g) {
            area += (g - y) * (rx - from_total_key(k.x));
            g = y;
        }
    }
    return area;
}

// The pairs of the three-dimensional sweep that the area sweep takes: those
// below every earlier pair in pair order. Skipped pairs never become taken
// again, so keeping only the taken ones leaves every area term as it was.
// Each step keeps the running area of the sweep through it; an insertion
// leaves the running areas in front of it valid, so the area is summed again
// only from there, in the same order. Optionally the staircase counts its
// pairs of points flagged "fresh".
class Staircase {
  public:
    struct Step {
        Pair pair;
        std::uint32_t id;
        double area;  // the sweep's area through this step
    };
    struct Saved {
        std::vector<Step> steps;
        std::size_t valid = 0;
    };

    Staircase(double rx, double ry, const std::uint8_t* fresh = nullptr)
        : rx_(rx), ry_(ry), fresh_(fresh) {}

    void clear(std::size_t capacity) {
        steps_.clear();
        steps_.reserve(capacity);
        valid_ = 0;
        fresh_count_ = 0;
    }

    // A saved staircase holds no fresh pair.
    void restore(const Saved& saved) {
        steps_.assign(saved.steps.begin(), saved.steps.end());
        valid_ = saved.valid;
        fresh_count_ = 0;
    }
    void save(Saved& into) const {
        into.steps.assign(steps_.begin(), steps_.end());
        into.valid = valid_;
    }

    void insert(Pair q, std::uint32_t id = 0) {
        // The first pair greater than q; q goes in front of it. The x values
        // of a staircase differ, so the search is on x with few branches.
        auto at = steps_.begin();
        for (std::size_t len = steps_.size(); len > 0;) {
            const std::size_t half = len / 2;
            const Pair& e = at[static_cast<std::ptrdiff_t>(half)].pair;
            const bool right = q.x == e.x ? !pair_less(q, e) : e.x < q.x;
            at = right ? at + static_cast<std::ptrdiff_t>(half + 1) : at;
            len = right ? len - half - 1 : half;
        }
        if (at != steps_.begin() && !(q.y < std::prev(at)->pair.y)) return;
        auto end = at;
        while (end != steps_.end() && !(end->pair.y < q.y)) {
            if (fresh_) fresh_count_ -= fresh_[end->id];
            ++end;
        }
        if (fresh_) fresh_count_ += fresh_[id];
        valid_ = std::min(valid_, static_cast<std::size_t>(at - steps_.begin()));
        const Step step{q, id, 0.0};
        if (end == at) {
            steps_.insert(at, step);
        } else {
            *at = step;
            steps_.erase(at + 1, end);
        }
    }

    // Every taken pair lies below the one before it (and the first below ry).
    double area() {
        double g = valid_ > 0 ? steps_[valid_ - 1].pair.y : ry_;
        double area = valid_ > 0 ? steps_[valid_ - 1].area : 0.0;
        for (std::size_t k = valid_; k < steps_.size(); ++k) {
            area += (g - steps_[k].pair.y) * (rx_ - steps_[k].pair.x);
            steps_[k].area = area;
            g = steps_[k].pair.y;
        }
        valid_ = steps_.size();
        return area;
    }

    bool holds_fresh() const { return fresh_count_ != 0; }
    std::size_t size() const { return steps_.size(); }

  private:
    double rx_, ry_;
    const std::uint8_t* fresh_;
    std::vector<Step> steps_;
    std::size_t valid_ = 0;
    std::size_t fresh_count_ = 0;
};

struct Point3 {
    double x, y, z;
};

// Three coordinates over points already in slab order (coordinate 2, stable).
template <class At>
double volume_3_ordered(std::size_t n, At at, const double* r, const Cancel* cancel = nullptr) {
    Staircase stairs(r[0], r[1]);
    stairs.clear(n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 4096 == 0 && stopped(cancel)) return total;
        const Point3& p = at(i);
        stairs.insert({p.x, p.y});
        const double next = i + 1 < n ? at(i + 1).z : r[2];
        const double gap = next - p.z;
        if (gap > 0.0) total += gap * stairs.area();
    }
    return total;
}

double volume_3(const double* points, std::size_t stride, std::size_t n, const double* r,
                const Cancel* cancel) {
    auto order = order_by(points, stride, n, 2);
    std::vector<Point3> sorted(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double* p = points + order[i] * stride;
        sorted[i] = {p[0], p[1], p[2]};
    }
    return volume_3_ordered(
        n, [&](std::size_t i) -> const Point3& { return sorted[i]; }, r, cancel);
}

// Four coordinates: the slabs of coordinate 3 take growing prefixes of the
// points in that order, each swept in coordinate-2 order like three
// coordinates. Consecutive prefixes differ by the points added in between, so
// the sweep keeps, per coordinate-2 position, the area of its staircase, its
// term (gap times area) and the running total after it. Positions before the
// first added point keep their totals; once no added point is left on the
// staircase (a point that is not on it changes nothing) the old terms hold
// again and only the running total is taken anew. Saved staircases every few
// positions spare rebuilding the staircase from the start. The doubles are
// those of a full sweep of every prefix: a skipped term adds +0.0 to a total
// that is never -0.0.
//
// The sweep takes the points in coordinate-3 order (xy, zs, w). The first
// `preload` of them go in at once, by one sweep of their prefix; then for
// every later prefix with a positive gap above it, and for the preloaded
// prefix, cell(j, v) gets v, the three-dimensional volume of the first j + 1
// points, in ascending j. The bits of v are those of a full sweep of that
// prefix, however it was reached.
template <class Cell>
void sweep_4(std::span<const Pair> xy, std::span<const double> zs, std::span<const double> w,
             const double* r, std::size_t preload, Cell cell, const Cancel* cancel) {
    constexpr std::uint32_t none = ~std::uint32_t{0};
    const std::size_t n = xy.size();
    // The prefix in coordinate-2 order (stable): per position the point, its
    // coordinate 2, its staircase area and its term (gap times area).
    std::vector<std::uint32_t> ids;
    std::vector<double> z, areas, terms;
    ids.reserve(n);
    z.reserve(n);
    areas.reserve(n);
    terms.reserve(n);
    // The running total through every 16th position (15, 31, ...). Points are
    // only ever added at or after the first added point, so the totals before
    // it stay valid.
    constexpr std::size_t block = 16;
    std::vector<double> totals(n / block + 1);
    auto total_before = [&](std::size_t end) {  // the running total through end - 1
        const std::size_t full = end / block;
        double volume = full > 0 ? totals[full - 1] : 0.0;
        for (std::size_t j = full * block; j < end; ++j) volume += terms[j];
        return volume;
    };
    std::vector<std::uint8_t> fresh(n, 0);
    std::size_t pending = 0,
                first = 0;  // points added since the last slab, the first one's position
    // Saved staircases, by point: the staircase just after that point.
    std::vector<std::uint32_t> saved_at(n, none);
    std::vector<Staircase::Saved> saved;
    Staircase stairs(r[0], r[1], fresh.data());
    std::vector<std::uint32_t> free_slots;
    std::size_t since_saved = 0;  // positions passed since the last saved staircase
    // Saves often enough to bound the rebuilding, seldom enough that the
    // saved pairs stay within twice the point count: a saved staircase is
    // never longer than twice the run of positions since the one before it
    // (runs only grow as points are added), else it is dropped.
    auto keep = [&](std::uint32_t id) {
        ++since_saved;
        const std::uint32_t slot = saved_at[id];
        if (slot != none) {
            if (stairs.size() <= 2 * since_saved) {
                stairs.save(saved[slot]);
                since_saved = 0;
            } else {
                saved[slot] = {};
                free_slots.push_back(slot);
                saved_at[id] = none;
            }
        } else if (since_saved >= std::max<std::size_t>(8, stairs.size())) {
            std::uint32_t fresh_slot;
            if (free_slots.empty()) {
                fresh_slot = static_cast<std::uint32_t>(saved.size());
                saved.emplace_back();
            } else {
                fresh_slot = free_slots.back();
                free_slots.pop_back();
            }
            saved_at[id] = fresh_slot;
            stairs.save(saved[fresh_slot]);
            since_saved = 0;
        }
    };
    if (preload > 0) {
        // The prefix in coordinate-2 order (stable: equal keys in
        // coordinate-3 order), swept once with every area and term.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(preload);
        for (std::size_t i = 0; i < preload; ++i) {
            keyed[i] = {total_key(zs[i]), static_cast<std::uint32_t>(i)};
        }
        std::sort(keyed.begin(), keyed.end());
        ids.resize(preload);
        z.resize(preload);
        areas.resize(preload);
        terms.resize(preload);
        for (std::size_t j = 0; j < preload; ++j) {
            ids[j] = keyed[j].second;
            z[j] = zs[ids[j]];
        }
        stairs.clear(n);
        double volume = 0.0;
        for (std::size_t j = 0; j < preload; ++j) {
            stairs.insert(xy[ids[j]], ids[j]);
            areas[j] = stairs.area();
            keep(ids[j]);
            const double step = (j + 1 < preload ? z[j + 1] : r[2]) - z[j];
            terms[j] = step > 0.0 ? step * areas[j] : 0.0;
            volume += terms[j];
            if (j % block == block - 1) totals[j / block] = volume;
        }
        cell(preload - 1, volume);
    }
    for (std::size_t i = preload + 1; i <= n; ++i) {
        if (stopped(cancel)) return;
        // A stable sort of the prefix puts the newest point after its equals.
        const std::uint32_t added = static_cast<std::uint32_t>(i - 1);
        const std::uint64_t key = total_key(zs[added]);
        auto at = std::upper_bound(z.begin(), z.end(), key,
                                   [](std::uint64_t k, double e) { return k < total_key(e); });
        const auto pos = at - z.begin();
        z.insert(at, zs[added]);
        ids.insert(ids.begin() + pos, added);
        areas.insert(areas.begin() + pos, 0.0);
        terms.insert(terms.begin() + pos, 0.0);
        fresh[added] = 1;
        first = pending == 0 ? static_cast<std::size_t>(pos)
                             : std::min(first, static_cast<std::size_t>(pos));
        ++pending;

        const double next = i < n ? w[i] : r[3];
        if (!(next - w[i - 1] > 0.0)) continue;

        // The staircase just before the first added point.
        std::size_t from = first;
        while (from > 0 && saved_at[ids[from - 1]] == none) --from;
        if (from > 0) {
            stairs.restore(saved[saved_at[ids[from - 1]]]);
        } else {
            stairs.clear(i);
        }
        since_saved = 0;
        for (std::size_t j = from; j < first; ++j) {
            stairs.insert(xy[ids[j]], ids[j]);
            keep(ids[j]);
        }

        // The prefix's three-dimensional volume, position by position.
        const std::size_t start = first > 0 ? first - 1 : 0;
        double volume = total_before(start);
        auto add = [&](std::size_t j) {
            volume += terms[j];
            if (j % block == block - 1) totals[j / block] = volume;
        };
        if (first >= 1) {
            // Its area stands; the gap above it now ends at the first added point.
            const double step = z[first] - z[start];
            terms[start] = step > 0.0 ? step * areas[start] : 0.0;
            add(start);
        }
        std::size_t j = first;
        for (std::size_t left = pending; j < i; ++j) {
            const std::uint32_t id = ids[j];
            stairs.insert(xy[id], id);
            if (fresh[id]) {
                --left;
                areas[j] = stairs.area();
            } else if (stairs.holds_fresh()) {
                areas[j] = stairs.area();
            }
            keep(id);
            const double step = (j + 1 < i ? z[j + 1] : r[2]) - z[j];
            terms[j] = step > 0.0 ? step * areas[j] : 0.0;
            add(j);
            if (left == 0 && !stairs.holds_fresh()) break;
        }
        for (++j; j < i; ++j) add(j);
        for (std::size_t k = first; pending > 0; ++k) {
            pending -= fresh[ids[k]];
            fresh[ids[k]] = 0;
        }
        cell(i - 1, volume);
    }
}

// The points' coordinates 0 to 3 in coordinate-3 order (stable).
struct Order4 {
    std::vector<Pair> xy;
    std::vector<double> zs, w;
    void push(const double* p) {
        xy.push_back({p[0], p[1]});
        zs.push_back(p[2]);
        w.push_back(p[3]);
    }
};

double volume_4(const double* points, std::size_t stride, std::size_t n, const double* r,
                const Cancel* cancel) {
    Order4 o;
    o.xy.reserve(n);
    o.zs.reserve(n);
    o.w.reserve(n);
    for (std::size_t i : order_by(points, stride, n, 3)) o.push(points + i * stride);
    double total = 0.0;
    sweep_4(
        o.xy, o.zs, o.w, r, 0,
        [&](std::size_t j, double volume) {
            const double next = j + 1 < n ? o.w[j + 1] : r[3];
            total += (next - o.w[j]) * volume;
        },
        cancel);
    return total;
}

// Five coordinates. The prefix of i points in coordinate-4 order (a row)
// sums the four-coordinate slabs of its points in coordinate-3 order, each
// the three-dimensional volume of a prefix of that order (a cell). Row i
// holds row i - 1's points and one more, at coordinate-3 position pos: its
// cells before pos - 1 are row i - 1's cells, the same points in the same
// order; the rows compute only their other cells, each row from a sweep of
// its first pos points, on the pool. The slabs are then added row by row in
// the order and with the doubles of the plain recursion.
double volume_5(const double* points, std::size_t stride, std::size_t n, const double* r,
                const Cancel* cancel) {
    if (n == 0) return 0.0;
    // Coordinate-4 order, then within it the stable coordinate-3 order: the
    // pairs (key, rank) sort rows' points as each row's own stable sort does.
    const auto by4 = order_by(points, stride, n, 4);
    std::vector<const double*> row(n);
    for (std::size_t i = 0; i < n; ++i) row[i] = points + by4[i] * stride;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by3(n);
    for (std::size_t i = 0; i < n; ++i) by3[i] = {total_key(row[i][3]), static_cast<std::uint32_t>(i)};
    std::sort(by3.begin(), by3.end());
    // pos[i]: where point i goes in row i + 1's coordinate-3 order; the rows'
    // cells from max(pos, 1) - 1 on, laid end to end from first[i].
    std::vector<std::size_t> pos(n, 0), first(n + 1, 0);
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t i = by3[t].second;
        for (std::size_t u = 0; u < t; ++u) pos[i] += by3[u].second < i;
    }
    for (std::size_t i = 0; i < n; ++i) first[i + 1] = first[i] + (i + 1 - (pos[i] > 0 ? pos[i] - 1 : 0));
    std::vector<double> cells(first[n], 0.0);
    auto compute = [&](std::size_t i) {  // row i + 1
        if (stopped(cancel)) return;
        Order4 o;
        o.xy.reserve(i + 1);
        o.zs.reserve(i + 1);
        o.w.reserve(i + 1);
        for (const auto& e : by3) {
            if (e.second <= i) o.push(row[e.second]);
        }
        const std::size_t from = pos[i] > 0 ? pos[i] - 1 : 0;
        double* out = cells.data() + first[i];
        sweep_4(
            o.xy, o.zs, o.w, r, pos[i], [&](std::size_t j, double v) { out[j - from] = v; },
            cancel);
    };
    if (n >= 16 && parallel::max_threads() > 1) {
        parallel::for_each_position(n, [&](std::size_t p) { compute(n - 1 - p); });
    } else {
        for (std::size_t i = 0; i < n; ++i) compute(i);
    }
    if (stopped(cancel)) return 0.0;
    // The rows in turn: their cells and coordinates 3 in coordinate-3 order.
    std::vector<double> cell, w;
    cell.reserve(n);
    w.reserve(n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::ptrdiff_t>(pos[i]);
        cell.insert(cell.begin() + at, 0.0);
        w.insert(w.begin() + at, row[i][3]);
        const std::size_t from = pos[i] > 0 ? pos[i] - 1 : 0;
        std::copy(cells.begin() + static_cast<std::ptrdiff_t>(first[i]),
                  cells.begin() + static_cast<std::ptrdiff_t>(first[i + 1]),
                  cell.begin() + static_cast<std::ptrdiff_t>(from));
        const double gap = (i + 1 < n ? row[i + 1][4] : r[4]) - row[i][4];
        if (!(gap > 0.0)) continue;
        double volume = 0.0;
        for (std::size_t j = 0; j <= i; ++j) {
            const double step = (j < i ? w[j + 1] : r[3]) - w[j];
            if (step > 0.0) volume += step * cell[j];
        }
        total += gap * volume;
    }
    return total;
}

double volume(std::span<double> points, std::size_t m, std::size_t d, const double* r,
              const Cancel* cancel);

// Five or more coordinates: slabs of the last coordinate over growing prefixes.
// The volumes of the prefixes do not depend on each other: they are computed
// on the pool, each in its own buffer, the largest first, and then added in
// slab order, so any thread count gives the same bits.
double volume_slabs(std::span<double> points, std::size_t m, std::size_t d, const double* r,
                    const Cancel* cancel) {
    const std::size_t n = points.size() / m, k = d - 1;
    if (n == 0) return 0.0;
    auto order = order_by(points.data(), m, n, k);
    {
        std::vector<double> sorted(points.size());
        for (std::size_t i = 0; i < n; ++i) {
            std::copy_n(points.begin() + static_cast<std::ptrdiff_t>(order[i] * m), m,
                        sorted.begin() + static_cast<std::ptrdiff_t>(i * m));
        }
        std::copy(sorted.begin(), sorted.end(), points.begin());
    }
    auto gap_at = [&](std::size_t i) {  // above the prefix of i points
        const double next = i < n ? points[i * m + k] : r[k];
        return next - points[(i - 1) * m + k];
    };
    std::vector<double> slab(n + 1, 0.0);
    auto one = [&](std::vector<double>& buffer, std::size_t i) {
        if (!(gap_at(i) > 0.0) || stopped(cancel)) return;
        std::copy_n(points.begin(), i * m, buffer.begin());
        slab[i] = volume(std::span<double>(buffer.data(), i * m), m, d - 1, r, cancel);
    };
    // A few small slabs are cheaper than tasks.
    if (n >= 16 && parallel::max_threads() > 1) {
        parallel::for_each_position(n, [&](std::size_t p) {
            const std::size_t i = n - p;
            std::vector<double> buffer(i * m);
            one(buffer, i);
        });
    } else {
        std::vector<double> buffer(points.size());
        for (std::size_t i = 1; i <= n; ++i) one(buffer, i);
    }
    double total = 0.0;
    for (std::size_t i = 1; i <= n; ++i) {
        const double gap = gap_at(i);
        if (gap > 0.0) total += gap * slab[i];
    }
    return total;
}

double volume(std::span<double> points, std::size_t m, std::size_t d, const double* r,
              const Cancel* cancel) {
    const std::size_t n = points.size() / m;
    switch (d) {
        case 2:
            return volume_2(points.data(), m, n, r[0], r[1]);
        case 3:
            return volume_3(points.data(), m, n, r, cancel);
        case 4:
            return volume_4(points.data(), m, n, r, cancel);
        case 5:
            return volume_5(points.data(), m, n, r, cancel);
        default:
            return volume_slabs(points, m, d, r, cancel);
    }
}

// ---------------------------------------------------------------------------
// Contributions.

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

std::vector<double> contributions(const double* points, std::size_t stride, std::size_t n,
                                  std::span<const double> r, const Cancel* cancel);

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
    constexpr std::size_t block = 64;
    std::vector<std::vector<double>> slabs(std::min(block, n));
    for (std::size_t b0 = from; b0 < n; b0 += block) {
        if (stopped(cancel)) return;
        const std::size_t b1 = std::min(n, b0 + block);
        auto one = [&](std::size_t pos) {
            std::vector<double>& c = slabs[pos - b0];
            c.clear();
            if (gap_at(pos) > 0.0) c = contributions(prefix.data(), k, pos + 1, r.first(k), cancel);
        };
        // Slabs of few points are cheaper than a task.
        if (b1 > 32) {
            tbb::parallel_for(b0, b1, one);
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

std::vector<double> contributions(const double* points, std::size_t stride, std::size_t n,
                                  std::span<const double> r, const Cancel* cancel) {
    const std::size_t d = r.size();
    std::vector<double> result(n, 0.0);
    auto sorted = order_by(points, stride, n, d - 1);
    if (d == 3) {
        Walk3 w;
        walk_3(points, stride, sorted, 0, r.data(), w, result, [](std::size_t) {});
    } else {
        add_slabs(points, stride, sorted, 0, r, result, [](std::size_t) {}, cancel);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Distances.

template <std::size_t M>
double euclidean_m(const double* a, const double* b) {
    double s = 0.0;
    for (std::size_t i = 0; i < M; ++i) {
        const double t = a[i] - b[i];
        s += t * t;
    }
    return std::sqrt(s);
}

// Only the coordinates in which a is worse than z count; a NaN difference
// makes the distance NaN.
template <std::size_t M>
double worse_distance_m(const double* a, const double* z) {
    double s = 0.0;
    for (std::size_t i = 0; i < M; ++i) {
        const double t = a[i] - z[i];
        const double q = t > 0.0 ? t : (t <= 0.0 ? 0.0 : t);
        s += q * q;
    }
    return std::sqrt(s);
}

// The nearest-distance rule: start at +inf, take strictly smaller distances,
// skip NaN ones.
template <std::size_t M, class D>
double nearest(const double* p, std::span<const double> set, D distance) {
    double best = inf;
    for (std::size_t j = 0; j < set.size(); j += M) {
        const double d = distance(p, set.data() + j);
        if (d < best) best = d;
    }
    return best;
}

template <std::size_t M, class D>
double mean_nearest_m(std::span<const double> a, std::span<const double> b, D distance,
                      const Cancel* cancel) {
    const std::size_t n = a.size() / M;
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 64 == 0 && stopped(cancel)) return sum;
        sum += nearest<M>(a.data() + i * M, b, distance);
    }
    return sum / static_cast<double>(n);
}

// IGD+ nearest distances. A front point's squared distance to a reference
// point only grows with its coordinates (every rounding step is monotone), so
// the lower corner of a box of front points bounds the squares of all of them
// from below: a box whose bound is not below the best square so far holds no
// closer point, and the minimum, exact in any order, stays what a full walk
// finds. The square root is monotone too, so it is taken once, of the least
// square. The boxes are the cells of a k-d tree over the front.
template <std::size_t M>
class WorseNearest {
  public:
    explicit WorseNearest(std::span<const double> front) {
        const std::size_t n = front.size() / M;
        std::vector<std::uint32_t> ids;
        ids.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // A NaN coordinate makes every distance of the point NaN: never taken.
            bool nan = false;
            for (std::size_t c = 0; c < M; ++c) nan = nan || front[i * M + c] != front[i * M + c];
            if (!nan) ids.push_back(static_cast<std::uint32_t>(i));
        }
        for (auto& column : coords_) column.resize(ids.size());
        if (!ids.empty()) build(front, ids, 0, ids.size());
    }

    // The least squared modified distance from the front to z, +inf when none
    // is a number.
    double least_square(const double* z) const {
        double best = inf;
        if (nodes_.empty()) return best;
        struct Visit {
            std::uint32_t node;
            double bound;
        };
        std::array<Visit, 64> stack;
        std::size_t top = 0;
        stack[top++] = {0, bound(nodes_[0], z)};
        while (top > 0) {
            const Visit v = stack[--top];
            if (v.bound >= best) continue;
            const Node& node = nodes_[v.node];
            if (node.left == leaf) {
                best = scan(node.begin, node.end, z, best);
                if (best == 0.0) return best;
                continue;
            }
            const double bl = bound(nodes_[node.left], z), br = bound(nodes_[node.right], z);
            // The nearer cell goes on top, to be walked first.
            const bool left_first = !(br < bl);
            const Visit far = left_first ? Visit{node.right, br} : Visit{node.left, bl};
            const Visit near = left_first ? Visit{node.left, bl} : Visit{node.right, br};
            if (!(far.bound >= best)) stack[top++] = far;
            if (!(near.bound >= best)) stack[top++] = near;
        }
        return best;
    }

  private:
    static constexpr std::uint32_t leaf = ~std::uint32_t{0};
    static constexpr std::size_t leaf_size = 8;
    struct Node {
        std::array<double, M> low;
        std::uint32_t begin, end, left, right;
    };

    static double q(double t) { return t > 0.0 ? t : (t <= 0.0 ? 0.0 : t); }

    static double bound(const Node& node, const double* z) {
        double s = 0.0;
        for (std::size_t c = 0; c < M; ++c) {
            const double t = q(node.low[c] - z[c]);
            s += t * t;
        }
        return s;
    }

    double scan(std::uint32_t begin, std::uint32_t end, const double* z, double best) const {
        std::array<double, leaf_size> s{};
        const std::size_t n = end - begin;
        for (std::size_t j = 0; j < n; ++j) s[j] = 0.0;
        for (std::size_t c = 0; c < M; ++c) {
            const double* a = coords_[c].data() + begin;
            const double zc = z[c];
            for (std::size_t j = 0; j < n; ++j) {
                const double t = q(a[j] - zc);
                s[j] += t * t;
            }
        }
        for (std::size_t j = 0; j < n; ++j) best = s[j] < best ? s[j] : best;
        return best;
    }

    // Lays out ids[from, to) as the subtree of a new node, splitting the
    // widest coordinate at its median; returns the node's index.
    std::uint32_t build(std::span<const double> front, std::vector<std::uint32_t>& ids,
                        std::size_t from, std::size_t to) {
        const auto at = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({});
        std::array<double, M> low, high;
        low.fill(inf);
        high.fill(-inf);
        for (std::size_t i = from; i < to; ++i) {
            for (std::size_t c = 0; c < M; ++c) {
                const double v = front[ids[i] * M + c];
                low[c] = v < low[c] ? v : low[c];
                high[c] = v > high[c] ? v : high[c];
            }
        }
        nodes_[at].low = low;
        if (to - from <= leaf_size) {
            for (std::size_t i = from; i < to; ++i) {
                for (std::size_t c = 0; c < M; ++c) coords_[c][i] = front[ids[i] * M + c];
            }
            nodes_[at].begin = static_cast<std::uint32_t>(from);
            nodes_[at].end = static_cast<std::uint32_t>(to);
            nodes_[at].left = nodes_[at].right = leaf;
            return at;
        }
        std::size_t wide = 0;
        for (std::size_t c = 1; c < M; ++c) {
            if (high[c] - low[c] > high[wide] - low[wide]) wide = c;
        }
        const std::size_t mid = from + (to - from) / 2;
        std::nth_element(ids.begin() + static_cast<std::ptrdiff_t>(from),
                         ids.begin() + static_cast<std::ptrdiff_t>(mid),
                         ids.begin() + static_cast<std::ptrdiff_t>(to),
                         [&](std::uint32_t a, std::uint32_t b) {
                             return front[a * M + wide] < front[b * M + wide];
                         });
        const std::uint32_t left = build(front, ids, from, mid);
        const std::uint32_t right = build(front, ids, mid, to);
        nodes_[at].left = left;
        nodes_[at].right = right;
        return at;
    }

    std::array<std::vector<double>, M> coords_;
    std::vector<Node> nodes_;
};

template <std::size_t M>
double spread_m(std::span<const double> front, std::span<const double> reference,
                const Cancel* cancel) {
    const std::size_t n = front.size() / M, r = reference.size() / M;
    double extremes = 0.0;
    for (std::size_t m = 0; m < M; ++m) {
        std::size_t e = 0;
        for (std::size_t i = 1; i < r; ++i) {
            if (reference[i * M + m] > reference[e * M + m]) e = i;
        }
        const double de = nearest<M>(reference.data() + e * M, front, euclidean_m<M>);
        extremes = m == 0 ? de : extremes + de;
    }
    std::vector<double> d(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 64 == 0 && stopped(cancel)) return 1.0;
        double best = inf;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const double t = euclidean_m<M>(front.data() + i * M, front.data() + j * M);
            if (t < best) best = t;
        }
        d[i] = best;
    }
    double sum = -0.0;
    for (double v : d) sum += v;
    const double mean = sum / static_cast<double>(n);
    double deviation = -0.0;
    for (double v : d) deviation += std::abs(v - mean);
    const double numerator = deviation + extremes;
    const double denominator = extremes + static_cast<double>(n) * mean;
    return denominator > 0.0 ? numerator / denominator : 1.0;
}

void check_lists(std::span<const double> a, std::span<const double> b, std::size_t m) {
    point_count(a, m);
    point_count(b, m);
}

// The points strictly better than the reference in every objective, in
// minimization form, with the reference in that form too.
struct Inside {
    std::size_t n = 0;              // points given
    std::vector<double> reference;  // minimization form
    std::vector<std::size_t> kept;  // positions of the points inside
    std::vector<double> points;     // their coordinates, minimization form
};

Inside inside(std::span<const double> points, std::span<const double> reference,
              std::span<const Objective> objectives) {
    const std::size_t m = objectives.size();
    expect(reference.size() == m, "the reference has one value per objective");
    Inside in;
    in.n = point_count(points, m);
    in.reference.resize(m);
    for (std::size_t k = 0; k < m; ++k) in.reference[k] = minimization(reference[k], objectives[k]);
    in.points.reserve(points.size());
    for (std::size_t i = 0; i < in.n; ++i) {
        const double* p = points.data() + i * m;
        bool counted = true;
        for (std::size_t k = 0; k < m; ++k) {
            // A NaN on either side fails the comparison and drops the point.
            counted = counted && in.reference[k] > minimization(p[k], objectives[k]);
        }
        if (!counted) continue;
        in.kept.push_back(i);
        for (std::size_t k = 0; k < m; ++k) in.points.push_back(minimization(p[k], objectives[k]));
    }
    return in;
}

double checked_volume(std::span<double> points, std::size_t m, std::size_t d,
                      std::span<const double> reference, const Cancel* cancel) {
    point_count(points, m);
    expect(d >= 2 && d <= m && reference.size() >= d, "2 <= d <= m coordinates in play");
    return volume(points, m, d, reference.data(), cancel);
}

}  // namespace

double hypervolume(std::span<const double> points, std::span<const double> reference,
                   std::span<const Objective> objectives, const Cancel* cancel) {
    const std::size_t m = objectives.size();
    Inside in = inside(points, reference, objectives);
    if (in.kept.empty()) return 0.0;
    return checked_volume(in.points, m, m, in.reference, cancel);
}

double hypervolume_of(std::span<double> points, std::size_t m, std::size_t d,
                      std::span<const double> reference) {
    return checked_volume(points, m, d, reference, nullptr);
}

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

Shrinking::Shrinking(std::vector<double> points, std::vector<double> reference)
    : m_(reference.size()), points_(std::move(points)), reference_(std::move(reference)) {
    expect(m_ >= 2 && m_ <= 6, "a shrinking set has 2 to 6 objectives");
    expect(points_.size() % m_ == 0, "a point list holds whole points");
    const std::size_t n = points_.size() / m_;
    for (std::size_t i = 0; i < n; ++i) {
        bool counted = true;
        for (std::size_t k = 0; k < m_; ++k) {
            counted = counted && reference_[k] > points_[i * m_ + k];
        }
        if (counted) order_.push_back(i);
    }
    values_.assign(n, 0.0);
    if (m_ == 2) {
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return pair_less({points_[2 * a], points_[2 * a + 1]},
                             {points_[2 * b], points_[2 * b + 1]});
        });
        const std::size_t c = order_.size();
        sorted_index_ = order_;
        sorted_points_.reserve(c);
        for (std::size_t i : order_) sorted_points_.push_back({points_[2 * i], points_[2 * i + 1]});
        slot_.assign(n, nowhere);
        next_.resize(c);
        prev_.resize(c);
        for (std::size_t j = 0; j < c; ++j) {
            slot_[order_[j]] = j;
            next_[j] = j + 1 < c ? j + 1 : nowhere;
            prev_[j] = j > 0 ? j - 1 : nowhere;
        }
        leads_.assign(c, 0);
        ceiling_.assign(c, 0.0);
        head_ = c > 0 ? 0 : nowhere;
        if (c > 0) restrip(0, reference_[1], nowhere);
        changed_.clear();
    } else {
        // The sweep runs along the last coordinate; ties keep index order.
        const std::size_t last = m_ - 1;
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return total_less(points_[m_ * a + last], points_[m_ * b + last]);
        });
    }
}

std::span<const double> Shrinking::contributions(const Cancel* cancel) {
    if (m_ == 2) return values_;  // kept current by every removal
    // Resume from the last saved slab that no removal since has touched.
    while (!saved_.empty() && saved_.back().pos > dirty_) saved_.pop_back();
    std::size_t from = 0;
    if (saved_.empty()) {
        std::fill(values_.begin(), values_.end(), 0.0);
        walk_ = {};
    } else {
        const Saved& c = saved_.back();
        from = c.pos;
        values_ = c.values;
        walk_.stairs = c.walk.stairs;
        walk_.index = c.walk.index;
        walk_.cover = c.walk.cover;
        walk_.strips = c.walk.strips;
        walk_.leads = c.walk.leads;
    }
    // About 16 saved slabs of n values each; none for sets so large that the
    // copies would weigh more than the sweeps they spare.
    const std::size_t every = std::max<std::size_t>(8, order_.size() / 16 + 1);
    const bool save = values_.size() <= (std::size_t{1} << 16);
    if (m_ > 3) {
        add_slabs(points_.data(), m_, order_, from, reference_, values_,
                  [&](std::size_t pos) {
                      if (!save || pos == from || pos % every != 0) return;
                      saved_.push_back({pos, values_, {}});
                  },
                  cancel);
        dirty_ = order_.size();
        if (stopped(cancel)) {  // what was saved on the way may be meaningless
            saved_.clear();
            dirty_ = 0;
        }
        return values_;
    }
    walk_3(points_.data(), 3, order_, from, reference_.data(), walk_, values_,
           [&](std::size_t pos) {
               if (!save || pos == from || pos % every != 0) return;
               saved_.push_back({pos, values_, walk_});
           });
    dirty_ = order_.size();
    return values_;
}

void Shrinking::remove(std::size_t i) {
    if (m_ == 2) {
        changed_.clear();
        if (i >= slot_.size() || slot_[i] == nowhere) return;
        const std::size_t s = slot_[i];
        slot_[i] = nowhere;
        // The strips that change: the one holding s (or, when s leads, the
        // one before it, which now reaches further), those s's followers may
        // start, and the next leader's, whose ceiling may drop. Every pair
        // that leads stays a leader, so later strips keep their bounds.
        std::size_t from = s;
        if (leads_[s]) from = prev_[s];
        while (from != nowhere && !leads_[from]) from = prev_[from];
        std::size_t last = next_[s];
        while (last != nowhere && !leads_[last]) last = next_[last];
        if (prev_[s] != nowhere) {
            next_[prev_[s]] = next_[s];
        } else {
            head_ = next_[s];
        }
        if (next_[s] != nowhere) prev_[next_[s]] = prev_[s];
        leads_[s] = 0;
        values_[i] = 0.0;
        changed_.push_back(i);
        order_stale_ = true;
        if (from != nowhere) {
            restrip(from, ceiling_[from], last);
        } else if (head_ != nowhere) {
            restrip(head_, reference_[1], last);
        }
        return;
    }
    auto at = std::find(order_.begin(), order_.end(), i);
    if (at == order_.end()) return;
    const auto j = static_cast<std::size_t>(at - order_.begin());
    order_.erase(at);
    // The slab before the point changes its thickness; those below it stay.
    dirty_ = std::min(dirty_, j > 0 ? j - 1 : 0);
}

// The strips of the present pairs from the leader at sorted position `from`
// under `ceiling` through the leader at `last` (to the end when there is
// none), walked as staircase_contributions walks them: over a copy of those
// pairs and the leader after `last`, which bounds its strip.
void Shrinking::restrip(std::size_t from, double ceiling, std::size_t last) {
    window_.clear();
    window_at_.clear();
    bool past = false;
    for (std::size_t p = from; p != nowhere; p = next_[p]) {
        const Pair q = sorted_points_[p];
        window_.push_back(q);
        window_at_.push_back(p);
        if (past && !(q.y >= sorted_points_[last].y)) break;
        past = past || p == last;
    }
    double a = ceiling;
    std::size_t t = 0;
    while (t < window_.size()) {
        const std::size_t at = window_at_[t];
        double value = 0.0;
        const std::size_t j = leader_strip(window_, t, a, reference_[0], value);
        leads_[at] = 1;
        ceiling_[at] = a;
        values_[sorted_index_[at]] = value;
        changed_.push_back(sorted_index_[at]);
        for (std::size_t f = t + 1; f < j; ++f) {
            const std::size_t follower = window_at_[f];
            leads_[follower] = 0;
            values_[sorted_index_[follower]] = 0.0;
            changed_.push_back(sorted_index_[follower]);
        }
        if (at == last) break;
        a = window_[t].y;
        t = j;
    }
}

std::span<const std::size_t> Shrinking::order() const {
    if (order_stale_) {
        order_.clear();
        for (std::size_t p = head_; p != nowhere; p = next_[p]) {
            order_.push_back(sorted_index_[p]);
        }
        order_stale_ = false;
    }
    return order_;
}

double mean_nearest(std::span<const double> a, std::span<const double> b, std::size_t m,
                    Distance distance) {
    check_lists(a, b, m);
    const std::size_t n = a.size() / m;
    double sum = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double best = inf;
        for (std::size_t j = 0; j < b.size(); j += m) {
            const double d = distance(a.data() + i * m, b.data() + j, m);
            if (d < best) best = d;
        }
        sum += best;
    }
    return sum / static_cast<double>(n);
}

namespace {

// The mean over `from` of the Euclidean distance to the nearest point of `to`.
double nearest_euclidean(std::span<const double> from, std::span<const double> to,
                         std::size_t m, const Cancel* cancel) {
    return with_count(m, [&](auto c) {
        constexpr std::size_t M = decltype(c)::value;
        return mean_nearest_m<M>(from, to, euclidean_m<M>, cancel);
    });
}

}  // namespace

double gd(std::span<const double> front, std::span<const double> reference, std::size_t m,
          const Cancel* cancel) {
    check_lists(front, reference, m);
    return nearest_euclidean(front, reference, m, cancel);
}

double igd(std::span<const double> front, std::span<const double> reference, std::size_t m,
           const Cancel* cancel) {
    check_lists(front, reference, m);
    return nearest_euclidean(reference, front, m, cancel);
}

double igd_plus(std::span<const double> front, std::span<const double> reference,
                std::span<const Objective> objectives, const Cancel* cancel) {
    const std::size_t m = objectives.size();
    check_lists(front, reference, m);
    const auto f = minimization_form(front, objectives);
    auto r = minimization_form(reference, objectives);
    return with_count(m, [&](auto c) {
        constexpr std::size_t M = decltype(c)::value;
        const std::size_t n = r.size() / M;
        // The distance runs from each front point a to the fixed reference point z.
        const WorseNearest<M> nearest_to(f);
        // Each reference point's least square goes into its first coordinate,
        // which nothing reads again; the roots are added in reference order.
        auto range = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                if (i % 64 == 0 && stopped(cancel)) return;
                double* z = r.data() + i * M;
                z[0] = nearest_to.least_square(z);
            }
        };
        if (n * (f.size() / M) >= (std::size_t{1} << 14)) {
            parallel::for_each_range(n, 64, range);
        } else {
            range(0, n);
        }
        double sum = -0.0;
        for (std::size_t i = 0; i < n; ++i) sum += std::sqrt(r[i * M]);
        return sum / static_cast<double>(n);
    });
}

double spread(std::span<const double> front, std::span<const double> reference,
              std::span<const Objective> objectives, const Cancel* cancel) {
    const std::size_t m = objectives.size();
    check_lists(front, reference, m);
    if (reference.empty() || front.size() / m < 2) return 1.0;
    const auto f = minimization_form(front, objectives);
    const auto r = minimization_form(reference, objectives);
    return with_count(m, [&](auto c) { return spread_m<decltype(c)::value>(f, r, cancel); });
}

}  // namespace brenvald::multi::indicator
