/*
 * Implements the readers of the Nelder-Mead settings and coefficients by forwarding both to
 * json::read_described.
 */
#include "config/nelder_mead.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, NelderMeadCoefficients& out) {
    return json::read_described(c, out);
}

namespace algorithm {

json::Status read(const json::Cursor& c, NelderMead& out) { return json::read_described(c, out); }

}  // namespace algorithm

}  // namespace brenvald::config
