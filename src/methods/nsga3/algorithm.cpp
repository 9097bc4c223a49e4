// The parts of NSGA-III that do not depend on the genome kind.
#include "methods/nsga3/algorithm.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "genome/genome.hpp"
#include "methods/nsga2/algorithm.hpp"
#include "multi/pareto.hpp"
#include "multi/skeleton_impl.hpp"
#include "operator/operator.hpp"
#include "operator/select.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"
#include "total_order.hpp"

namespace brenvald::multi::nsga3 {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The smaller / larger operand, the other one when either is NaN.
double min_skip_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    // Equal operands return a, so a stored 0.0 is not replaced by a -0.0 that compares equal to
    // it.
    return b < a ? b : a;
}
double max_skip_nan(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

// The achievement value of x for axis j against the ideal z.
double achievement(std::span<const double> x, std::span<const double> z, std::size_t j) {
    // The smallest value marks the point lying closest to axis j, since excess on another axis
    // weighs a million times more. For j = 0, the offsets (2, 0.5) give max(2, 500000) = 500000,
    // while (3, 0.0005) give 3 because an offset below 0.001 counts as 0.
    double best = -inf;
    for (std::size_t k = 0; k < x.size(); ++k) {
        const double d = x[k] - z[k];
        const double g = d < 0.001 ? 0.0 : d * (k == j ? 1.0 : 1e6);
        best = max_skip_nan(best, g);
    }
    return best;
}

// The feasible members' fronts and their objective vectors in minimization
// form (a maximised objective negated), by position in `feasible`.
struct Ranked {
    pareto::Fronts fronts;
    std::vector<double> vectors;
};

// The scores are copied out first so that the sort numbers them by position in `feasible`; callers
// must map those positions back to reach `merged`. Row p of the vectors starts at p * m.
Ranked rank_feasible(std::span<const Scores> merged, std::span<const std::size_t> feasible,
                     std::span<const Objective> senses) {
    const std::size_t m = senses.size();
    std::vector<Scores> scores;
    scores.reserve(feasible.size());
    for (std::size_t i : feasible) scores.push_back(merged[i]);
    Ranked out{pareto::non_dominated_sort(scores, senses), std::vector<double>(scores.size() * m)};
    for (std::size_t p = 0; p < scores.size(); ++p) {
        for (std::size_t k = 0; k < m; ++k) {
            out.vectors[p * m + k] = senses[k] == Objective::Maximize ? -scores[p][k] : scores[p][k];
        }
    }
    return out;
}

}  // namespace

// ---- geometry --------------------------------------------------------------------------------

