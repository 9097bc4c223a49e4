/*
 * Names the operations of regression trees, moves them to and from JSON, and runs one operation
 * over whole columns of numbers. The tables are indexed by the numeric value of the kind, so they,
 * the enum and the arity switch have to change together. For evaluation, control goes once per
 * call through the switch in apply_columns and then into a loop over the rows, so the kind isn't
 * tested again for each row.
 */
#include "gp/regression.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "error.hpp"
#include "math.hpp"

#include "gp/set_json.hpp"

namespace brenvald::gp::regression {

namespace {

// Entry i belongs to the kind with value i, so the order is that of the enum. Variable has to stay
// last: the two tables below rely on it.
constexpr std::array<std::string_view, MATH_KINDS> names{
    "Add", "Sub", "Mul", "Div", "Aq", "Neg", "Inv", "Square", "Cube", "Sin",
    "Cos", "Exp", "Log", "Sqrt", "Tanh", "Abs", "ProtectedDiv", "ProtectedLog", "ProtectedSqrt",
    "Variable"};
// One entry shorter than the table above, because the last kind has no function name. Kind Div has
// value 3 and gives "div".
constexpr std::array<std::string_view, MATH_KINDS - 1> functions{
    "add", "sub", "mul", "div", "aq", "neg", "inv", "square", "cube", "sin",
    "cos", "exp", "log", "sqrt", "tanh", "abs", "pdiv", "plog", "psqrt"};

// Only the last entry, index 19 for Variable, carries a value in JSON: its column.
constexpr std::array<json::Carries, MATH_KINDS> carries = [] {
    std::array<json::Carries, MATH_KINDS> out{};
    for (auto& c : out) c = json::Carries::nothing;
    out[MATH_KINDS - 1] = json::Carries::value;
    return out;
}();

}  // namespace

std::string_view math_name(Math::Kind k) { return names[static_cast<std::size_t>(k)]; }
std::string_view function_name(Math::Kind k) {
    const auto i = static_cast<std::size_t>(k);
    // A variable is a terminal: it has a math name but no function name.
    if (i >= functions.size()) throw Bug("a variable has no function name");
    return functions[i];
}

// Kinds with one argument fall to the default, so a new kind with two arguments must be listed
// here or its primitive is built with one.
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
    return primitives::read_numbered(c, json::ExternalView{"Math", names, carries}, out);
}

// The flag is true for Variable alone, the one kind whose column has a meaning.
void write(json::Writer& w, const Math& m) {
    primitives::write_numbered(w, math_name(m.kind), m.kind == Math::Kind::Variable, m.column);
}

}  // namespace brenvald::gp::regression

namespace brenvald::gp::regression {

namespace {

template <class F>
void unary(std::span<const std::span<const double>> args, std::span<double> out, F f) {
    expect(!args.empty(), "a unary operation has an argument");
    // The shorter length wins: with 8 rows of output and 5 of argument, rows 0 to 4 are written
    // and the rest of the output keeps its old content.
    const std::size_t n = std::min(out.size(), args[0].size());
    const double* a = args[0].data();
    double* o = out.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = f(a[i]);
}

template <class F>
void binary(std::span<const std::span<const double>> args, std::span<double> out, F f) {
    expect(args.size() >= 2, "a binary operation has two arguments");
    const std::size_t n = std::min({out.size(), args[0].size(), args[1].size()});
    const double* a = args[0].data();
    const double* b = args[1].data();
    double* o = out.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = f(a[i], b[i]);
}

void lane(math::lanes::Unary f, std::span<const std::span<const double>> args,
          std::span<double> out) {
    expect(!args.empty(), "a unary operation has an argument");
    f(args[0].data(), 1, std::min(out.size(), args[0].size()), out.data());
}

}  // namespace

void apply_columns(const Math& op, std::span<const std::span<const double>> args,
                   std::span<const std::vector<double>> variables, std::span<double> out,
                   std::size_t first_row) {
    using K = Math::Kind;
    switch (op.kind) {
        case K::Add: binary(args, out, [](double a, double b) { return a + b; }); break;
        case K::Sub: binary(args, out, [](double a, double b) { return a - b; }); break;
        case K::Mul: binary(args, out, [](double a, double b) { return a * b; }); break;
        // Division follows floating-point rules: 1 / 0 gives infinity and 0 / 0 gives NaN. The
        // scaling fit later refuses a column holding either.
        case K::Div: binary(args, out, [](double a, double b) { return a / b; }); break;
        case K::Aq:
            // The root is at least 1 for any number b, so a zero divisor does no harm: a = 3, b =
            // 0 gives 3.
            binary(args, out, [](double a, double b) { return a / std::sqrt(b * b + 1.0); });
            break;
        case K::Neg: unary(args, out, [](double a) { return -a; }); break;
        case K::Inv: unary(args, out, [](double a) { return 1.0 / a; }); break;
        case K::Square: unary(args, out, [](double a) { return a * a; }); break;
        case K::Cube: unary(args, out, [](double a) { return (a * a) * a; }); break;
        case K::Sin: lane(math::lanes::sin, args, out); break;
        case K::Cos: lane(math::lanes::cos, args, out); break;
        case K::Exp: lane(math::lanes::exp, args, out); break;
        case K::Log: lane(math::lanes::ln, args, out); break;
        case K::Sqrt: unary(args, out, [](double a) { return std::sqrt(a); }); break;
        case K::Tanh: lane(math::lanes::tanh, args, out); break;
        case K::Abs: unary(args, out, [](double a) { return std::fabs(a); }); break;
        case K::ProtectedDiv:
            // Only an exact zero, of either sign, gives 1, and 0 / 0 does too. A tiny b still
            // divides and can overflow.
            binary(args, out, [](double a, double b) { return b == 0.0 ? 1.0 : a / b; });
            break;
        case K::ProtectedLog:
            // Zero is caught before the logarithm, and a negative value is taken by its size, so
            // -1 gives ln(1) = 0.
            unary(args, out, [](double a) { return a == 0.0 ? 0.0 : math::ln(std::fabs(a)); });
            break;
        case K::ProtectedSqrt:
            unary(args, out, [](double a) { return std::sqrt(std::fabs(a)); });
            break;
        case K::Variable: {
            expect(op.column < variables.size(), "a variable of the sample");
            const auto& col = variables[op.column];
            // The first test keeps the unsigned subtraction from wrapping. With 10 rows, first_row
            // 8 and 4 rows of output, 10 - 8 = 2 is too few and the check fails. Unlike the
            // functions, a variable must fill the whole output.
            expect(first_row <= col.size() && col.size() - first_row >= out.size(),
                   "a variable of the sample");
            std::copy_n(col.begin() + static_cast<std::ptrdiff_t>(first_row), out.size(),
                        out.begin());
            break;
        }
    }
}

}  // namespace brenvald::gp::regression
