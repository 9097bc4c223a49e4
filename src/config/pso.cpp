#include "config/pso.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, Optimizer& out) { return json::read_described(c, out); }

namespace algorithm {

json::Status read(const json::Cursor& c, Pso& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, OpenEs& out) { return json::read_described(c, out); }

}  // namespace algorithm

}  // namespace brenvald::config
