#pragma once
// What the files of the classic functions share: the constants, the blocks
// that feed the two-lane elementary functions, the small powers, the
// dimension check and the optimum helpers. Included only by classic_*.cpp
// and classic.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "problems/classic.hpp"
#include "text/fill.hpp"

namespace brenvald::problems::classic {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double E = 2.718281828459045;
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

// The arguments of the elementary functions are formed per gene into a small
// buffer and sent through the two-lane helpers a block at a time.
constexpr std::size_t BLOCK = 64;

// For every gene i in order: arg(i) into the buffer, the block through
// `each` (a two-lane helper), then take(i, its value for i).
template <class Arg, class Take>
inline void in_blocks(std::span<const double> x, void (*each)(std::span<const double>, std::span<double>),
               Arg arg, Take take) {
    std::array<double, BLOCK> args, out;
    for (std::size_t at = 0; at < x.size(); at += BLOCK) {
        const std::size_t m = std::min(BLOCK, x.size() - at);
        for (std::size_t j = 0; j < m; ++j) args[j] = arg(at + j);
        each(std::span(args.data(), m), out);
        for (std::size_t j = 0; j < m; ++j) take(at + j, out[j]);
    }
}

inline double sq(double x) { return x * x; }
inline double fourth(double x) { return (x * x) * (x * x); }
inline double cube(double x) { return (x * x) * x; }

inline void at_least(std::size_t n, std::size_t minimum, std::string_view name) {
    if (n < minimum) {
        throw Bug(text::fill("{} needs at least {} dimensions, got {}", name, minimum, n));
    }
}

// NaN for a NaN, -1 when the sign bit is set (-0.0 too), else 1.
inline double signum(double x) {
    if (x != x) return NAN_;
    return std::signbit(x) ? -1.0 : 1.0;
}

inline Optimum single(std::vector<double> point, double value, bool proven = true) {
    Optimum o;
    o.points.emplace_back(std::move(point));
    o.value = value;
    o.proven = proven;
    return o;
}

inline Optimum filled(std::size_t n, double coordinate, double value) {
    return single(std::vector<double>(n, coordinate), value);
}

inline Optimum zeros(std::size_t n) { return filled(n, 0.0, 0.0); }
inline Optimum ones(std::size_t n) { return filled(n, 1.0, 0.0); }

// |b|^k by square-and-multiply from the lowest bit.
inline double power(double b, std::uint64_t k) {
    double r = (k & 1) ? b : 1.0;
    while (k > 1) {
        b = b * b;
        k >>= 1;
        if (k & 1) r = r * b;
    }
    return r;
}

#define BOX(T) \
    Owned box(T p) { return std::make_unique<Boxed<T>>(std::move(p)); }

#define SCALABLE_COMMON(T, MIN)                         \
    T::T(std::size_t n_) : n(n_) { at_least(n_, MIN, name); } \
    BOX(T)

#define FIXED_RANGE(T, LO, HI) \
    BOX(T)                     \
    Range T::gene_bounds(std::size_t) const { return {LO, HI}; }

}  // namespace brenvald::problems::classic
