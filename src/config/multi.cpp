/*
 * Implements the readers of the multi-objective settings, each forwarding to json::read_described,
 * which works from the describe table of the record's type in the header.
 */
#include "config/multi.hpp"

namespace brenvald::config {

// Stands outside the algorithm namespace because Decomposition does, so argument-dependent lookup
// finds it.
json::Status read(const json::Cursor& c, Decomposition& out) {
    return json::read_described(c, out);
}

namespace algorithm {

json::Status read(const json::Cursor& c, Nsga2& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Nsga3& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Spea2& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Moead& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, SmsEmoa& out) { return json::read_described(c, out); }

}  // namespace algorithm

}  // namespace brenvald::config