std::optional<std::vector<double>> solve(std::span<const double> rows, std::size_t n) {
    // Finds x with rows * x = (1, ..., 1) by elimination with row pivoting, or nothing when the
    // system is singular or the answer too inexact. The rows (2, 0) and (0, 4) give x = (0.5,
    // 0.25).
    expect(rows.size() == n * n, "solve takes n rows of n values");
    if (n == 0) return std::vector<double>{};
    // The working copy has one extra column for the right-hand side, so row swaps and elimination
    // carry it along.
    const std::size_t w = n + 1;
    std::vector<double> a(n * w);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) a[i * w + j] = rows[i * n + j];
        a[i * w + n] = 1.0;
    }
    for (std::size_t c = 0; c < n; ++c) {
        // The largest magnitude in the total order (NaN above +inf), the last on ties.
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (total_key(std::fabs(a[r * w + c])) >= total_key(std::fabs(a[p * w + c]))) p = r;
        }
        const double pivot = a[p * w + c];
        // A NaN or infinity ranks highest in the pivot search, so it surfaces here and is refused
        // before it spreads. A zero pivot means nothing usable is left in the column.
        if (pivot == 0.0 || !std::isfinite(pivot)) return std::nullopt;
        if (p != c) {
            for (std::size_t j = 0; j < w; ++j) std::swap(a[p * w + j], a[c * w + j]);
        }
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r * w + c] / a[c * w + c];
            for (std::size_t j = c; j <= n; ++j) a[r * w + j] = a[r * w + j] - a[c * w + j] * f;
        }
    }
    std::vector<double> x(n, 0.0);
    // Back substitution runs from the last row up, since each x[i] needs the later ones. The
    // decrement inside the condition lets the unsigned index stop after 0.
    for (std::size_t i = n; i-- > 0;) {
        // Summing from -0.0 leaves the first term unchanged, even when that term is itself -0.0;
        // starting from 0.0 would lose its sign.
        double s = -0.0;
        for (std::size_t j = i + 1; j < n; ++j) s += a[i * w + j] * x[j];
        x[i] = (a[i * w + n] - s) / a[i * w + i];
    }
    // The answer is tested against the original rows, not the eliminated copy, so rounding errors
    // gathered during elimination are caught. A NaN residual is refused explicitly, because it
    // would pass the comparison.
    for (std::size_t i = 0; i < n; ++i) {
        double s = -0.0;
        for (std::size_t j = 0; j < n; ++j) s += rows[i * n + j] * x[j];
        const double residual = s + -1.0;
        if (std::isnan(residual) || std::fabs(residual) > 1.001e-05) return std::nullopt;
    }
    for (double v : x) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return x;
}

// The relative slack `associate` allows for rounding, growing with the number of terms: for m = 3
// it is 5 * 2^-50, about 4.4e-15.
double margin(std::size_t m) { return double(m + 2) * 0x1p-50; }

Normalisation Normalisation::fresh(std::size_t m) {
    Normalisation z;
    // Infinities of opposite sign let the first finite point replace both bounds on every axis.
    const std::vector<double> up(m, inf), down(m, -inf);
    z.ideal = serial::ArrayOwned<double>(up);
    z.worst = serial::ArrayOwned<double>(down);
    return z;
}

// Folds the points into the running ideal and worst, then picks one extreme point per axis. The
// state carries over between calls, so the ideal can only fall and the worst only rise. It has to
// run before `nadir`, which throws without extreme points.
void Normalisation::normalize(std::span<const double> points,
                              std::span<const std::size_t> first_front) {
    const std::size_t m = objectives();
    const std::size_t n = m == 0 ? 0 : points.size() / m;
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t k = 0; k < m; ++k) {
            ideal[k] = min_skip_nan(ideal[k], points[p * m + k]);
            worst[k] = max_skip_nan(worst[k], points[p * m + k]);
        }
    }
    // Candidates: the former extreme points, then the first front in its order.
    std::vector<std::span<const double>> candidates;
    candidates.reserve(m + first_front.size());
    if (extremes) {
        for (std::size_t j = 0; j < m; ++j) candidates.push_back({extremes->data() + j * m, m});
    }
    for (std::size_t p : first_front) {
        if (p >= n) throw Bug(text::fill("a first-front position {} among {} points", p, n));
        candidates.push_back(points.subspan(p * m, m));
    }
    if (candidates.empty()) throw Bug("an extreme point needs a candidate");
    // The new points go to a separate buffer because the candidate spans may point into the
    // current `extremes`; writing there directly would change candidates still to be compared for
    // later axes.
    std::vector<double> chosen(m * m);
    for (std::size_t j = 0; j < m; ++j) {
        std::size_t best = 0;
        // Former extreme points are valued afresh, since the ideal may have moved since they were
        // chosen.
        double best_value = achievement(candidates[0], ideal.items(), j);
        for (std::size_t i = 1; i < candidates.size(); ++i) {
            const double v = achievement(candidates[i], ideal.items(), j);
            // The strict comparison keeps the earliest candidate on a tie, so a former extreme
            // point stays ahead of an equal newcomer.
            if (best_value > v) {
                best = i;
                best_value = v;
            }
        }
        std::copy(candidates[best].begin(), candidates[best].end(), chosen.begin() + j * m);
    }
    extremes = std::move(chosen);
}

