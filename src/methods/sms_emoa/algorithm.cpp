// The parts of SMS-EMOA that do not depend on the genome kind.
#include "methods/sms_emoa/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "genome/genome.hpp"
#include "multi/pareto.hpp"
#include "multi/skeleton_impl.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::sms_emoa {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// Negating a maximised value lets the rest of the code treat smaller as better: 5 and 3 to be
// maximised become -5 and -3, and -5 wins. An infinity flips as well, so a maximised -inf counts
// as the worst value, +inf.
double minimization(double v, Objective o) { return o == Objective::Maximize ? -v : v; }

// A null flag means the run can't be cancelled. Relaxed order is enough because no other data is
// read on the strength of the flag.
bool stopped(const Cancel* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The first live member of least contribution in front order: a later one
// replaces the candidate only when strictly smaller (NaN never moves it).
std::size_t least(std::span<const double> contributions) {
    // An empty span would also give 0, so callers pass at least one value. For {3, 1, 1} the
    // result is 1, the earlier of the equal pair.
    std::size_t c = 0;
    for (std::size_t j = 1; j < contributions.size(); ++j) {
        if (contributions[c] > contributions[j]) c = j;
    }
    return c;
}

// `least` kept over removals for two objectives: a tree whose every node
// holds the earlier of its children's picks unless the later one's value is
// strictly smaller, so the root is the first live member of least value,
// the pick of `least` over the live ones, as long as no value is NaN.
class Least {
  public:
    // Leaves start at `width_`, a power of two, so the children of node v are 2v and 2v + 1. Three
    // values give width 4: leaves 4 to 6 hold positions 0 to 2, and leaf 7 stays `nowhere`. Inner
    // nodes are filled from the highest index down, since each needs its children first.
    explicit Least(std::span<const double> values) : values_(values) {
        while (width_ < values.size()) width_ *= 2;
        node_.assign(2 * width_, nowhere);
        for (std::size_t p = 0; p < values.size(); ++p) node_[width_ + p] = p;
        for (std::size_t v = width_ - 1; v >= 1; --v) {
            node_[v] = pick(node_[2 * v], node_[2 * v + 1]);
        }
    }
    std::size_t first() const { return node_[1]; }
    void erase(std::size_t p) { set(p, nowhere); }
    // Needed after the value at p changes, because the picks above p were made with the old one.
    // An erased leaf is left alone, or the removed member would come back.
    void refresh(std::size_t p) {
        if (node_[width_ + p] != nowhere) set(p, p);
    }

  private:
    static constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();
    // `a` must come from the left child: a tie, or a comparison with NaN, keeps it, and that is
    // what makes the earlier position win.
    std::size_t pick(std::size_t a, std::size_t b) const {
        if (a == nowhere) return b;
        if (b == nowhere) return a;
        return values_[a] > values_[b] ? b : a;
    }
    // Replaces one leaf and redoes the picks on its path to the root; no other node depends on
    // that leaf.
    void set(std::size_t p, std::size_t leaf) {
        std::size_t v = width_ + p;
        node_[v] = leaf;
        for (v /= 2; v >= 1; v /= 2) node_[v] = pick(node_[2 * v], node_[2 * v + 1]);
    }

    // A view, not a copy: values change beneath the tree, and each change has to be followed by
    // `refresh`.
    std::span<const double> values_;
    std::size_t width_ = 1;
    std::vector<std::size_t> node_;
};

// NaN is the one value that differs from itself.
bool any_nan(std::span<const double> values) {
    return std::any_of(values.begin(), values.end(), [](double v) { return v != v; });
}

// Two objectives: the contributions stay current through each removal and
// the tree finds the least in O(log k). Should a value ever be NaN, `least`
// over the live members picks, as it always did.
std::vector<std::uint8_t> two_objective_thinning(indicator::Shrinking& set, std::size_t k,
                                                 std::size_t remaining) {
    std::vector<std::uint8_t> live(k, 1);
    const std::span<const double> c = set.contributions();
    Least tree(c);
    // Once true this stays true: after a NaN the tree's picks may differ from those of `least`, so
    // every later removal scans the live members.
    bool scan = any_nan(c);
    std::vector<double> values;
    std::vector<std::size_t> at;
    for (std::size_t left = k; left > remaining; --left) {
        std::size_t j = tree.first();
        if (scan) {
            values.clear();
            at.clear();
            for (std::size_t p = 0; p < k; ++p) {
                if (!live[p]) continue;
                values.push_back(c[p]);
                at.push_back(p);
            }
            // `least` answers with an index into the compacted list, which `at` turns back into a
            // position. With live positions 0, 2 and 5, index 1 means position 2.
            j = at[least(values)];
        }
        // Marked dead and erased before the changed positions are walked, so that if j is among
        // them, neither the refresh nor the NaN test takes it up again.
        live[j] = 0;
        set.remove(j);
        tree.erase(j);
        for (std::size_t p : set.changed()) {
            tree.refresh(p);
            scan = scan || (live[p] && c[p] != c[p]);
        }
    }
    return live;
}

std::vector<std::size_t> random_subset(std::span<const std::size_t> members,
                                       std::size_t remaining, rng::StreamRng& rng) {
    std::vector<std::size_t> copy(members.begin(), members.end());
    // The shuffle decides who stays, and the sort below only orders the result by index.
    // `remaining` must not exceed the member count, as `resize` would then pad with index 0;
    // `thin` checks this.
    rng.shuffle(std::span<std::size_t>(copy));
    copy.resize(remaining);
    std::sort(copy.begin(), copy.end());
    return copy;
}

// Relies on `thin` for its preconditions: feasible members, existing bounds and 1 <= remaining <
// k. Two objectives use the tree; more objectives ask for the contributions again before each
// removal and search them linearly.
std::vector<std::size_t> hypervolume_thinning(std::span<const Scores> scores,
                                              std::span<const Objective> senses,
                                              const Bounds& bounds,
                                              std::span<const std::size_t> members,
                                              std::size_t remaining, const Cancel* cancel) {
    const std::size_t m = senses.size();
    const std::size_t k = members.size();
    const std::vector<Axis> ax = axes(bounds);
    std::vector<double> points(k * m);
    for (std::size_t p = 0; p < k; ++p) {
        normalised_point(scores[members[p]], senses, ax, points.data() + p * m);
    }
    // The reference lies well outside the [0, 1] box of finite values, so members at the ends of
    // the front still enclose volume. A coordinate of +inf lands on the reference itself and
    // encloses none.
    const std::vector<double> reference(m, reference_coordinate);
    // Positions into `members` still live, in front order.
    std::vector<std::size_t> live(k);
    for (std::size_t p = 0; p < k; ++p) live[p] = p;
    std::vector<double> values;
    values.reserve(k);

    // Each removal keeps the sweep below the removed point.
    indicator::Shrinking set(points, reference);
    if (m == 2) {
        const std::vector<std::uint8_t> kept = two_objective_thinning(set, k, remaining);
        std::vector<std::size_t> out;
        out.reserve(remaining);
        for (std::size_t p = 0; p < k; ++p) {
            if (kept[p]) out.push_back(members[p]);
        }
        return out;
    }
    while (live.size() > remaining) {
        // The flag is polled only above three objectives; with two or three the thinning runs to
        // its end.
        if (m > 3 && stopped(cancel)) {
            // Given up: the earliest go, as when every contribution is 0.
            live.erase(live.begin(), live.end() - static_cast<std::ptrdiff_t>(remaining));
            break;
        }
        const std::span<const double> c = set.contributions(m > 3 ? cancel : nullptr);
        values.clear();
        // `c` is indexed by position in `members`, `values` by place in `live`. With live = {0, 2,
        // 3} and the least at j = 1, position 2 leaves the set while entry 1 leaves `live`.
        for (std::size_t p : live) values.push_back(c[p]);
        const std::size_t j = least(values);
        set.remove(live[j]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(j));
    }
    std::vector<std::size_t> out;
    out.reserve(live.size());
    for (std::size_t p : live) out.push_back(members[p]);
    return out;
}

}  // namespace

