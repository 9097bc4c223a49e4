#include "gp/boolean.hpp"

#include <array>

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
    auto s = json::read_external(c, json::ExternalView{"Logic", names, carries}, index,
                                 [&](std::size_t, const json::Cursor& v) -> json::Status {
                                     return json::read(v, input);
                                 });
    if (!s) return s;
    out = Logic{static_cast<Logic::Kind>(index), input};
    return {};
}

void write(json::Writer& w, const Logic& l) {
    if (l.kind == Logic::Kind::Input) {
        w.begin_object();
        w.key("Input");
        w.u64(l.input);
        w.end_object();
    } else {
        w.string(names[static_cast<std::size_t>(l.kind)]);
    }
}

}  // namespace brenvald::gp::boolean