// Estimates the upper corner used to scale each axis. It starts from the worst values of the first
// front, replaces them with the intercepts of the plane through the extreme points when that plane
// is usable, and finally widens axes that are still too narrow. The stored state is only read.
std::vector<double> Normalisation::nadir(std::span<const double> points,
                                         std::span<const std::size_t> first_front) const {
    const std::size_t m = objectives();
    const std::size_t n = m == 0 ? 0 : points.size() / m;
    std::vector<double> front_worst(m, -inf), feasible_worst(m, -inf);
    for (std::size_t p : first_front) {
        expect(p < n, "a first-front position names a point");
        for (std::size_t k = 0; k < m; ++k) {
            front_worst[k] = max_skip_nan(front_worst[k], points[p * m + k]);
        }
    }
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t k = 0; k < m; ++k) {
            feasible_worst[k] = max_skip_nan(feasible_worst[k], points[p * m + k]);
        }
    }
    if (!extremes) throw Bug("normalized before");
    std::vector<double> rows(m * m);
    for (std::size_t j = 0; j < m; ++j) {
        // With the ideal moved to the origin, the plane through the extreme points satisfies x * p
        // = 1 and meets axis k at 1 / x[k].
        for (std::size_t k = 0; k < m; ++k) rows[j * m + k] = (*extremes)[j * m + k] - ideal[k];
    }
    std::vector<double> out = front_worst;
    if (const auto x = solve(rows, m)) {
        bool accepted = true;
        for (double v : *x) {
            // The negated test also refuses NaN. One bad intercept rejects the plane for all axes:
            // v = -0.5 gives -2 and fails. A v of 0.0 gives infinity, which passes and is then
            // capped by the worst value.
            if (!(1.0 / v > 1e-6)) accepted = false;
        }
        if (accepted) {
            for (std::size_t k = 0; k < m; ++k) {
                // With ideal 1, x = 0.25 and worst 4, the intercept 1 + 4 = 5 is lowered to 4.
                out[k] = min_skip_nan(ideal[k] + 1.0 / (*x)[k], worst[k]);
            }
        }
    }
    for (std::size_t k = 0; k < m; ++k) {
        // An axis with almost no range would blow up the scaled values, so it falls back to the
        // worst over all given points, not just the first front. That range may still be 0, which
        // `associate` handles.
        if (out[k] - ideal[k] <= 1e-6) out[k] = feasible_worst[k];
    }
    return out;
}

std::vector<Length> lengths(std::span<const double> directions, std::size_t m) {
    const std::size_t d = m == 0 ? 0 : directions.size() / m;
    std::vector<Length> out(d);
    for (std::size_t j = 0; j < d; ++j) {
        const double* w = directions.data() + j * m;
        double q = w[0] * w[0];
        for (std::size_t k = 1; k < m; ++k) q += w[k] * w[k];
        // The inverse only serves the shortcut in `associate`. For a squared length too small or
        // too large to invert reliably it is infinity, which makes the skip test there fail, so
        // the direction is measured in full. The direction (3, 4) gives 25 and 0.04.
        out[j] = {q, (q >= 1e-120 && q <= 1e120) ? 1.0 / q : inf};
    }
    return out;
}

