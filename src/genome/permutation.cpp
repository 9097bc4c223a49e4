/*
 * Makes and checks orderings of 0..n-1. Order::make tests a list that comes from outside, while
 * random_genome starts from the identity and shuffles it, which keeps every entry.
 * Permutation::validate then compares lengths alone.
 */
#include "genome/permutation.hpp"

#include <numeric>

#include "text/fill.hpp"

namespace brenvald::genome::permutation {

Result<Order> Order::make(std::vector<std::size_t> v) {
    const std::size_t n = v.size();
    if (n == 0) return Order(std::move(v));
    // If n values are all below n and none repeats, they must cover 0..n-1, so no final count is
    // needed.
    std::vector<bool> seen(n, false);
    for (std::size_t x : v) {
        // The range test comes first because it guards the index into seen. For [0, 3, 1] the 3 is
        // reported, for [0, 2, 2] the second 2.
        if (x >= n || seen[x]) {
            return fail(error::invalid_genome(
                text::fill("not a permutation of 0..{}: {} is out of range or repeated", n, x)));
        }
        seen[x] = true;
    }
    return Order(std::move(v));
}

Order Order::identity(std::size_t n) {
    std::vector<std::size_t> v(n);
    std::iota(v.begin(), v.end(), std::size_t{0});
    return Order(std::move(v));
}

std::string Order::debug() const {
    return "Order(" + list_text(std::span<const std::uint64_t>(entries_)) + ")";
}

std::size_t Order::hash() const {
    return WordHash::of(entries_.size(), std::span<const std::uint64_t>(entries_));
}

Result<Permutation> Permutation::make(std::size_t len) {
    if (len == 0) return fail(error::invalid_setting("len", "a permutation needs at least 1 gene"));
    if (len > SIZE_LIMIT) return fail(size_over_limit("len", len));
    return Permutation(len);
}

Order Permutation::random_genome(rng::StreamRng& rng) const {
    Order o = Order::identity(len_);
    rng.shuffle(std::span(o.entries_));
    return o;
}

Status Permutation::validate(const Order& g) const {
    if (g.len() != len_) {
        return fail(error::invalid_genome(text::fill("expected {} genes, got {}", len_, g.len())));
    }
    return {};
}

}  // namespace brenvald::genome::permutation
