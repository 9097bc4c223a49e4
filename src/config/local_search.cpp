#include "config/local_search.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, Acceptance& out) { return json::read_described(c, out); }

json::Status RestartPair::read(const json::Cursor& c,
                               std::pair<std::uint64_t, std::uint64_t>& out) {
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        return i == 0 ? json::read(e, out.first) : json::Usize::read(e, out.second);
    });
}

namespace algorithm {

json::Status read(const json::Cursor& c, LocalSearch& out) { return json::read_described(c, out); }

}  // namespace algorithm

}  // namespace brenvald::config
