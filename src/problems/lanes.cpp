#include "problems/lanes.hpp"

#include "math.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <sleef.h>
#endif

namespace brenvald::problems::lanes {

namespace {

// Pairs through `two`, a last odd argument through `one`.
template <class Two>
void each(std::span<const double> x, std::span<double> out, [[maybe_unused]] Two two,
          double (*one)(double) noexcept) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= x.size(); i += 2) {
        _mm_storeu_pd(out.data() + i, two(_mm_loadu_pd(x.data() + i)));
    }
#endif
    for (; i < x.size(); ++i) out[i] = one(x[i]);
}

}  // namespace

#if defined(__SSE2__)
void cos_each(std::span<const double> x, std::span<double> out) noexcept {
    each(x, out, Sleef_cinz_cosd2_u10sse2, math::cos);
}
void sin_each(std::span<const double> x, std::span<double> out) noexcept {
    each(x, out, Sleef_cinz_sind2_u10sse2, math::sin);
}
#else
void cos_each(std::span<const double> x, std::span<double> out) noexcept {
    each(x, out, nullptr, math::cos);
}
void sin_each(std::span<const double> x, std::span<double> out) noexcept {
    each(x, out, nullptr, math::sin);
}
#endif

}  // namespace brenvald::problems::lanes