// Finds the direction whose line through the origin lies nearest the scaled point, by
// perpendicular distance. For the point (1, 1), direction (1, 0) has dot 1 and distance 1, while
// (1, 1) has dot 2, squared length 2 and distance 0, so it wins. The entries of `lengths` must
// belong to the same directions in the same order.
Association associate(std::span<const double> point, std::span<const double> ideal,
                      std::span<const double> nadir, std::span<const double> directions,
                      std::span<const Length> lengths) {
    const std::size_t m = point.size();
    expect(m >= 1 && m <= scores::max_objectives && ideal.size() == m && nadir.size() == m,
           "a point, ideal and nadir of one objective count");
    const std::size_t n = std::min(directions.size() / m, lengths.size());
    if (n == 0) return {0, inf};
    double f[scores::max_objectives] = {};
    for (std::size_t k = 0; k < m; ++k) {
        double span = nadir[k] - ideal[k];
        // A flat axis gets a tiny span, so a point at the ideal scales to 0 instead of 0 / 0.
        if (span == 0.0) span = 1e-12;
        f[k] = (point[k] - ideal[k]) / span;
    }
    double s = f[0] * f[0];
    for (std::size_t k = 1; k < m; ++k) s += f[k] * f[k];
    // The squared length of the point is lowered by the margin so that rounding cannot skip a
    // direction that is really nearer. For a tiny s the bound becomes -infinity, which turns
    // skipping off.
    const double bound = s >= 1e-120 ? s - s * margin(m) : s - inf;
    std::size_t best = 0;
    double best_distance = inf, best_squared = inf;
    double threshold = bound + -inf;
    for (std::size_t j = 0; j < n; ++j) {
        const double* w = directions.data() + j * m;
        double dot = f[0] * w[0];
        for (std::size_t k = 1; k < m; ++k) dot += f[k] * w[k];
        // The squared distance equals s minus dot * dot / squared length, so this skips a
        // direction that cannot beat the best without computing its distance. With s = 2 and a
        // best of 0.5 the threshold is about 1.5; a projection of 1 would leave a squared distance
        // of 1 and is skipped.
        if (threshold > (dot * dot) * lengths[j].inverse) continue;
        const double t = dot / lengths[j].squared;
        double e = f[0] - w[0] * t;
        double d2 = e * e;
        for (std::size_t k = 1; k < m; ++k) {
            e = f[k] - w[k] * t;
            d2 += e * e;
        }
        // Squares are compared first to save the root. Roots that round to the same value count as
        // a tie, and ties keep the lower index.
        if (best_squared > d2) {
            const double d = std::sqrt(d2);
            if (best_distance > d) {
                best = j;
                best_distance = d;
                best_squared = d2;
                threshold = bound - d2;
            }
        }
    }
    // If no distance compares as smaller, as with a NaN coordinate, the result is direction 0 at
    // infinite distance.
    return {best, best_distance};
}

// ---- niching ---------------------------------------------------------------------------------

void shuffle(std::vector<std::uint64_t>& list, rng::StreamRng& rng) {
    rng.shuffle(std::span<std::uint64_t>(list));
}

