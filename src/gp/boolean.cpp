#include "gp/boolean.hpp"

#include <array>

#include "gp/set_json.hpp"

namespace brenvald::gp::boolean {

namespace {
constexpr std::array<std::string_view, 7> names{"And", "Or", "Nand", "Nor", "Not", "If", "Input"};
constexpr std::array<json::Carries, 7> carries{
    json::Carries::nothing, json::Carries::nothing, json::Carries::nothing, json::Carries::nothing,
    json::Carries::nothing, json::Carries::nothing, json::Carries::value};
}  // namespace

json::Status read(const json::Cursor& c, Logic& out) {
    std::size_t index = 0;
    std::uint16_t input = 0;
    if (auto s = primitives::read_numbered(c, json::ExternalView{"Logic", names, carries}, index,
                                           input);
        !s) {
        return s;
    }
    out = Logic{static_cast<Logic::Kind>(index), input};
    return {};
}

void write(json::Writer& w, const Logic& l) {
    primitives::write_numbered(w, names[static_cast<std::size_t>(l.kind)],
                               l.kind == Logic::Kind::Input, l.input);
}

}  // namespace brenvald::gp::boolean
