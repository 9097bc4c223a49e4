/*
 * Reads the Neat settings, with a hand-written reader for the selection pair.
 */
#include "config/neat.hpp"

namespace brenvald::config {

json::Status NeatSelection::read(const json::Cursor& c, std::pair<std::uint64_t, double>& out) {
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        // The index picks target and type: [3, 0.8] gives first 3 and second 0.8.
        return i == 0 ? json::Usize::read(e, out.first) : json::read(e, out.second);
    });
}

json::Status read(const json::Cursor& c, Neat& out) { return json::read_described(c, out); }

}  // namespace brenvald::config