// Fills the last places from the front that did not fit, serving the directions with the fewest
// members first. It appends exactly `remaining` members to `taken` and raises `counts` to match,
// so there must be at least that many records. `work` holds scratch lists that are rebuilt on each
// call.
void niche(std::span<const Record> records, std::vector<std::uint64_t>& counts,
           std::size_t remaining, std::vector<std::size_t>& taken, rng::StreamRng& rng,
           Niching& work) {
    auto& candidates = work.direction_candidates;
    auto& open = work.open_directions;
    auto& least = work.least_directions;
    auto& shuffled = work.shuffled_candidates;
    const std::size_t d = counts.size();
    candidates.resize(d);
    for (auto& c : candidates) c.clear();
    for (std::size_t i = 0; i < records.size(); ++i) {
        expect(records[i].direction < d, "an association names a direction");
        // The candidates are positions in `records`, not member numbers; `take` translates them
        // when it appends.
        candidates[records[i].direction].push_back(i);
    }
    open.clear();
    for (std::size_t j = 0; j < d; ++j) {
        if (!candidates[j].empty()) open.push_back(j);
    }
    auto take = [&](std::uint64_t dir) {
        auto& list = candidates[dir];
        shuffled.assign(list.begin(), list.end());
        if (shuffled.size() >= 2) shuffle(shuffled, rng);
        std::uint64_t choice = shuffled.front();
        // A direction without members takes its nearest candidate, and one that has some takes the
        // first after the shuffle. With distances 0.3 and 0.1, a count of 0 always picks 0.1,
        // while a count of 1 may pick either. Equal distances keep the shuffled order, so chance
        // decides them.
        if (counts[dir] == 0) {
            for (std::uint64_t e : shuffled) {
                if (records[choice].distance > records[e].distance) choice = e;
            }
        }
        const auto at = std::find(list.begin(), list.end(), choice);
        if (at == list.end()) throw Bug("left");
        // The choice leaves the unshuffled list, so it cannot be taken twice and the remaining
        // candidates keep their order.
        list.erase(at);
        // An exhausted direction must leave `open`, or its count could stay the lowest with
        // nothing to give. The caller's loop walks `least`, a separate list, so this erase does
        // not disturb it.
        if (list.empty()) open.erase(std::find(open.begin(), open.end(), dir));
        taken.push_back(records[choice].member);
        counts[dir] += 1;
    };
    const std::size_t start = taken.size();
    while (taken.size() - start < remaining) {
        if (open.empty()) throw Bug("candidates left");
        // The lowest count is taken afresh each round over open directions only, because the
        // previous round raised counts and may have closed some.
        std::uint64_t lowest = counts[open.front()];
        for (std::uint64_t j : open) lowest = std::min(lowest, counts[j]);
        least.clear();
        for (std::uint64_t j : open) {
            if (counts[j] == lowest) least.push_back(j);
        }
        shuffle(least, rng);
        const std::size_t wanted = remaining - (taken.size() - start);
        // Cutting after the shuffle lets chance decide which directions miss out: with three at
        // the lowest count and two places left, two random ones each give one member.
        if (least.size() > wanted) least.resize(wanted);
        for (std::uint64_t j : least) take(j);
    }
}

// ---- selection and mating --------------------------------------------------------------------

double violation_key(const std::optional<Scores>& fitness) {
    // Missing and failed fitness get the largest key, so they lose to any finite violation.
    if (!fitness || fitness->is_failed()) return inf;
    return fitness->violation();
}

namespace {

// The smaller violation wins, else a coin.
std::size_t violation_winner(std::span<const double> keys, std::size_t i, std::size_t j,
                             rng::StreamRng& rng) {
    if (keys[i] < keys[j]) return i;
    if (keys[j] < keys[i]) return j;
    // Reached on equal keys, two infinities included, and when a key is NaN. The coin is drawn
    // only here, so a clear winner costs no draw.
    return rng.coin() ? j : i;
}

}  // namespace

std::size_t violation_tournament(std::span<const double> keys, rng::StreamRng& rng) {
    const std::size_t n = keys.size();
    if (n < 2) throw Bug(text::fill("the violation tournament needs 2 members, got {}", n));
    const auto [i, j] = skeleton::contenders(n, rng);
    return violation_winner(keys, i, j, rng);
}

// Replaces the content of `parents` with `count` winners, each from two cards dealt one after the
// other. A member dealt against itself wins without a coin.
void shuffled_tournaments(std::span<const double> keys, std::size_t count, rng::StreamRng& rng,
                          std::vector<std::size_t>& order, std::vector<std::size_t>& parents) {
    const std::size_t n = keys.size();
    if (n < 2) throw Bug(text::fill("the violation tournament needs 2 members, got {}", n));
    parents.clear();
    parents.reserve(count);
    op::select::Deck cards(order, n);
    while (parents.size() < count) {
        const std::size_t i = cards.deal(rng);
        const std::size_t j = cards.deal(rng);
        // Across two shuffles a member may meet itself.
        parents.push_back(i == j ? i : violation_winner(keys, i, j, rng));
    }
}

