#include "linalg/blas.hpp"

#include <algorithm>

#include "error.hpp"
#include "parallel.hpp"

namespace brenvald::linalg {

void for_each_chunk(std::span<double> data, std::size_t chunk_len, const ChunkFn& f) {
    expect(chunk_len > 0, "for_each_chunk: chunk length is zero");
    const std::size_t count = data.size() / chunk_len + (data.size() % chunk_len != 0);
    parallel::for_each_range(count, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t first = i * chunk_len;
            f(i, data.subspan(first, std::min(chunk_len, data.size() - first)));
        }
    });
}

namespace blas {

void gemv(std::size_t c, std::span<const double> a, std::span<const double> x,
          std::span<double> y) {
    if (c == 0) {
        std::fill(y.begin(), y.end(), 0.0);
        return;
    }
    const std::size_t r = a.size() / c;
    expect(x.size() >= c, "gemv: x is shorter than the column count");
    expect(y.size() >= r, "gemv: y is shorter than the row count");
    const double* p = a.data();
    std::size_t i = 0;
    // Four rows share one pass over x; each row is still summed left to right.
    for (; i + 4 <= r; i += 4) {
        const double* r0 = p + i * c;
        const double* r1 = r0 + c;
        const double* r2 = r1 + c;
        const double* r3 = r2 + c;
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t j = 0; j < c; ++j) {
            const double xj = x[j];
            s0 = s0 + r0[j] * xj;
            s1 = s1 + r1[j] * xj;
            s2 = s2 + r2[j] * xj;
            s3 = s3 + r3[j] * xj;
        }
        y[i] = s0;
        y[i + 1] = s1;
        y[i + 2] = s2;
        y[i + 3] = s3;
    }
    for (; i < r; ++i) {
        const double* row = p + i * c;
        double s = 0.0;
        for (std::size_t j = 0; j < c; ++j) s = s + row[j] * x[j];
        y[i] = s;
    }
}

}  // namespace blas

}  // namespace brenvald::linalg
