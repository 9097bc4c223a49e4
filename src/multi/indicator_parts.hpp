#pragma once
// What the indicator files share: the cancel check, the minimization form,
// the orders of points, the staircase of the sweeps and the functions one
// file calls in another. Included only by the indicator's own sources.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "fn_ref.hpp"
#include "multi/indicator.hpp"
#include "total_order.hpp"

namespace brenvald::multi::indicator {

inline constexpr double inf = std::numeric_limits<double>::infinity();

// Whether the caller gave up on the result; the long loops check it between
// steps and return early with a meaningless value.
inline bool stopped(const Cancel* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

inline double negate(double v) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63));
}

inline double minimization(double v, Objective o) {
    return o == Objective::Maximize ? negate(v) : v;
}

// A fresh copy of a point list with the maximized coordinates negated.
inline std::vector<double> minimization_form(std::span<const double> points,
                                             std::span<const Objective> objectives) {
    const std::size_t m = objectives.size();
    std::vector<double> out(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        out[i] = minimization(points[i], objectives[i % m]);
    return out;
}

inline bool pair_less(const Pair& a, const Pair& b) {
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
                                  std::size_t k);

void check_lists(std::span<const double> a, std::span<const double> b, std::size_t m);

// The points strictly better than the reference in every objective, in
// minimization form, with the reference in that form too.
struct Inside {
    std::size_t n = 0;              // points given
    std::vector<double> reference;  // minimization form
    std::vector<std::size_t> kept;  // positions of the points inside
    std::vector<double> points;     // their coordinates, minimization form
};

Inside inside(std::span<const double> points, std::span<const double> reference,
              std::span<const Objective> objectives);

// ---------------------------------------------------------------------------
// Hypervolume, by the number d of coordinates in play.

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

double volume_2(const double* points, std::size_t stride, std::size_t n, double rx, double ry);
// The hypervolume of points of two objectives as given, as `inside` and
// `volume_2` give it.
double hypervolume_2(std::span<const double> points, std::span<const double> reference,
                     std::span<const Objective> objectives);
double volume_3(const double* points, std::size_t stride, std::size_t n, const double* r,
                const Cancel* cancel);
double volume_4(const double* points, std::size_t stride, std::size_t n, const double* r,
                const Cancel* cancel);
double volume_5(const double* points, std::size_t stride, std::size_t n, const double* r,
                const Cancel* cancel);
double volume_slabs(std::span<double> points, std::size_t m, std::size_t d, const double* r,
                    const Cancel* cancel);
double volume(std::span<double> points, std::size_t m, std::size_t d, const double* r,
              const Cancel* cancel);

// ---------------------------------------------------------------------------
// Contributions.

std::size_t leader_strip(std::span<const Pair> pairs, std::size_t i, double a, double rx,
                         double& value);
void walk_3(const double* points, std::size_t stride, std::span<const std::size_t> sorted,
            std::size_t from, const double* r, Walk3& w, std::span<double> result,
            FnRef<void(std::size_t)> before);
void add_slabs(const double* points, std::size_t stride, std::span<const std::size_t> sorted,
               std::size_t from, std::span<const double> r, std::span<double> result,
               FnRef<void(std::size_t)> before, const Cancel* cancel);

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

}  // namespace brenvald::multi::indicator
