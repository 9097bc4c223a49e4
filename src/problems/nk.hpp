#pragma once
// The NK fitness landscape on bit strings: n sites, each scored from its own
// bit and those of k neighbours through a table drawn from a seed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "problems/bits.hpp"

namespace brenvald::problems::binary::nk {

class NkLandscape {
  public:
    static constexpr std::string_view name = "NkLandscape";

    // The landscape of (n, k, neighbourhood kind, seed), or the setting refused.
    static Result<NkLandscape> make(std::uint64_t n, std::uint64_t k, bool random,
                                    std::uint64_t seed);

    std::size_t bits() const { return n_; }
    std::size_t k() const { return k_; }
    bool random() const { return random_; }
    std::uint64_t seed() const { return seed_; }
    // Row j: the k neighbours of site j, in table order.
    std::span<const std::size_t> neighbours() const { return neighbours_; }
    // Row j: the 2^(k+1) entries of site j, each odd and below 2^53.
    std::span<const std::uint64_t> contributions() const { return contributions_; }

    // The fitness in (0, 1).
    double evaluate(const Bits& x) const;
    // Searched on each call; nothing when both exact methods are too costly.
    std::optional<BitOptimum> optimum() const;

  private:
    NkLandscape() = default;
    std::uint64_t index(const Bits& x, std::size_t j) const;
    Bits enumerate() const;
    Bits programme() const;

    std::size_t n_ = 0, k_ = 0;
    bool random_ = false;
    std::uint64_t seed_ = 0;
    std::vector<std::size_t> neighbours_;
    std::vector<std::uint64_t> contributions_;
};

}  // namespace brenvald::problems::binary::nk
