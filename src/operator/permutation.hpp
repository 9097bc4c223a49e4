#pragma once
// Crossovers and mutations of permutations, with the per-thread buffers they
// reuse so that none allocates once the buffers have grown to the genome
// length.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "genome/permutation.hpp"
#include "rng.hpp"

namespace brenvald::op::permutation {

using genome::permutation::Order;
using genome::permutation::Permutation;

// The neighbours of one value in an edge table: at most 4, in insertion order.
struct EdgeList {
    std::array<std::size_t, 4> values{};
    std::uint8_t len = 0;

    std::span<const std::size_t> view() const { return {values.data(), len}; }
    // Appends v unless it is `self` or already listed.
    void add(std::size_t self, std::size_t v);
    // Removes v if listed; later entries move up one place.
    void remove(std::size_t v);
};

// Reusable buffers; each operation clears and sizes what it uses.
struct Scratch {
    std::vector<std::size_t> index1;
    std::vector<std::size_t> index2;
    std::vector<std::uint8_t> flags;
    std::vector<EdgeList> edges1;
    std::vector<EdgeList> edges2;
};

namespace detail {
// The thread's buffers, taken out of its slot (which keeps an empty set meanwhile).
Scratch take_scratch();
// Puts them back, releasing whatever the slot held meanwhile.
void return_scratch(Scratch&& s);
}  // namespace detail

// Runs f with the calling thread's buffers; they keep their capacity between
// calls on one thread. A nested call gets fresh (empty) buffers.
template <class F>
decltype(auto) with_scratch(F&& f) {
    struct Lease {
        Scratch s = detail::take_scratch();
        ~Lease() { detail::return_scratch(std::move(s)); }
    } lease;
    return f(lease.s);
}

// The order-crossover fill: child keeps child[lo..hi); the donor's other
// values follow in the donor's order from position hi, written from hi on,
// wrapping. `flags` is resized to n.
void ordered(std::span<std::size_t> child, std::span<const std::size_t> donor, std::size_t lo,
             std::size_t hi, std::vector<std::uint8_t>& flags);
// Puts donor_segment into child[lo..lo + len), each displaced value moving to
// where the incoming value stood. `position` is resized to n.
void partially_mapped(std::span<std::size_t> child, std::span<const std::size_t> donor_segment,
                      std::size_t lo, std::vector<std::size_t>& position);
// The ring neighbours of each value in x, then in y (n >= 3 for both).
void edges(std::span<const std::size_t> x, std::span<const std::size_t> y,
           std::vector<EdgeList>& table);
// Builds child from the table starting at `start`; consumes the table.
void edge_recombination(std::vector<EdgeList>& table, std::size_t start,
                        std::span<std::size_t> child, std::vector<std::size_t>& unplaced,
                        std::vector<std::size_t>& where, rng::StreamRng& rng);

// The segment [lo, hi) of the order and partially mapped crossovers (n >= 2):
// sample_pair over n + 1, drawn again while it is the whole genome.
std::pair<std::size_t, std::size_t> crossover_segment(std::size_t n, rng::StreamRng& rng);
// The segment of the inversion and scramble mutations (n >= 2): sample_pair
// over n + 1, drawn again while it holds fewer than 2 entries.
std::pair<std::size_t, std::size_t> mutation_segment(std::size_t n, rng::StreamRng& rng);

struct OrderCrossover {
    void crossover(const Permutation& rep, Order& a, Order& b, rng::StreamRng& rng) const;
    bool recombines() const { return true; }
    friend bool operator==(const OrderCrossover&, const OrderCrossover&) = default;
};

struct PartiallyMappedCrossover {
    void crossover(const Permutation& rep, Order& a, Order& b, rng::StreamRng& rng) const;
    bool recombines() const { return true; }
    friend bool operator==(const PartiallyMappedCrossover&,
                           const PartiallyMappedCrossover&) = default;
};

// No draws: the second, fourth, ... cycles found (from position 0 on) are exchanged.
struct CycleCrossover {
    void crossover(const Permutation& rep, Order& a, Order& b, rng::StreamRng& rng) const;
    bool recombines() const { return true; }
    friend bool operator==(const CycleCrossover&, const CycleCrossover&) = default;
};

struct EdgeRecombinationCrossover {
    void crossover(const Permutation& rep, Order& a, Order& b, rng::StreamRng& rng) const;
    bool recombines() const { return true; }
    friend bool operator==(const EdgeRecombinationCrossover&,
                           const EdgeRecombinationCrossover&) = default;
};

// Reverses a segment of at least 2 entries.
struct InversionMutation {
    void mutate(const Permutation& rep, Order& g, rng::StreamRng& rng) const;
    friend bool operator==(const InversionMutation&, const InversionMutation&) = default;
};

// Moves one entry to another position.
struct InsertionMutation {
    void mutate(const Permutation& rep, Order& g, rng::StreamRng& rng) const;
    friend bool operator==(const InsertionMutation&, const InsertionMutation&) = default;
};

// Shuffles a segment of at least 2 entries until it differs.
struct ScrambleMutation {
    void mutate(const Permutation& rep, Order& g, rng::StreamRng& rng) const;
    friend bool operator==(const ScrambleMutation&, const ScrambleMutation&) = default;
};

}  // namespace brenvald::op::permutation
