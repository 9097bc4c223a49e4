#pragma once
// Elementary functions with the same result bits on every platform.
// Stand-in holding only `ln` until the full module lands.

namespace brenvald::math {

// Natural logarithm: NaN and x < 0 give the quiet NaN 0x7FF8000000000000,
// ±0 gives -inf, +inf gives +inf.
double ln(double x);

}  // namespace brenvald::math
