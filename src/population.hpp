#pragma once
// The ordered collection of individuals, and the ranking operations of
// single-objective ones. Every operation keeps the earlier of two equal individuals
// ahead of the later one.
#include <concepts>
#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "fitness.hpp"
#include "individual.hpp"

namespace brenvald::population {

using fitness::Fitness;
using fitness::Objective;
using individual::Individual;

namespace detail {

// The fitness fields of a vector of individuals, read in place, so that the
// ranking code below is compiled once for every genome type.
struct FitnessView {
    const std::byte* base;
    std::size_t stride;
    std::size_t size;

    const std::optional<Fitness>& operator[](std::size_t i) const {
        return *reinterpret_cast<const std::optional<Fitness>*>(base + i * stride);
    }
    FitnessView prefix(std::size_t n) const { return {base, stride, n}; }
};

template <class G>
FitnessView view(const std::vector<Individual<G>>& v) {
    if (v.empty()) return {nullptr, sizeof(Individual<G>), 0};
    return {reinterpret_cast<const std::byte*>(&v[0].fitness), sizeof(Individual<G>), v.size()};
}

// Earliest index among the best evaluated individuals, or none.
std::optional<std::size_t> best_index(FitnessView v, Objective o);
// As best_index, but index 0 is the starting best whether evaluated or not.
std::size_t best_from_first(FitnessView v, Objective o);
// The positions in stable best-first order.
std::vector<std::size_t> stable_order(FitnessView v, Objective o);
// The positions of the n best (ties to the earlier), ascending; 2 <= n < size.
std::vector<std::size_t> chosen_best(FitnessView v, std::size_t n, Objective o);

// Reorders v so that position i holds what stood at order[i], by moves.
template <class T>
void apply_order(std::vector<T>& v, std::vector<std::size_t> order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        T held = std::move(v[start]);
        std::size_t j = start;
        while (order[j] != start) {
            std::size_t k = order[j];
            v[j] = std::move(v[k]);
            order[j] = j;
            j = k;
        }
        v[j] = std::move(held);
        order[j] = j;
    }
}

template <class T>
std::vector<T> cut_after(std::vector<T>& v, std::size_t n) {
    std::vector<T> removed(std::make_move_iterator(v.begin() + n),
                           std::make_move_iterator(v.end()));
    v.erase(v.begin() + n, v.end());
    return removed;
}

}  // namespace detail

template <class G>
std::optional<std::size_t> best_index(const std::vector<Individual<G>>& v, Objective o) {
    return detail::best_index(detail::view(v), o);
}

// Stable: equal individuals keep their order; invalid ones come just before
// the unevaluated ones, which end up last.
template <class G>
void sort_best_first(std::vector<Individual<G>>& v, Objective o) {
    detail::apply_order(v, detail::stable_order(detail::view(v), o));
}

// Keeps the first n of a stable best-first sort at the front, sorted, and
// returns the removed individuals. Avoids a full sort when few are kept.
template <class G>
std::vector<Individual<G>> keep_best(std::vector<Individual<G>>& v, std::size_t n, Objective o) {
    const std::size_t len = v.size();
    if (n == 0) {
        std::vector<Individual<G>> all = std::move(v);
        v.clear();
        return all;
    }
    if (n >= len) {
        sort_best_first(v, o);
        return {};
    }
    if (n > len / 2) {
        sort_best_first(v, o);
        return detail::cut_after(v, n);
    }
    using std::swap;
    if (n == 1) {
        std::size_t b = detail::best_from_first(detail::view(v), o);
        if (b != 0) swap(v[0], v[b]);
        return detail::cut_after(v, 1);
    }
    auto chosen = detail::chosen_best(detail::view(v), n, o);
    // Ascending indices: each swap takes a chosen individual from a position
    // not yet touched, so they arrive in their previous relative order.
    for (std::size_t i = 0; i < n; ++i) {
        if (chosen[i] != i) swap(v[i], v[chosen[i]]);
    }
    detail::apply_order(v, detail::stable_order(detail::view(v).prefix(n), o));
    return detail::cut_after(v, n);
}

// An algorithm's ordered individuals, evaluated with E: the single-objective
// fitness, or the scores of a multi-objective run. The ranking operations
// exist for the single-objective fitness only.
template <class G, class E = Fitness>
struct Population {
    using Genome = G;
    using Evaluation = E;
    using IndividualT = Individual<G, E>;

    std::vector<IndividualT> individuals;

    Population() = default;
    explicit Population(std::vector<IndividualT> v) : individuals(std::move(v)) {}

    std::size_t size() const { return individuals.size(); }
    bool empty() const { return individuals.empty(); }
    IndividualT& operator[](std::size_t i) { return individuals[i]; }
    const IndividualT& operator[](std::size_t i) const { return individuals[i]; }
    auto begin() { return individuals.begin(); }
    auto end() { return individuals.end(); }
    auto begin() const { return individuals.begin(); }
    auto end() const { return individuals.end(); }

    std::optional<std::size_t> best_index(Objective o) const
        requires std::same_as<E, Fitness>
    {
        return population::best_index(individuals, o);
    }
    void sort_best_first(Objective o)
        requires std::same_as<E, Fitness>
    {
        population::sort_best_first(individuals, o);
    }
    std::vector<IndividualT> keep_best(std::size_t n, Objective o)
        requires std::same_as<E, Fitness>
    {
        return population::keep_best(individuals, n, o);
    }

    friend bool operator==(const Population&, const Population&) = default;
};

}  // namespace brenvald::population
