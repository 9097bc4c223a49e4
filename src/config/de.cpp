/*
 * Makes the readers of the differential evolution records from the tables in the header, so that a
 * caller needs only the declarations, and reads a strategy or a control from a text of its own.
 */
#include "config/de.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, DeRepair& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, DeStrategy& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, DeControl& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, DeRestarts& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, De& out) { return json::read_described(c, out); }

// A failed read comes back as the ReadError, with no strategy beside it.
std::expected<DeStrategy, json::ReadError> parse_de_strategy(std::string_view text) {
    return json::from_text<DeStrategy>(text);
}

std::expected<DeControl, json::ReadError> parse_de_control(std::string_view text) {
    return json::from_text<DeControl>(text);
}

}  // namespace brenvald::config
