#pragma once
// What every ask returns: a read-only view of the algorithm's individuals and
// the positions of those to evaluate, in evaluation order.
#include <cstddef>
#include <iterator>
#include <span>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "individual.hpp"

namespace brenvald::algorithm {

template <class G, class E = fitness::Fitness>
class Candidates {
  public:
    using Genome = G;
    using IndividualT = individual::Individual<G, E>;

    Candidates() = default;
    Candidates(std::span<const IndividualT> individuals, std::span<const std::size_t> indices)
        : individuals_(individuals), indices_(indices) {}

    std::span<const IndividualT> individuals() const { return individuals_; }
    std::span<const std::size_t> indices() const { return indices_; }
    // The candidate count n.
    std::size_t size() const { return indices_.size(); }
    bool empty() const { return indices_.empty(); }

    // The genome of the individual at position i of `individuals`.
    const G& at(std::size_t i) const {
        expect(i < individuals_.size(), "candidate index below the number of individuals");
        return individuals_[i].genome;
    }
    // The genome of candidate p.
    const G& genome(std::size_t p) const {
        expect(p < indices_.size(), "position in bounds");
        return at(indices_[p]);
    }

    // `iter`: the genomes of candidates 0..n-1, in that order.
    class Iterator {
      public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = G;
        using difference_type = std::ptrdiff_t;
        using pointer = const G*;
        using reference = const G&;
        Iterator() = default;
        Iterator(const Candidates* c, std::size_t p) : c_(c), p_(p) {}
        const G& operator*() const { return c_->genome(p_); }
        Iterator& operator++() {
            ++p_;
            return *this;
        }
        Iterator operator++(int) {
            auto t = *this;
            ++p_;
            return t;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.p_ == b.p_; }

      private:
        const Candidates* c_ = nullptr;
        std::size_t p_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, indices_.size()); }

    // The genomes of all candidates as one list of references, for a batch
    // call; room for exactly n, nothing for n = 0.
    std::vector<const G*> collect() const {
        std::vector<const G*> out;
        if (indices_.empty()) return out;
        out.reserve(indices_.size());
        for (std::size_t p = 0; p < indices_.size(); ++p) out.push_back(&genome(p));
        return out;
    }

  private:
    std::span<const IndividualT> individuals_;
    std::span<const std::size_t> indices_;
};

}  // namespace brenvald::algorithm
