#include "config/islands.hpp"

#include "config/algorithm.hpp"

namespace brenvald::config::algorithm {

json::Status read(const json::Cursor& c, Islands& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Continuation& out) { return json::read_described(c, out); }

}  // namespace brenvald::config::algorithm
