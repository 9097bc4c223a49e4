/*
 * Passes whole arrays to the math::lanes routines as pointers, steps and a count taken from x, so
 * out must have room for x.size() results.
 */
#include "problems/lanes.hpp"

#include "math.hpp"

namespace brenvald::problems::lanes {

void cos_each(std::span<const double> x, std::span<double> out) noexcept {
    math::lanes::cos(x.data(), 1, x.size(), out.data());
}
void sin_each(std::span<const double> x, std::span<double> out) noexcept {
    math::lanes::sin(x.data(), 1, x.size(), out.data());
}

void pow_each(std::span<const double> x, double y, std::span<double> out) noexcept {
    // A step of 0 reuses the single y for all elements.
    math::lanes::powf(x.data(), 1, &y, 0, x.size(), out.data());
}
void ln_each(std::span<const double> x, std::span<double> out) noexcept {
    math::lanes::ln(x.data(), 1, x.size(), out.data());
}

}  // namespace brenvald::problems::lanes
