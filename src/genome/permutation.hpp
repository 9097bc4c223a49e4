#pragma once
// Orderings: the search space Permutation (a length n) and its genome Order,
// each of 0..n-1 exactly once.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "error.hpp"
#include "genome/genome.hpp"
#include "rng.hpp"

namespace brenvald::genome::permutation {

// A permutation of 0..n-1 (the empty order has n = 0). The entries can be
// rearranged in place but not added or removed.
class Order {
  public:
    Order() = default;

    // Takes v over when it is a permutation of 0..n-1, n its length; else
    // InvalidGenome "not a permutation of 0..{n}: {v} is out of range or
    // repeated" for the first offending value.
    static Result<Order> make(std::vector<std::size_t> v);
    // 0, 1, ..., n-1.
    static Order identity(std::size_t n);

    std::size_t len() const { return entries_.size(); }
    std::span<std::size_t> entries() { return entries_; }
    std::span<const std::size_t> entries() const { return entries_; }
    std::size_t& operator[](std::size_t i) { return entries_[i]; }
    std::size_t operator[](std::size_t i) const { return entries_[i]; }
    // Gives the entries back, e.g. to reuse their storage.
    std::vector<std::size_t> into_entries() && { return std::move(entries_); }

    // Order([2, 0, 1])
    std::string debug() const;
    std::size_t hash() const;

    friend bool operator==(const Order&, const Order&) = default;

  private:
    friend class Permutation;
    explicit Order(std::vector<std::size_t> v) : entries_(std::move(v)) {}

    std::vector<std::size_t> entries_;
};

// The search space of orders of one length, 1 to 2^24.
class Permutation {
  public:
    using Genome = Order;

    // InvalidSetting on "len": "a permutation needs at least 1 gene", then
    // "must be at most 16777216 (2^24), got {}".
    static Result<Permutation> make(std::size_t len);

    std::size_t len() const { return len_; }

    // Representation: the identity shuffled from the last position down, one
    // bounded draw below i + 1 for i = n-1, ..., 1 (none for n = 1).
    Order random_genome(rng::StreamRng& rng) const;
    // Lengths only: InvalidGenome "expected {} genes, got {}". Stored orders
    // are checked by Order::make when read back.
    Status validate(const Order& g) const;

    friend bool operator==(const Permutation&, const Permutation&) = default;

  private:
    explicit Permutation(std::size_t len) : len_(len) {}

    std::size_t len_;
};

static_assert(Representation<Permutation>);

}  // namespace brenvald::genome::permutation
