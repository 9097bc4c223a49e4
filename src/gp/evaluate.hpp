#pragma once
// Evaluation of trees, walking the prefix list from its last node to its
// first with an explicit stack: one value per call (any value type, such as
// 64 Boolean cases in a word), or whole columns of values, one per data point,
// drawn from a pool of buffers that is reused across nodes, trees and calls.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"
#include "gp/primitives.hpp"
#include "gp/tree.hpp"

namespace brenvald::gp::evaluate {

// constant(value) -> V; apply(op, args in argument order) -> V. The stack is
// the caller's, cleared first and left empty.
template <class V, class P, class C, class A>
V evaluate(const primitives::PrimitiveSet<P>& set, const tree::Tree& t, std::vector<V>& stack,
           C&& constant, A&& apply) {
    stack.clear();
    for (std::size_t i = t.nodes.size(); i-- > 0;) {
        const tree::Node& n = t.nodes[i];
        if (n.constant) {
            stack.push_back(constant(n.value));
            continue;
        }
        expect(n.index < set.size(), "a tree of this primitive set");
        const std::size_t k = set.primitive(n.index).args.size();
        expect(stack.size() >= k, "a tree of this primitive set");
        V* first = stack.data() + (stack.size() - k);
        // The first argument lies on top: put them in argument order.
        std::reverse(first, first + k);
        V v = apply(set.op(n.index), std::span<const V>(first, k));
        stack.resize(stack.size() - k);
        stack.push_back(std::move(v));
    }
    expect(stack.size() == 1, "a tree of this primitive set");
    V out = std::move(stack.back());
    stack.pop_back();
    return out;
}

// Column buffers of `rows` values each.
struct Columns {
    std::vector<std::vector<double>> buffers;
    std::vector<std::uint32_t> free;
    std::vector<std::uint32_t> stack;
    std::size_t rows = 0;
    bool borrowed = false;

    Columns() = default;
    explicit Columns(std::size_t r) : rows(r) {}
    // Discards every buffer when the row count changes.
    void set_rows(std::size_t r) {
        if (r == rows) return;
        buffers.clear();
        free.clear();
        stack.clear();
        rows = r;
    }
};

// The thread's kept pool while no evaluation on this thread holds it, else a
// fresh one, so a callable that calls back into evaluation never shares
// buffers still in use.
class PoolLease {
public:
    PoolLease();
    ~PoolLease();
    PoolLease(const PoolLease&) = delete;
    PoolLease& operator=(const PoolLease&) = delete;
    Columns& pool() { return *pool_; }

private:
    std::optional<Columns> own_;
    Columns* pool_;
};

// The largest number of columns one evaluation of the tree holds at once:
// the pending values when a node is reached, plus its output.
std::size_t column_need(const primitives::SetCore& set, const tree::Tree& t);

// The tree's value at every row, valid until the pool is used again.
// apply(op, argument columns in argument order, output column). Once
// `cancel` is set the walk stops early and the values mean nothing.
template <class P, class A>
std::span<const double> evaluate_columns(const primitives::PrimitiveSet<P>& set,
                                         const tree::Tree& t, Columns& pool, A&& apply,
                                         const std::atomic<bool>* cancel = nullptr) {
    pool.stack.clear();
    pool.free.clear();
    for (std::size_t b = pool.buffers.size(); b-- > 0;) pool.free.push_back(static_cast<std::uint32_t>(b));
    std::vector<std::span<const double>> many;
    for (std::size_t i = t.nodes.size(); i-- > 0;) {
        if (cancel && (i & 255) == 0 && cancel->load(std::memory_order_relaxed)) {
            if (pool.buffers.empty()) pool.buffers.emplace_back(pool.rows, 0.0);
            return pool.buffers[0];
        }
        const tree::Node& n = t.nodes[i];
        std::uint32_t o;
        if (pool.free.empty()) {
            o = static_cast<std::uint32_t>(pool.buffers.size());
            pool.buffers.emplace_back(pool.rows, 0.0);
        } else {
            o = pool.free.back();
            pool.free.pop_back();
        }
        std::span<double> out(pool.buffers[o]);
        if (n.constant) {
            std::fill(out.begin(), out.end(), n.value);
        } else {
            expect(n.index < set.size(), "a tree of this primitive set");
            const std::size_t k = set.primitive(n.index).args.size();
            expect(pool.stack.size() >= k, "a tree of this primitive set");
            const std::size_t top = pool.stack.size();
            std::array<std::span<const double>, 4> few;
            std::span<std::span<const double>> args;
            if (k <= few.size()) {
                args = std::span(few.data(), k);
            } else {
                many.resize(k);
                args = std::span(many);
            }
            for (std::size_t j = 0; j < k; ++j) args[j] = pool.buffers[pool.stack[top - 1 - j]];
            apply(set.op(n.index), std::span<const std::span<const double>>(args), out);
            // Deepest first, so the first argument's buffer is reused first.
            pool.free.insert(pool.free.end(), pool.stack.end() - static_cast<std::ptrdiff_t>(k),
                             pool.stack.end());
            pool.stack.resize(top - k);
        }
        pool.stack.push_back(o);
    }
    expect(pool.stack.size() == 1, "a tree of this primitive set");
    return pool.buffers[pool.stack.back()];
}

// The tree's value at each of `rows` rows, passed to f as one view. When the
// tree's pending columns for every row would exceed `budget` bytes, the rows
// are evaluated in blocks (every operation works row by row, so the values
// are the same). apply(op, args, out, first_row): `out` covers the rows from
// `first_row` on.
template <class P, class A, class F>
void evaluate_blocked(const primitives::PrimitiveSet<P>& set, const tree::Tree& t, Columns& pool,
                      std::size_t rows, std::size_t budget, A&& apply, F&& f,
                      const std::atomic<bool>* cancel = nullptr) {
    const std::size_t per_row = column_need(set, t) * sizeof(double);
    if (per_row <= budget / std::max<std::size_t>(rows, 1)) {
        pool.set_rows(rows);
        f(evaluate_columns(set, t, pool,
                           [&](const P& op, std::span<const std::span<const double>> args,
                               std::span<double> out) { apply(op, args, out, std::size_t{0}); },
                           cancel));
        return;
    }
    const std::size_t block = std::max<std::size_t>(1, budget / per_row);
    std::vector<double> all(rows);
    for (std::size_t first = 0; first < rows; first += block) {
        pool.set_rows(std::min(block, rows - first));
        auto v = evaluate_columns(set, t, pool,
                                  [&](const P& op, std::span<const std::span<const double>> args,
                                      std::span<double> out) { apply(op, args, out, first); },
                                  cancel);
        std::copy(v.begin(), v.end(), all.begin() + static_cast<std::ptrdiff_t>(first));
    }
    // A pool of small blocks serves no later call; give its memory back.
    pool.set_rows(0);
    f(std::span<const double>(all));
}

}  // namespace brenvald::gp::evaluate