std::optional<Bounds> normalization(std::span<const Scores> scores,
                                    std::span<const Objective> senses) {
    const std::size_t m = senses.size();
    Bounds b{std::vector<double>(m, inf), std::vector<double>(m, -inf)};
    bool any = false;
    for (const Scores& s : scores) {
        if (!s.is_feasible()) continue;
        any = true;
        for (std::size_t k = 0; k < m; ++k) {
            const double v = minimization(s[k], senses[k]);
            // An infinite value would make the range useless for all the others, so it is left out
            // here and given a fixed place by `coordinate`.
            if (!std::isfinite(v)) continue;
            b.lower[k] = std::min(b.lower[k], v);
            b.upper[k] = std::max(b.upper[k], v);
        }
    }
    if (!any) return std::nullopt;
    for (std::size_t k = 0; k < m; ++k) {
        // Still crossed means that no finite value was seen for this objective, for example when
        // each feasible score has +inf there.
        if (b.lower[k] > b.upper[k]) {
            b.lower[k] = 0.0;
            b.upper[k] = 1.0;
        }
    }
    return b;
}

std::vector<Axis> axes(const Bounds& bounds) {
    std::vector<Axis> out(bounds.lower.size());
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double lo = bounds.lower[k], up = bounds.upper[k];
        const double d = up - lo;
        Axis& a = out[k];
        a.lower = lo;
        a.upper = up;
        // Bounds 2 and 6 give range 4, so 3 maps to 0.25.
        if (d > 0.0 && std::isfinite(d)) {
            a.range = d;
        } else if (d == inf && std::isfinite(lo) && std::isfinite(up)) {
            // The span of two finite bounds overflows: map over halves, which
            // keeps the order and the [0, 1] box instead of pushing every
            // member far from `lower` out of the reference box.
            a.halved = true;
            // For bounds -1e308 and 1e308 the difference is infinite, but the halved range is
            // 1e308, and the value 0 maps to 5e307 / 1e308 = 0.5.
            a.range = up * 0.5 - lo * 0.5;
        } else {
            // Equal bounds come here: range 1 avoids dividing by zero and puts the shared value at
            // 0.
            a.range = 1.0;
        }
    }
    return out;
}

