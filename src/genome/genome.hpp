#pragma once
// What every genome kind shares: the size limit, per-gene bounds and their
// collection, the interface of a search space, and the exchange of genes
// between two genomes of one search space.
#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.hpp"
#include "genome/kinds.hpp"
#include "rng.hpp"

namespace brenvald {

// The largest size the library accepts from settings: genes, bits, nodes,
// points, individuals. A size equal to it is accepted.
inline constexpr std::uint64_t SIZE_LIMIT = 16777216;  // 2^24

// InvalidSetting on `setting`: "must be at most 16777216 (2^24), got {n}".
Error size_over_limit(std::string_view setting, std::uint64_t n);
// Succeeds when n <= SIZE_LIMIT, else the error above.
Status check_size(std::string_view setting, std::uint64_t n);

}  // namespace brenvald

namespace brenvald::genome {

using brenvald::SIZE_LIMIT;

// A closed range [lo, hi], both ends included: f64 for real genes, i64 for
// integer genes.
template <class T>
struct Bound {
    T lo;
    T hi;
    friend bool operator==(const Bound&, const Bound&) = default;
};

// InvalidSetting on "bounds": "at most 16777216 (2^24) genes, got {count}".
Error too_many_genes(std::uint64_t count);
// The same with "more" as the count, for a sequence of unknown length.
Error too_many_genes_more();

namespace detail {
template <class T, class Item>
Bound<T> to_bound(Item&& item) {
    if constexpr (std::is_same_v<std::remove_cvref_t<Item>, Bound<T>>) {
        return item;
    } else {
        auto&& [lo, hi] = item;  // a pair, a 2-tuple or a 2-array
        return Bound<T>{static_cast<T>(lo), static_cast<T>(hi)};
    }
}
}  // namespace detail

// Gathers bounds from any sequence of Bound<T> or (lo, hi) pairs, under the
// size limit. A sequence that knows its length is refused with that length
// before anything is copied; any other stops after SIZE_LIMIT items and is
// refused with "more" if it still yields one. Whether a range is empty or
// finite is the constructor's business, not this one's.
template <class T, std::ranges::input_range R>
Result<std::vector<Bound<T>>> collect_bounds(R&& seq) {
    std::vector<Bound<T>> out;
    if constexpr (std::ranges::sized_range<R>) {
        auto count = static_cast<std::uint64_t>(std::ranges::size(seq));
        if (count > SIZE_LIMIT) return fail(too_many_genes(count));
        out.reserve(static_cast<std::size_t>(count));
    }
    auto it = std::ranges::begin(seq);
    auto end = std::ranges::end(seq);
    for (; it != end && out.size() < SIZE_LIMIT; ++it) out.push_back(detail::to_bound<T>(*it));
    if (it != end) return fail(too_many_genes_more());
    return out;
}

// A search space: draws random genomes for initial populations and checks
// genomes that come from outside. Built once, validated by its constructor,
// immutable afterwards and shared read-only between threads.
//   random_genome(rng): never fails; draws in the order its kind fixes, so
//     equal streams give equal genomes; the genome passes validate.
//   validate(genome): InvalidGenome with the kind's reason, or success;
//     changes nothing.
template <class R>
concept Representation = requires(const R& r, rng::StreamRng& rng, const typename R::Genome& g) {
    typename R::Genome;
    { r.random_genome(rng) } -> std::same_as<typename R::Genome>;
    { r.validate(g) } -> std::same_as<Status>;
};

// Genomes whose positions correspond one to one between two genomes of one
// search space (not permutations or trees). Both operations change both
// genomes in place. Different lengths, or a range outside the genome, are
// programming errors (Bug) raised before anything is exchanged.
//   swap_range(other, start, end): exchanges positions start <= i < end.
//   swap_uniform(other, rng, p): exchanges each position with probability p,
//     positions chosen by StreamRng::chosen with Chance(p).
template <class G>
concept SwapGenes = requires(G& a, G& b, std::size_t i, rng::StreamRng& rng, double p) {
    a.swap_range(b, i, i);
    a.swap_uniform(b, rng, p);
};

// The stops of SwapGenes.
[[noreturn]] void different_lengths();
[[noreturn]] void range_out_of_bounds(std::size_t start, std::size_t end, std::size_t len);

// SwapGenes for genomes held as one vector of genes.
template <class T>
void swap_range(std::span<T> a, std::span<T> b, std::size_t start, std::size_t end) {
    if (a.size() != b.size()) different_lengths();
    if (start > end || end > a.size()) range_out_of_bounds(start, end, a.size());
    std::swap_ranges(a.begin() + start, a.begin() + end, b.begin() + start);
}

template <class T>
void swap_uniform(std::span<T> a, std::span<T> b, rng::StreamRng& rng, double p) {
    // Lengths are checked at the first exchange: with nothing selected the
    // call returns quietly.
    rng.chosen(rng::Chance(p), a.size(), [&](rng::StreamRng&, std::size_t i) {
        if (a.size() != b.size()) different_lengths();
        std::swap(a[i], b[i]);
    });
}

// The genes of a vector genome, one T per gene, and what every such genome
// offers by position; Self is the genome.
template <class Self, class T>
struct GeneList {
    std::vector<T> genes;

