/*
 * Implements the Mma and Lbfgsb readers by forwarding to json::read_described and returning its
 * status unchanged.
 */
#include "config/mma.hpp"

namespace brenvald::config::algorithm {

json::Status read(const json::Cursor& c, Mma& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Lbfgsb& out) { return json::read_described(c, out); }

}  // namespace brenvald::config::algorithm
