#pragma once
// Sine, cosine and powers of many arguments, two at a time where the processor has
// the deterministic two-lane entry points: every result has the same bits
// as math::sin and math::cos of that argument alone.
#include <span>

namespace brenvald::problems::lanes {

// out[i] = math::cos(x[i]); out is at least as long as x.
void cos_each(std::span<const double> x, std::span<double> out) noexcept;
// out[i] = math::sin(x[i]).
void sin_each(std::span<const double> x, std::span<double> out) noexcept;
// out[i] = math::powf(x[i], y).
void pow_each(std::span<const double> x, double y, std::span<double> out) noexcept;
// out[i] = math::ln(x[i]).
void ln_each(std::span<const double> x, std::span<double> out) noexcept;

}  // namespace brenvald::problems::lanes
