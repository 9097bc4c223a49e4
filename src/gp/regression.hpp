#pragma once
// The operations of symbolic-regression trees and their JSON form.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>
#include <string_view>

#include "json/read.hpp"
#include "json/write.hpp"

namespace brenvald::gp::regression {

struct Math {
    enum class Kind : std::uint16_t {
        Add, Sub, Mul, Div, Aq, Neg, Inv, Square, Cube, Sin, Cos, Exp, Log, Sqrt, Tanh, Abs,
        ProtectedDiv, ProtectedLog, ProtectedSqrt, Variable
    };
    Kind kind = Kind::Add;
    std::uint16_t column = 0;  // of Variable only

    static Math variable(std::uint16_t c) { return Math{Kind::Variable, c}; }
    friend bool operator==(const Math& a, const Math& b) {
        return a.kind == b.kind && (a.kind != Kind::Variable || a.column == b.column);
    }
};

inline constexpr std::size_t MATH_KINDS = 20;
// Variant names, in order ("Add" ... "ProtectedSqrt", "Variable").
std::string_view math_name(Math::Kind k);
// The primitive names of the nineteen functions ("add" ... "psqrt") and their arities.
std::string_view function_name(Math::Kind k);
std::size_t arity(Math::Kind k);

json::Status read(const json::Cursor& c, Math& out);
void write(json::Writer& w, const Math& m);

// Fills `out` with the operation over whole columns: args are the argument
// columns, first argument first; a Variable copies its column of `variables`
// from row `first_row` on. A function writes as many rows as `out` and the
// columns it reads all hold.
void apply_columns(const Math& op, std::span<const std::span<const double>> args,
                   std::span<const std::vector<double>> variables, std::span<double> out,
                   std::size_t first_row = 0);

}  // namespace brenvald::gp::regression
