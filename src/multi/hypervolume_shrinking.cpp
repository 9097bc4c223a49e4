// A point set whose contributions follow the removal of its points.
#include "multi/indicator_parts.hpp"

#include <utility>

#include "error.hpp"

namespace brenvald::multi::indicator {

namespace {

// No position: the end of a link, or a point that is not counted.
constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();

}  // namespace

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

}  // namespace brenvald::multi::indicator
