#pragma once
// The evaluation of one candidate of a multi-objective run: M objective values
// (2 to 6, a run-time count) and one constraint violation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"
#include "serial/codec.hpp"

namespace brenvald::multi::scores {

inline constexpr std::size_t min_objectives = 2;
inline constexpr std::size_t max_objectives = 6;

class Scores {
  public:
    // Every objective value the canonical quiet NaN, violation +0.0.
    static Scores failed(std::size_t m);

    // Checks the violation first (NaN, then negative), then the objective values.
    static Result<Scores> try_constrained(std::span<const double> values, double violation);
    // The same checks; the failed score wherever try_constrained refuses.
    static Scores constrained(std::span<const double> values, double violation);
    // Objective values alone: try_constrained with violation 0.
    static Result<Scores> from_values(std::span<const double> values);

    std::size_t size() const { return m_; }
    std::span<const double> values() const { return {values_.data(), m_}; }
    double operator[](std::size_t j) const { return values_[j]; }
    double violation() const { return violation_; }

    // Objective 0 decides: the invariants keep every value NaN or none.
    bool is_failed() const { return values_[0] != values_[0]; }
    bool is_feasible() const { return !is_failed() && violation_ == 0.0; }

    // Failed scores are equal to each other and to nothing else; otherwise
    // every value and the violation compare equal.
    friend bool operator==(const Scores& a, const Scores& b);

    // The checks of a saved record once its doubles are read: every value NaN
    // gives the failed score whatever the violation; otherwise try_constrained.
    static std::optional<Scores> from_saved(std::span<const double> values, double violation);

  private:
    static Scores normalized(std::span<const double> values, double violation);

    std::array<double, max_objectives> values_{};
    double violation_ = 0.0;
    std::uint8_t m_ = 0;
};

}  // namespace brenvald::multi::scores

namespace brenvald::serial {

// The M values, then the violation, as f64 with no count: the reader takes M
// from Reader::objectives(). A record whose values are all NaN reads as the
// failed score; any other that breaks the invariants is Refused.
template <>
struct Codec<multi::scores::Scores> {
    static void write(Writer& w, const multi::scores::Scores& s);
    static Decoded<multi::scores::Scores> read(Reader& r);
};

}  // namespace brenvald::serial
