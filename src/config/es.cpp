#include "config/es.hpp"

namespace brenvald::config::algorithm {

json::Status read(const json::Cursor& c, Es& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Cmaes& out) { return json::read_described(c, out); }

}  // namespace brenvald::config::algorithm