// Appends exactly n members to `chosen`, as indexes into `merged` with the first front leading,
// and returns the size of the whole first front. Inside, members are positions in `feasible` until
// the last loop translates them.
std::size_t select_feasible(std::span<const Scores> merged, std::span<const std::size_t> feasible,
                            std::size_t n, const Selector& s, std::vector<std::size_t>& chosen) {
    expect(feasible.size() > n, "a cut among more feasible members than places");
    const std::size_t m = s.senses.size();
    const Ranked ranked = rank_feasible(merged, feasible, s.senses);
    const pareto::Fronts& fronts = ranked.fronts;
    const std::vector<double>& vectors = ranked.vectors;

    std::vector<std::size_t> selected;
    selected.reserve(n);
    std::vector<std::size_t> last;
    for (const auto& front : fronts) {
        // Whole fronts are taken while they fit. With n = 10 and fronts of 4, 3 and 6, the first
        // two give 7 and the third becomes `last`, to fill 3 places. When a front ends exactly at
        // n, `last` stays empty and no niching happens.
        if (selected.size() + front.size() <= n) {
            selected.insert(selected.end(), front.begin(), front.end());
            if (selected.size() == n) break;
        } else {
            last = front;
            break;
        }
    }
    // This runs even when no front has to be cut, so the ideal, worst and extreme points follow
    // every such selection.
    s.z.normalize(vectors, fronts[0]);
    if (!last.empty()) {
        const std::vector<double> nadir = s.z.nadir(vectors, fronts[0]);
        const std::vector<Length> table = lengths(s.directions, m);
        const std::span<const double> ideal = s.z.ideal.items();
        std::vector<std::uint64_t> counts(m == 0 ? 0 : s.directions.size() / m, 0);
        auto point = [&](std::size_t p) { return std::span<const double>(vectors).subspan(p * m, m); };
        // Each point is associated alone, so sharing them over the pool
        // changes no bit; the counts are whole numbers.
        const std::size_t chosen_count = selected.size();
        // The first `chosen_count` slots belong to members already selected, the rest to the last
        // front. Each index writes only its own slot.
        std::vector<Association> found(chosen_count + last.size());
        parallel::for_each_shared(found.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const std::size_t p = i < chosen_count ? selected[i] : last[i - chosen_count];
                found[i] = associate(point(p), ideal, nadir, s.directions, table);
            }
        });
        // Only members already selected count towards a direction; those of the last front are
        // added by `niche` as it takes them.
        for (std::size_t i = 0; i < chosen_count; ++i) {
            expect(found[i].direction < counts.size(), "an association names a direction");
            counts[found[i].direction] += 1;
        }
        std::vector<Record> records;
        records.reserve(last.size());
        for (std::size_t i = 0; i < last.size(); ++i) {
            const Association& a = found[chosen_count + i];
            records.push_back({last[i], a.direction, a.distance});
        }
        const std::size_t remaining = n - selected.size();
        niche(records, counts, remaining, selected, s.rng, s.work);
    }
    for (std::size_t p : selected) chosen.push_back(feasible[p]);
    // This may exceed n when the first front itself was cut; `survive` caps it.
    return fronts[0].size();
}

