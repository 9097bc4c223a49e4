#pragma once
// The 0/1 knapsack on bit strings (bit i packs item i), its exact optimum,
// and a generator of reproducible instances of eleven classes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "problems/bits.hpp"

namespace brenvald::problems::binary::knapsack {

class Knapsack {
  public:
    static constexpr std::string_view name = "Knapsack";

    // Takes the lists over; refuses counts and totals out of range.
    static Result<Knapsack> make(std::vector<std::uint64_t> weights,
                                 std::vector<std::uint64_t> profits, std::uint64_t capacity);

    std::size_t bits() const { return weights_.size(); }
    std::span<const std::uint64_t> weights() const { return weights_; }
    std::span<const std::uint64_t> profits() const { return profits_; }
    std::uint64_t capacity() const { return capacity_; }

    // (total weight, total profit) of the packed items.
    std::pair<std::uint64_t, std::uint64_t> totals(const Bits& x) const;
    // (profit, weight above the capacity).
    std::pair<double, double> evaluate(const Bits& x) const;
    // The one inequality: weight - capacity.
    double constraint(const Bits& x) const;
    // Nothing when n (C + 1) exceeds 2^28, C = min(total weight, capacity).
    std::optional<BitOptimum> optimum() const;

  private:
    Knapsack() = default;
    std::vector<std::uint64_t> weights_, profits_;
    std::uint64_t capacity_ = 0;
};

enum class Distribution : std::uint8_t { uncorrelated, weakly_correlated, strongly_correlated };

// The class by its number (0 to 10) and the parameters of the four that have any.
struct KnapsackClass {
    std::uint8_t index = 0;
    std::uint64_t v = 0, m = 0;  // spanner
    Distribution distribution = Distribution::uncorrelated;
    std::uint64_t k1 = 0, k2 = 0, d = 0;  // multiple strongly correlated; d also profit ceiling
    std::uint64_t numerator = 0, denominator = 0;  // circle
};

inline constexpr std::uint8_t SPANNER = 7, MULTIPLE_STRONGLY_CORRELATED = 8, PROFIT_CEILING = 9,
                              CIRCLE = 10;

struct KnapsackGenerator {
    KnapsackClass klass;
    std::uint64_t items = 0, range = 0, instance = 0, instances = 0, seed = 0;

    Result<Knapsack> generate() const;
};

// The largest r with r * r <= q.
std::uint64_t isqrt(unsigned __int128 q);

// A 128-bit count in decimal.
std::string decimal(unsigned __int128 x);

}  // namespace brenvald::problems::binary::knapsack