double coordinate(double v, const Axis& axis) {
    // Infinities are settled before the arithmetic, which would pass them on. The -1 ranks better
    // than any finite value within the bounds, yet keeps the volumes finite.
    if (v == inf) return reference_coordinate;
    if (v == -inf) return -1.0;
    if (axis.halved) return (v * 0.5 - axis.lower * 0.5) / axis.range;
    return (v - axis.lower) / axis.range;
}

void normalised_point(const Scores& s, std::span<const Objective> senses,
                      std::span<const Axis> axes, double* out) {
    for (std::size_t k = 0; k < senses.size(); ++k) {
        out[k] = coordinate(minimization(s[k], senses[k]), axes[k]);
    }
}

std::vector<std::size_t> thin(std::span<const Scores> scores, std::span<const Objective> senses,
                              const std::optional<Bounds>& bounds,
                              std::span<const std::size_t> members, std::size_t remaining,
                              rng::StreamRng& rng, const Cancel* cancel) {
    if (remaining == 0 || remaining >= members.size()) {
        // The message tests for an empty list because size() - 1 would wrap around there.
        throw Bug(text::fill("thinning keeps 1 to {} of {} members, asked for {}",
                             members.size() == 0 ? 0 : members.size() - 1, members.size(),
                             remaining));
    }
    // A single infeasible or failed member sends the whole front to the random subset. The bounds
    // are dereferenced only after this test has passed.
    bool feasible = bounds.has_value();
    for (std::size_t i : members) {
        expect(i < scores.size(), "a front member names a score");
        feasible = feasible && scores[i].is_feasible();
    }
    if (!feasible) return random_subset(members, remaining, rng);
    return hypervolume_thinning(scores, senses, *bounds, members, remaining, cancel);
}

Selection select(std::span<const Scores> scores, std::span<const Objective> senses,
                 std::size_t population_size, rng::StreamRng& rng, const Cancel* cancel) {
    Selection out;
    out.survivors.reserve(std::min(population_size, scores.size()));
    // Without this return, a room of 0 would reach `thin`, which throws.
    if (population_size == 0) return out;
    // The bounds cover all merged scores, not just the front being thinned.
    const std::optional<Bounds> bounds = normalization(scores, senses);
    const pareto::Fronts fronts = pareto::non_dominated_sort(scores, senses);
    for (const std::vector<std::size_t>& front : fronts) {
        // At least 1 here, since the loop ends once the population is full. For a population of 5
        // and fronts of 3 and 4, the first is taken whole and the second is thinned to 2.
        const std::size_t room = population_size - out.survivors.size();
        if (front.size() <= room) {
            out.survivors.insert(out.survivors.end(), front.begin(), front.end());
        } else {
            const std::vector<std::size_t> kept =
                thin(scores, senses, bounds, front, room, rng, cancel);
            out.survivors.insert(out.survivors.end(), kept.begin(), kept.end());
        }
        // Set once, by the first front that adds survivors, and after any thinning: a first front
        // of 8 in a population of 5 counts 5.
        if (out.first_front_count == 0) out.first_front_count = out.survivors.size();
        if (out.survivors.size() == population_size) break;
    }
    return out;
}

