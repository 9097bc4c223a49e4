#pragma once
// The two number forms of every user-visible message.
#include <string>

namespace brenvald::text {

// Shortest digits that read back as the same double, positional, never an
// exponent, no point for whole numbers: -1, 0.5, 0.0000001, NaN, inf.
std::string plain(double x);

// Debug form: at least one digit after the point, exponent below 1e-4 and
// from 1e16 on: 1.0, 0.1, 1e-5, 1.5e16, NaN, inf.
std::string round_trip(double x);

// A closed range in the debug form: lo..=hi.
std::string range(double lo, double hi);

// A text in double quotes with backslash escapes, as the debug forms write it.
std::string quoted(std::string_view s);

}  // namespace brenvald::text
