#pragma once
// The ZDT suite: five two-objective problems on real genomes and ZDT5 on bit
// strings.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "genome/binary.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems::zdt {

enum class Kind : std::uint8_t { Zdt1, Zdt2, Zdt3, Zdt4, Zdt6 };

template <Kind K>
class Zdt : public UnitBox {
  public:
    // n >= 2 (a Bug otherwise).
    explicit Zdt(std::size_t variables);

    std::string_view name() const;
    Citation cite() const;
    std::size_t objectives() const { return 2; }
    Range gene_bounds(std::size_t i) const;
    Real representation() const;
    // The genome's length stands for n.
    Values evaluate(std::span<const double> x) const;
    std::optional<Front> optimal_front(std::size_t n) const;
    std::optional<Point> ideal_point() const;
    std::optional<Point> nadir_point() const;
};

using Zdt1 = Zdt<Kind::Zdt1>;
using Zdt2 = Zdt<Kind::Zdt2>;
using Zdt3 = Zdt<Kind::Zdt3>;
using Zdt4 = Zdt<Kind::Zdt4>;
using Zdt6 = Zdt<Kind::Zdt6>;

// ZDT5 on bit strings of first_bits + 5 * substrings bits.
class Zdt5 {
  public:
    // first_bits >= 1, substrings >= 1 and at most 2^24 bits (a Bug otherwise).
    Zdt5(std::uint64_t first_bits, std::uint64_t substrings);

    static constexpr std::string_view name() { return "ZDT5"; }
    Citation cite() const;
    std::uint64_t first_bits() const { return b_; }
    std::uint64_t substrings() const { return s_; }
    std::size_t bits() const { return static_cast<std::size_t>(b_ + 5 * s_); }
    genome::binary::Binary representation() const;
    // The genome must have `bits()` bits (a Bug otherwise).
    std::array<double, 2> evaluate(const genome::binary::Bits& x) const;
    Front optimal_front(std::size_t n) const;
    Point ideal_point() const;
    Point nadir_point() const;

  private:
    std::uint64_t b_;
    std::uint64_t s_;
};

}  // namespace brenvald::multi::problems::zdt
