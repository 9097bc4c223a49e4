#include "problems/lanes.hpp"

#include "math.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <sleef.h>
#endif

namespace brenvald::problems::lanes {

void cos_each(std::span<const double> x, std::span<double> out) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= x.size(); i += 2) {
        _mm_storeu_pd(out.data() + i, Sleef_cinz_cosd2_u10sse2(_mm_loadu_pd(x.data() + i)));
    }
#endif
    for (; i < x.size(); ++i) out[i] = math::cos(x[i]);
}

void sin_each(std::span<const double> x, std::span<double> out) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= x.size(); i += 2) {
        _mm_storeu_pd(out.data() + i, Sleef_cinz_sind2_u10sse2(_mm_loadu_pd(x.data() + i)));
    }
#endif
    for (; i < x.size(); ++i) out[i] = math::sin(x[i]);
}

}  // namespace brenvald::problems::lanes
