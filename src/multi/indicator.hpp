#pragma once
// Quality indicators of fronts for 2 to 6 objectives: the exact hypervolume,
// exclusive hypervolume contributions, GD, IGD, IGD+ and the generalised spread.
//
// Point lists are row-major: n points of m coordinates, m = the number of
// objectives. The indicators work in the minimization form (maximized
// coordinates negated by a sign flip) and never change the caller's lists.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fitness.hpp"

namespace brenvald::multi::indicator {

using fitness::Objective;

// Set by a caller that gives up on a result: hypervolume and the distance
// indicators then return soon with a meaningless value.
using Cancel = std::atomic<bool>;

// The volume dominated by the points inside the box of the reference point.
// Only points strictly better than the reference in every coordinate count;
// 0.0 when none does.
double hypervolume(std::span<const double> points, std::span<const double> reference,
                   std::span<const Objective> objectives, const Cancel* cancel = nullptr);

// The hypervolume of the first d coordinates of points already in minimization
// form (rows of m values), each strictly better than the reference there.
// May reorder the rows.
double hypervolume_of(std::span<double> points, std::size_t m, std::size_t d,
                      std::span<const double> reference);

// The exclusive contribution of every point (0.0 for points not counted), for
// any m from 2 to 6; SMS-EMOA uses it for 4 to 6 objectives.
std::vector<double> hypervolume_contributions(std::span<const double> points,
                                              std::span<const double> reference,
                                              std::span<const Objective> objectives);

// Contributions of counted points in minimization form, rows of `stride`
// values of which the first d = reference.size() (3 to 6) take part. A set
// cancel flag makes it return soon with meaningless values.
std::vector<double> contributions_of(std::span<const double> points, std::size_t stride,
                                     std::span<const double> reference,
                                     const Cancel* cancel = nullptr);

struct Pair {
    double x;
    double y;
};

// The two-dimensional contribution of each pair of a list in pair order
// (x, then y, in the total order of doubles); followers of a leader get 0.0.
void staircase_contributions(std::span<const Pair> pairs, double rx, double ry,
                             std::span<double> out);

// The exclusive area of a leader (the first pair) among its followers, strip
// by strip, so that infinite bounds give +inf rather than NaN.
double exclusive_strips(std::span<const Pair> pairs, double right, double top);

// The staircase of a three-dimensional contribution sweep: pairs in pair
// order, their points, and how many earlier pairs cover each (up to 2).
struct Walk3 {
    std::vector<Pair> stairs;
    std::vector<std::size_t> index;
    std::vector<std::uint8_t> cover;
    // Per staircase pair: its strip value and whether it leads a strip.
    std::vector<double> strips;
    std::vector<std::uint8_t> leads;
};

// A point set of 2 to 6 objectives in minimization form, sorted once, from
// which points are removed one at a time while their contributions are
// recomputed on request (from 3 objectives on, from the last sweep position a
// removal left as it was). With 2 objectives the contributions stay current:
// a removal walks again only the strips next to it, with the same arithmetic
// as a walk over all of them.
class Shrinking {
  public:
    // m = reference.size(), 2 to 6; points holds n rows of m values.
    Shrinking(std::vector<double> points, std::vector<double> reference);

    // One value per point: 0.0 for points not counted or removed. A set
    // cancel flag makes it return soon with meaningless values.
    std::span<const double> contributions(const Cancel* cancel = nullptr);
    // Removes point i; nothing happens when it is not present.
    void remove(std::size_t i);
    // With 2 objectives, the points whose contribution the last removal
    // wrote (the removed one included); every other one is as it was.
    std::span<const std::size_t> changed() const { return changed_; }

    std::size_t size() const { return values_.size(); }
    // The counted points still present, in sweep order.
    std::span<const std::size_t> order() const;

  private:
    void restrip(std::size_t from, double ceiling, std::size_t last);

    std::size_t m_;
    std::vector<double> points_;
    // In sweep order; with 2 objectives rebuilt from the links when asked.
    mutable std::vector<std::size_t> order_;
    mutable bool order_stale_ = false;
    std::vector<double> values_;
    std::vector<double> reference_;
    // m = 2: the pairs in pair order stay in place and a removed one is
    // unlinked; per sorted position its point, its live neighbours, whether
    // it leads a strip and, if so, the ceiling over that strip.
    std::vector<Pair> sorted_points_;
    std::vector<std::size_t> sorted_index_;
    std::vector<std::size_t> next_;
    std::vector<std::size_t> prev_;
    std::vector<std::uint8_t> leads_;
    std::vector<double> ceiling_;
    std::vector<std::size_t> slot_;  // per point, its sorted position
    std::size_t head_ = 0;
    std::vector<std::size_t> changed_;
    std::vector<Pair> window_;  // scratch of restrip
    std::vector<std::size_t> window_at_;
    // m = 3: the staircase of the sweep, and the sweep as it stood before a
    // few slabs, so that a removal resumes from the last slab below it.
    Walk3 walk_;
    struct Saved {
        std::size_t pos;
        std::vector<double> values;
        Walk3 walk;
    };
    std::vector<Saved> saved_;
    std::size_t dirty_ = 0;  // sweep positions from here on are out of date
};

// Distance between two points of m coordinates.
using Distance = double (*)(const double* a, const double* b, std::size_t m);

// Mean over a of the nearest distance to b (NaN distances skipped, +inf when
// none); NaN when a is empty.
double mean_nearest(std::span<const double> a, std::span<const double> b, std::size_t m,
                    Distance distance);

double gd(std::span<const double> front, std::span<const double> reference, std::size_t m,
          const Cancel* cancel = nullptr);
double igd(std::span<const double> front, std::span<const double> reference, std::size_t m,
           const Cancel* cancel = nullptr);
double igd_plus(std::span<const double> front, std::span<const double> reference,
                std::span<const Objective> objectives, const Cancel* cancel = nullptr);
double spread(std::span<const double> front, std::span<const double> reference,
              std::span<const Objective> objectives, const Cancel* cancel = nullptr);

}  // namespace brenvald::multi::indicator
