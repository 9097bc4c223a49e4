/*
 * Lends out column pools, the thread's kept one or a fresh one while that is taken, and works out
 * how many columns a tree needs.
 */
#include "gp/evaluate.hpp"

namespace brenvald::gp::evaluate {

namespace {

// One pool per thread, kept across trees and calls.
thread_local Columns kept;

}  // namespace

PoolLease::PoolLease() {
    if (kept.borrowed) {
        own_.emplace();
        pool_ = &*own_;
    } else {
        pool_ = &kept;
    }
    pool_->borrowed = true;
}

PoolLease::~PoolLease() { pool_->borrowed = false; }

std::size_t column_need(const primitives::SetCore& set, const tree::Tree& t) {
    std::size_t pending = 0;
    std::size_t need = 0;
    // Same order as the evaluation: for f(x, y) the needs are 1, 2 and, with both arguments
    // pending, 3.
    for (std::size_t i = t.nodes.size(); i-- > 0;) {
        const tree::Node& n = t.nodes[i];
        need = std::max(need, pending + 1);
        std::size_t k = 0;
        if (!n.constant) {
            expect(n.index < set.size(), "a tree of this primitive set");
            k = set.primitive(n.index).args.size();
        }
        expect(pending >= k, "a tree of this primitive set");
        pending = pending - k + 1;
    }
    return need;
}

}  // namespace brenvald::gp::evaluate
