#pragma once
// The nearest point of a set, found through a k-d tree over the set, bit for
// bit the least distance a walk of every pair finds. Included only by the
// indicator's own sources.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "multi/indicator_parts.hpp"
#include "parallel.hpp"

namespace brenvald::multi::indicator {

// Each coordinate's part of a squared distance from a set point a to a query
// point z only grows with the gap between them (every rounding step is
// monotone), so the gaps from z to a cell's box bound the squares of all the
// cell's points from below: a cell whose bound is not below the best square
// so far holds no closer point, and the minimum, exact in any order, stays
// what the full walk finds. The square root is monotone too, so it is taken
// once, of the least square. A NaN gap bounds nothing (0).
//
// Worse = false: the Euclidean distance. Worse = true: only the coordinates
// in which a is worse than z count (IGD+); a NaN difference makes the
// distance NaN.
template <std::size_t M, bool Worse>
class NearestTree {
  public:
    explicit NearestTree(std::span<const double> set) {
        const std::size_t n = set.size() / M;
        std::vector<std::uint32_t> ids;
        ids.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // A NaN coordinate makes every distance of the point NaN: never taken.
            bool nan = false;
            for (std::size_t c = 0; c < M; ++c) nan = nan || set[i * M + c] != set[i * M + c];
            if (!nan) ids.push_back(static_cast<std::uint32_t>(i));
        }
        for (auto& column : coords_) column.resize(ids.size());
        ids_.resize(ids.size());
        if (!ids.empty()) build(set, ids, 0, ids.size());
    }

    // The least squared distance from the set to z, leaving out the set's
    // point `skip`; +inf when none is a number.
    double least_square(const double* z, std::size_t skip = none) const {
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
                best = scan(node.begin, node.end, z, best, skip);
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

    static constexpr std::size_t none = ~std::size_t{0};

  private:
    static constexpr std::uint32_t leaf = ~std::uint32_t{0};
    static constexpr std::size_t leaf_size = 8;
    struct Node {
        std::array<double, M> low, high;
        std::uint32_t begin, end, left, right;
    };

    static double worse(double t) { return t > 0.0 ? t : (t <= 0.0 ? 0.0 : t); }

    static double bound(const Node& node, const double* z) {
        double s = 0.0;
        for (std::size_t c = 0; c < M; ++c) {
            const double below = node.low[c] - z[c];
            double t = below > 0.0 ? below : 0.0;
            if constexpr (!Worse) {
                const double above = z[c] - node.high[c];
                t = above > 0.0 ? above : t;
            }
            s += t * t;
        }
        return s;
    }

    double scan(std::uint32_t begin, std::uint32_t end, const double* z, double best,
                std::size_t skip) const {
        std::array<double, leaf_size> s{};
        const std::size_t n = end - begin;
        for (std::size_t j = 0; j < n; ++j) s[j] = 0.0;
        for (std::size_t c = 0; c < M; ++c) {
            const double* a = coords_[c].data() + begin;
            const double zc = z[c];
            for (std::size_t j = 0; j < n; ++j) {
                const double t = Worse ? worse(a[j] - zc) : a[j] - zc;
                s[j] += t * t;
            }
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (s[j] < best && ids_[begin + j] != skip) best = s[j];
        }
        return best;
    }

    // Lays out ids[from, to) as the subtree of a new node, splitting the
    // widest coordinate at its median; returns the node's index.
    std::uint32_t build(std::span<const double> set, std::vector<std::uint32_t>& ids,
                        std::size_t from, std::size_t to) {
        const auto at = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({});
        std::array<double, M> low, high;
        low.fill(inf);
        high.fill(-inf);
        for (std::size_t i = from; i < to; ++i) {
            for (std::size_t c = 0; c < M; ++c) {
                const double v = set[ids[i] * M + c];
                low[c] = v < low[c] ? v : low[c];
                high[c] = v > high[c] ? v : high[c];
            }
        }
        nodes_[at].low = low;
        nodes_[at].high = high;
        if (to - from <= leaf_size) {
            for (std::size_t i = from; i < to; ++i) {
                for (std::size_t c = 0; c < M; ++c) coords_[c][i] = set[ids[i] * M + c];
                ids_[i] = ids[i];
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
                             return set[a * M + wide] < set[b * M + wide];
                         });
        const std::uint32_t left = build(set, ids, from, mid);
        const std::uint32_t right = build(set, ids, mid, to);
        nodes_[at].left = left;
        nodes_[at].right = right;
        return at;
    }

    std::array<std::vector<double>, M> coords_;
    std::vector<std::size_t> ids_;
    std::vector<Node> nodes_;
};

// Calls body(i) for i in [0, n), shared among the pool's threads where the
// walk is long; each i's result is its own, so the threads change no bit.
template <class Body>
void for_each_point(std::size_t n, std::size_t work, const Cancel* cancel, Body body) {
    auto range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (i % 64 == 0 && stopped(cancel)) return;
            body(i);
        }
    };
    if (work >= (std::size_t{1} << 14)) {
        parallel::for_each_range(n, 64, range);
    } else {
        range(0, n);
    }
}

}  // namespace brenvald::multi::indicator
