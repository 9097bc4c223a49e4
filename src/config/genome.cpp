#include "config/genome.hpp"

namespace brenvald::config {

json::Status Depths::read(const json::Cursor& c, std::pair<std::uint64_t, std::uint64_t>& out) {
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        return json::Usize::read(e, i == 0 ? out.first : out.second);
    });
}

json::Status read(const json::Cursor& c, Init& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Genome& out) { return json::read_described(c, out); }

std::expected<Genome, json::ReadError> parse_genome(std::string_view text) {
    return json::from_text<Genome>(text);
}

}  // namespace brenvald::config