    GeneList() = default;
    explicit GeneList(std::vector<T> g) : genes(std::move(g)) {}

    std::size_t len() const { return genes.size(); }
    T& operator[](std::size_t i) { return genes[i]; }
    T operator[](std::size_t i) const { return genes[i]; }

    // SwapGenes, on the genes only.
    void swap_range(Self& other, std::size_t start, std::size_t end) {
        genome::swap_range(std::span(genes), std::span(other.genes), start, end);
    }
    void swap_uniform(Self& other, rng::StreamRng& rng, double p) {
        genome::swap_uniform(std::span(genes), std::span(other.genes), rng, p);
    }

    friend bool operator==(const GeneList&, const GeneList&) = default;
};

// The genes of a debug text: "[1, 2, 3]", a double in its shortest
// round-trip form.
std::string list_text(std::span<const std::uint64_t> values);
std::string list_text(std::span<const std::int64_t> values);
std::string list_text(std::span<const double> values);

// A hash of a sequence of 64-bit words, for hashes that must agree with a
// bitwise equality (feed the length first). Not stable across versions.
class WordHash {
  public:
    void add(std::uint64_t w) {
        w *= 0x9E3779B97F4A7C15ull;
        h_ = (std::rotl(h_, 23) ^ w ^ (w >> 29)) * 0xBF58476D1CE4E5B9ull;
    }
    void add_bits(double x) { add(std::bit_cast<std::uint64_t>(x)); }
    // Every value in order: an integer as its 64-bit word, a double by its bits.
    template <class T>
    void add_all(std::span<const T> values) {
        for (T x : values) {
            if constexpr (std::is_floating_point_v<T>) {
                add_bits(x);
            } else {
                add(static_cast<std::uint64_t>(x));
            }
        }
    }
    std::size_t value() const { return static_cast<std::size_t>(h_ ^ (h_ >> 31)); }

    // The hash of a length and then every value.
    template <class T>
    static std::size_t of(std::uint64_t length, std::span<const T> values) {
        WordHash h;
        h.add(length);
        h.add_all(values);
        return h.value();
    }

  private:
    std::uint64_t h_ = 0x243F6A8885A308D3ull;
};

}  // namespace brenvald::genome

namespace brenvald::genome {

// The genomes that std::hash hashes by their own hash().
template <class G>
concept SelfHashing =
    std::same_as<G, binary::Bits> || std::same_as<G, integer::Integers> ||
    std::same_as<G, real::Reals> || std::same_as<G, permutation::Order> ||
    std::same_as<G, adaptive::AdaptiveReals>;

}  // namespace brenvald::genome

template <brenvald::genome::SelfHashing G>
struct std::hash<G> {
    std::size_t operator()(const G& g) const { return g.hash(); }
};
