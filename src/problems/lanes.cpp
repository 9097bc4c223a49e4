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
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128d power = _mm_set1_pd(y);
    for (; i + 2 <= x.size(); i += 2) {
        _mm_storeu_pd(out.data() + i, Sleef_cinz_powd2_u10sse2(_mm_loadu_pd(x.data() + i), power));
    }
#endif
    for (; i < x.size(); ++i) out[i] = math::powf(x[i], y);
}

}  // namespace brenvald::problems::lanes
