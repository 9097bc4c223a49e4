/*
 * Makes the reader of the genetic algorithm's record from its description.
 */
#include "config/ga.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, Ga& out) { return json::read_described(c, out); }

}  // namespace brenvald::config
