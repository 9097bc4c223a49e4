#include "config/operators.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, Select& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Crossover& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Mutate& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Scheme& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Variation& out) { return json::read_described(c, out); }

std::expected<Select, json::ReadError> parse_select(std::string_view text) {
    return json::from_text<Select>(text);
}

std::expected<Crossover, json::ReadError> parse_crossover(std::string_view text) {
    return json::from_text<Crossover>(text);
}

std::expected<Mutate, json::ReadError> parse_mutate(std::string_view text) {
    return json::from_text<Mutate>(text);
}

}  // namespace brenvald::config