// Feasible members come before infeasible ones. If more than n are feasible they compete by fronts
// and niches; otherwise all stay and the smallest violations fill up. `chosen` holds indexes into
// `merged`, whereas `first_front` holds positions in `chosen`.
Survivors survive(std::span<const Scores> merged, std::size_t n, const Selector& s) {
    Survivors out;
    std::vector<std::size_t> feasible, infeasible;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        (merged[i].is_feasible() ? feasible : infeasible).push_back(i);
    }
    out.chosen.reserve(n);
    if (feasible.size() > n) {
        const std::size_t count = select_feasible(merged, feasible, n, s, out.chosen);
        // The first front leads `chosen`, so its positions simply count up from 0. For n = 100, a
        // front of 30 gives 0 to 29, and one of 130 gives 0 to 99.
        std::vector<std::size_t> first(std::min(n, count));
        for (std::size_t p = 0; p < first.size(); ++p) first[p] = p;
        out.first_front = std::move(first);
        return out;
    }
    out.chosen = feasible;
    // Keys are drawn for every infeasible member, even when no place is left, so the number drawn
    // depends only on how many there are.
    const std::vector<std::uint64_t> keys = nsga2::tie_keys(infeasible.size(), s.rng);
    std::vector<std::size_t> order(infeasible.size());
    for (std::size_t p = 0; p < order.size(); ++p) order[p] = p;
    auto key = [&](std::size_t p) {
        const Scores& x = merged[infeasible[p]];
        // Comparing keys of the total order keeps the sort's ordering consistent even for a NaN
        // violation.
        return total_key(x.is_failed() ? inf : x.violation());
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::uint64_t ka = key(a), kb = key(b);
        if (ka != kb) return ka < kb;
        return keys[a] < keys[b];
    });
    // The subtraction cannot wrap, since at most n members are feasible here. Fewer than n are
    // returned when the merged list itself is shorter.
    const std::size_t room = std::min(n - feasible.size(), order.size());
    for (std::size_t p = 0; p < room; ++p) out.chosen.push_back(infeasible[order[p]]);
    if (!feasible.empty()) {
        Ranked ranked = rank_feasible(merged, feasible, s.senses);
        s.z.normalize(ranked.vectors, ranked.fronts[0]);
        // The feasible members open `chosen` in their own order, so front positions among them are
        // also positions in `chosen`. Without feasible members the normalisation state is left as
        // it was.
        out.first_front = std::move(ranked.fronts[0]);
    }
    return out;
}

// ---- settings --------------------------------------------------------------------------------

Status check_settings(std::span<const double> directions, std::size_t m,
                      std::uint64_t population_size, double crossover_rate, double mutation_rate,
                      bool recombines) {
    // The checks run in a fixed order and the first failure is reported: directions, population
    // size, direction count, then rates. m must not be 0, because it divides the flat list into
    // rows.
    if (directions.empty()) {
        return fail(error::invalid_setting("reference_directions",
                                           "at least 1 reference direction is needed"));
    }
    const std::size_t d = directions.size() / m;
    for (std::size_t j = 0; j < d; ++j) {
        const auto w = directions.subspan(j * m, m);
        // Starting from false makes a row of zeros fail: (0, 0, 1) passes, (0, 0, 0) does not. The
        // negated comparison below also catches NaN.
        bool ok = false;
        for (double x : w) {
            if (!(x >= 0.0) || std::isinf(x)) {
                ok = false;
                break;
            }
            if (x > 0.0) ok = true;
        }
        if (!ok) {
            std::string row = "[";
            for (std::size_t k = 0; k < m; ++k) {
                if (k > 0) row += ", ";
                row += text::round_trip(w[k]);
            }
            row += "]";
            return fail(error::invalid_setting(
                "reference_directions",
                text::fill("must be non-negative, finite and not all 0, got {}", row)));
        }
    }
    if (auto ok = skeleton::check_population("NSGA-III", population_size); !ok) return ok;
    // Every selection that niches works over all directions.
    if (auto ok = check_size("reference_directions", d); !ok) return ok;
    return skeleton::check_rates(crossover_rate, mutation_rate, recombines);
}

