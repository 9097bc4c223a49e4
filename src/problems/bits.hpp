#pragma once
// Maximised benchmark problems on bit strings: OneMax, LeadingOnes, the
// deceptive trap and the royal roads R1 and R2.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "genome/binary.hpp"
#include "problems/problem.hpp"

namespace brenvald::problems::binary {

using genome::binary::Binary;
using genome::binary::Bits;

// Every optimal bit string the problem knows, the value there, and whether it
// is proven.
using BitOptimum = OptimumOf<Bits>;

// The representation of n bits; the problem constructors have checked n.
Binary binary(std::size_t n);

// A Bug "{name} takes genomes of {n} bits" unless x has n bits.
void check_bits(std::string_view name, std::size_t n, const Bits& x);

// The all-ones string of n bits.
Bits ones(std::size_t n);

// Set bits of x in [lo, hi).
std::uint64_t count_ones(const Bits& x, std::size_t lo, std::size_t hi);

// OneMax, the count of set bits, and LeadingOnes (`Leading`), the count of
// set bits before the first clear one; both best at all ones.
template <bool Leading>
class Ones {
  public:
    static constexpr std::string_view name = Leading ? "LeadingOnes" : "OneMax";
    explicit Ones(std::uint64_t n);
    std::size_t bits() const { return n_; }
    double evaluate(const Bits& x) const;
    BitOptimum optimum() const;

  private:
    std::size_t n_;
};

using OneMax = Ones<false>;
using LeadingOnes = Ones<true>;

class Trap {
  public:
    static constexpr std::string_view name = "Trap";
    static Result<Trap> with_values(std::uint64_t blocks, std::uint64_t k, double a, double b,
                                    std::uint64_t z);
    std::size_t bits() const { return blocks_ * k_; }
    double evaluate(const Bits& x) const;
    BitOptimum optimum() const;

  private:
    Trap() = default;
    std::size_t blocks_ = 0, k_ = 0, z_ = 0;
    double a_ = 0.0, b_ = 0.0;
};

class RoyalRoad {
  public:
    // R1; a Bug on sizes the settings refuse first.
    static RoyalRoad make(std::uint64_t blocks, std::uint64_t block_size);
    // R2: blocks must be a power of 2.
    static RoyalRoad hierarchical(std::uint64_t blocks, std::uint64_t block_size);
    std::string_view name() const { return hierarchical_ ? "RoyalRoadR2" : "RoyalRoadR1"; }
    bool is_hierarchical() const { return hierarchical_; }
    std::size_t bits() const { return blocks_ * block_size_; }
    double evaluate(const Bits& x) const;
    BitOptimum optimum() const;

  private:
    RoyalRoad(std::size_t blocks, std::size_t block_size, bool h)
        : blocks_(blocks), block_size_(block_size), hierarchical_(h) {}
    std::size_t blocks_, block_size_;
    bool hierarchical_;
};

}  // namespace brenvald::problems::binary
