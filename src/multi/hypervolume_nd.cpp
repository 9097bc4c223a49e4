// The hypervolume of four to six coordinates.
#include "multi/indicator_parts.hpp"

#include "parallel.hpp"

namespace brenvald::multi::indicator {

namespace {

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

}  // namespace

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

}  // namespace brenvald::multi::indicator