std::size_t tournament(std::span<const Scores> scores, std::span<const Objective> senses,
                       rng::StreamRng& rng) {
    const std::size_t n = scores.size();
    if (n < 2) throw Bug(text::fill("a tournament needs at least 2 members, got {}", n));
    const auto [first, second] = skeleton::contenders(n, rng);
    const Scores& a = scores[first];
    const Scores& b = scores[second];
    // Infinity ranks a failed score behind any finite violation; two failed scores tie and go to
    // the coin.
    const double ea = a.is_failed() ? inf : a.violation();
    const double eb = b.is_failed() ? inf : b.violation();
    // As soon as one contender is infeasible, violation alone decides and the objectives are not
    // compared: 0 beats 0.5, and equal violations fall through to the coin.
    if (ea > 0.0 || eb > 0.0) {
        if (ea < eb) return first;
        if (eb < ea) return second;
    } else {
        if (pareto::dominates(a, b, senses)) return first;
        if (pareto::dominates(b, a, senses)) return second;
    }
    // Drawn only on a tie, so the number of random draws depends on the scores.
    return rng.coin() ? second : first;
}

Status check_settings(std::uint64_t population_size, std::uint64_t offspring_count,
                      double crossover_rate, double mutation_rate, bool recombines) {
    // The first failed check is the one reported, so the order decides which error a user sees.
    if (auto ok = skeleton::check_population("SMS-EMOA", population_size); !ok) return ok;
    if (offspring_count == 0) {
        return fail(error::invalid_setting("offspring", "must be at least 1"));
    }
    if (auto ok = check_size("offspring", offspring_count); !ok) return ok;
    return skeleton::check_rates(crossover_rate, mutation_rate, recombines);
}

Status check(const Own& own, std::size_t, bool recombines) {
    return check_settings(own.population_size, own.offspring_count, own.crossover_rate,
                          own.mutation_rate, recombines);
}

bool sound(const skeleton::Outline& o, const Own& own) {
    const std::size_t n = own.population_size;
    const std::size_t l = own.offspring_count;
    if (o.initialized && !o.scored) return false;
    // Pending positions name candidates of the list the last ask handed out:
    // the population before the first tell, the children (L of them) after
    // it; between generations either one.
    const std::size_t bound = !o.initialized ? n : o.asked ? l : std::max(n, l);
    // With n = 100 and l = 20 the bound is 100 before the first tell, 20 while children are out
    // and 100 between generations. The values are passed by place, so their order matters.
    return skeleton::cycle_sound({n, o.population, l, o.children, o.pending, bound, o.initialized,
                                o.asked, o.generation, o.last_improvement});
}

bool same(const Own& a, const Own& b) {
    return skeleton::same(a, b) && a.offspring_count == b.offspring_count;
}

void write_own(serial::Writer& w, const Own& own, std::size_t, skeleton::Section part) {
    if (part != skeleton::Section::settings) return;
    // The order is the saved format: `read_own` must read the same four fields in the same order.
    serial::write_all(w, own.population_size, own.offspring_count, own.crossover_rate,
                      own.mutation_rate);
}

serial::Check read_own(serial::Reader& r, Own& own, std::size_t, skeleton::Section part) {
    if (part != skeleton::Section::settings) return {};
    // Each read runs only if the one before it succeeded, so the first failure is returned and the
    // later fields keep their values.
    serial::Check ok = serial::read_into(r, own.population_size);
    if (ok) ok = serial::read_into(r, own.offspring_count);
    if (ok) ok = serial::read_into(r, own.crossover_rate);
    if (ok) ok = serial::read_into(r, own.mutation_rate);
    return ok;
}

}  // namespace brenvald::multi::sms_emoa
