#pragma once
// The multiples of pi and the root the test problems share, written as the
// nearest doubles.
namespace brenvald::multi::problems {

inline constexpr double PI = 3.141592653589793;
inline constexpr double HALF_PI = 1.5707963267948966;
inline constexpr double QUARTER_PI = 0.7853981633974483;
inline constexpr double TWO_PI = 6.283185307179586;
inline constexpr double THREE_PI = 9.42477796076938;
inline constexpr double FOUR_PI = 12.566370614359172;
inline constexpr double FIVE_PI = 15.707963267948966;
inline constexpr double SIX_PI = 18.84955592153876;
inline constexpr double TEN_PI = 31.41592653589793;
inline constexpr double TWENTY_PI = 62.83185307179586;
inline constexpr double SQRT2 = 1.4142135623730951;

}  // namespace brenvald::multi::problems
