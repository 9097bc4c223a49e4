// What a compiler may fuse into multiply-adds for a CPU that has them: a sum
// of a product, and a pair of lanes, one a difference, one a sum, that GCC 12
// fuses even under -ffp-contract=off.
#include <array>

double sum_of_product(double a, double b, double c) { return a * b + c; }

std::array<double, 2> lanes(const double* a, const double* b, const double* c) {
    return {a[0] * b[0] - c[0], a[1] * b[1] + c[1]};
}
