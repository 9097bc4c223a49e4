#pragma once
// The one loop behind the row-by-row sums of products (matrix times vector,
// squared row lengths, a network layer's weighted inputs).
#include <cstddef>

namespace brenvald::linalg {

// For t < count, in order: put(t, s), with s the sum over j < len, from +0 and
// j in order, of term(row(t), j). Four rows go side by side, which only
// interleaves independent sums: every s has the bits of one row after another.
template <class Row, class Term, class Put>
[[gnu::always_inline]] inline void row_sums(std::size_t count, std::size_t len, Row row,
                                            Term term, Put put) {
    std::size_t t = 0;
    for (; t + 4 <= count; t += 4) {
        const double* r0 = row(t);
        const double* r1 = row(t + 1);
        const double* r2 = row(t + 2);
        const double* r3 = row(t + 3);
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (std::size_t j = 0; j < len; ++j) {
            s0 += term(r0, j);
            s1 += term(r1, j);
            s2 += term(r2, j);
            s3 += term(r3, j);
        }
        put(t, s0);
        put(t + 1, s1);
        put(t + 2, s2);
        put(t + 3, s3);
    }
    for (; t < count; ++t) {
        const double* r = row(t);
        double s = 0.0;
        for (std::size_t j = 0; j < len; ++j) s += term(r, j);
        put(t, s);
    }
}

}  // namespace brenvald::linalg
