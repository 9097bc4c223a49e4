// GD, IGD and IGD+.
#include "multi/indicator_parts.hpp"

#include <array>

#include "multi/dispatch.hpp"
#include "parallel.hpp"

namespace brenvald::multi::indicator {

namespace {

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

}  // namespace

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

}  // namespace brenvald::multi::indicator
