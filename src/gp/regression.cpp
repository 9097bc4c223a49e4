#include "gp/regression.hpp"

#include <array>

#include "gp/set_json.hpp"

namespace brenvald::gp::regression {

namespace {

constexpr std::array<std::string_view, MATH_KINDS> names{
    "Add", "Sub", "Mul", "Div", "Aq", "Neg", "Inv", "Square", "Cube", "Sin",
    "Cos", "Exp", "Log", "Sqrt", "Tanh", "Abs", "ProtectedDiv", "ProtectedLog", "ProtectedSqrt",
    "Variable"};
constexpr std::array<std::string_view, MATH_KINDS - 1> functions{
    "add", "sub", "mul", "div", "aq", "neg", "inv", "square", "cube", "sin",
    "cos", "exp", "log", "sqrt", "tanh", "abs", "pdiv", "plog", "psqrt"};

constexpr std::array<json::Carries, MATH_KINDS> carries = [] {
    std::array<json::Carries, MATH_KINDS> out{};
    for (auto& c : out) c = json::Carries::nothing;
    out[MATH_KINDS - 1] = json::Carries::value;
    return out;
}();

}  // namespace

std::string_view math_name(Math::Kind k) { return names[static_cast<std::size_t>(k)]; }
std::string_view function_name(Math::Kind k) { return functions[static_cast<std::size_t>(k)]; }

std::size_t arity(Math::Kind k) {
    switch (k) {
        case Math::Kind::Add:
        case Math::Kind::Sub:
        case Math::Kind::Mul:
        case Math::Kind::Div:
        case Math::Kind::Aq:
        case Math::Kind::ProtectedDiv:
            return 2;
        case Math::Kind::Variable:
            return 0;
        default:
            return 1;
    }
}

json::Status read(const json::Cursor& c, Math& out) {
    std::size_t index = 0;
    std::uint16_t column = 0;
    if (auto s = primitives::read_numbered(c, json::ExternalView{"Math", names, carries}, index,
                                           column);
        !s) {
        return s;
    }
    out = Math{static_cast<Math::Kind>(index), column};
    return {};
}

void write(json::Writer& w, const Math& m) {
    primitives::write_numbered(w, math_name(m.kind), m.kind == Math::Kind::Variable, m.column);
}

}  // namespace brenvald::gp::regression