std::expected<std::vector<double>, std::string> direction_rows(
    const std::vector<std::vector<double>>& rows, std::size_t m) {
    // All rows are measured before any is copied. For m = 2, the rows (1, 0) and (0, 1) become 1,
    // 0, 0, 1; an empty list gives an empty result, which `check_settings` refuses.
    std::vector<double> flat;
    for (const auto& row : rows) {
        if (row.size() != m) {
            return std::unexpected(text::fill(
                "each row of `reference_directions` has a value per objective, {}, not {}", m,
                row.size()));
        }
    }
    flat.reserve(rows.size() * m);
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

Status check(const Own& own, std::size_t m, bool recombines) {
    return check_settings(own.reference_directions, m, own.population_size, own.crossover_rate,
                          own.mutation_rate, recombines);
}

bool sound(const skeleton::Outline& o, const Own& own) {
    // Selection indexes these arrays by objective without measuring them again, so a loaded state
    // must have exactly m bounds and, if present, m * m extreme values. m must not be 0 here.
    const std::size_t m = o.objectives;
    if (own.reference_directions.size() % m != 0) return false;
    if (own.z.ideal.size() != m || own.z.worst.size() != m) return false;
    if (own.z.extremes && own.z.extremes->size() != m * m) return false;
    return skeleton::settled_cycle(o, own.population_size);
}

bool same(const Own& a, const Own& b) {
    // Comparing bits makes a NaN equal to an identical NaN and tells 0.0 from -0.0.
    auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    return std::ranges::equal(a.reference_directions, b.reference_directions,
                              [&](double x, double y) { return bits(x) == bits(y); }) &&
           a.shuffled == b.shuffled && skeleton::same(a, b);
}

// The directions: their count, then M values each, with no count per row.
// Shuffled tournaments go before them as a count of 0 (no run has no direction)
// and the variant 1, so that a run without it writes what it wrote before.
void write_own(serial::Writer& w, const Own& own, std::size_t m, skeleton::Section part) {
    if (part == skeleton::Section::settings) {
        // The order of writes here must match the order of reads in `read_own`, in both sections.
        if (own.shuffled) {
            w.index(0);
            w.variant(1);
        }
        w.index(own.reference_directions.size() / m);
        for (double x : own.reference_directions) w.f64(x);
        skeleton::write_sized(w, own);
    } else if (part == skeleton::Section::after_discarded) {
        serial::write_all(w, own.z.ideal, own.z.worst);
        std::optional<std::span<const double>> extremes;
        if (own.z.extremes) extremes = std::span<const double>(*own.z.extremes);
        serial::write_option_matrix(w, extremes, m);
    }
}

serial::Check read_own(serial::Reader& r, Own& own, std::size_t m, skeleton::Section part) {
    if (part == skeleton::Section::settings) {
        auto n = r.index();
        if (!n) return serial::fail(n.error());
        if (*n == 0) {
            // Only shuffled tournaments are written so.
            auto code = r.variant(2);
            if (!code) return serial::fail(code.error());
            // Variant 0 is refused, as is a second count of 0 below, so the plain form has only
            // one accepted encoding and a loaded run has at least one direction.
            if (*code != 1) return serial::fail(serial::DecodeError::Refused);
            own.shuffled = true;
            n = r.index();
            if (!n) return serial::fail(n.error());
            if (*n == 0) return serial::fail(serial::DecodeError::Refused);
        }
        std::vector<double>& out = own.reference_directions;
        // One row takes 8 * m bytes, so 24 for three objectives.
        out.reserve(r.reservation(*n, 8 * m) * m);
        for (std::size_t j = 0; j < *n; ++j) {
            for (std::size_t k = 0; k < m; ++k) {
                auto x = r.f64();
                if (!x) return serial::fail(x.error());
                out.push_back(*x);
            }
        }
        return skeleton::read_sized(r, own);
    }
    if (part == skeleton::Section::after_discarded) {
        if (auto ok = serial::read_all(r, own.z.ideal, own.z.worst); !ok) return ok;
        auto extremes = serial::read_option_matrix(r, m);
        if (!extremes) return serial::fail(extremes.error());
        own.z.extremes = std::move(*extremes);
    }
    // Other sections hold nothing of this method's own, so nothing is read for them, just as
    // `write_own` writes nothing.
    return {};
}

}  // namespace brenvald::multi::nsga3
