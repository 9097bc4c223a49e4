/*
 * Cuts one genome's rows out of batch-wide buffers, leaving the bounds checks to `row`, which
 * answers with an absent slot.
 */
#include "engine/extras.hpp"

namespace brenvald::engine::extras {

namespace {
std::size_t product(std::size_t a, std::size_t b) {
    std::size_t r = 0;
    // With SIZE_MAX as length, `row` finds no fit at k = 0 or 1 and overflows from k = 2 on.
    if (__builtin_mul_overflow(a, b, &r)) return SIZE_MAX;  // then counts as out of range
    return r;
}
}  // namespace

Extras BatchExtras::get(std::size_t k) const {
    return Extras{row(gradients, k, genes), row(constraint_values, k, constraints),
                  row(jacobian, k, product(genes, constraints))};
}

ConstSlice Evaluations::constraint_jacobian(std::size_t i) const {
    // Checked separately because the buffer may hold more rows than there are values.
    if (i >= values.size()) return std::nullopt;
    return row(jacobian, i, product(genes, constraints));
}

ConstSlice Evaluations::gradient(std::size_t i) const {
    if (i >= values.size()) return std::nullopt;
    return row(gradients, i, genes);
}

ConstSlice Evaluations::constraint_values_of(std::size_t i) const {
    if (i >= values.size()) return std::nullopt;
    return row(constraint_values, i, constraints);
}

}  // namespace brenvald::engine::extras
