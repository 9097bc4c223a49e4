/*
 * Makes the readers of the gradient source, the step rule and the first-order record from the
 * tables in the header.
 */
#include "config/first_order.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, GradientSource& out) {
    return json::read_described(c, out);
}
json::Status read(const json::Cursor& c, FirstOrderStep& out) {
    return json::read_described(c, out);
}

namespace algorithm {

json::Status read(const json::Cursor& c, FirstOrder& out) { return json::read_described(c, out); }

}  // namespace algorithm

}  // namespace brenvald::config
