#pragma once
// The operation of the primitive sets that Python and runs use: a regression
// operation, a Boolean one, or a primitive of the user's own that only Python
// computes. One set type so serves every kind of tree.
#include <cstdint>
#include <optional>
#include <variant>

#include "gp/boolean.hpp"
#include "gp/primitives.hpp"
#include "gp/regression.hpp"
#include "gp/representation.hpp"
#include "json/read.hpp"

namespace brenvald::gp {

struct Op : std::variant<regression::Math, boolean::Logic, std::uint32_t> {
    using variant::variant;
};

// {"Math":"Add"}, {"Math":{"Variable":0}}, {"Logic":"And"}, {"Logic":{"Input":3}}, {"User":2}.
json::Status read(const json::Cursor& c, Op& out);
void write(json::Writer& w, const Op& op);

using OpSet = primitives::PrimitiveSet<Op>;
using OpGp = representation::Gp<Op>;
using MathSet = primitives::PrimitiveSet<regression::Math>;
using LogicSet = primitives::PrimitiveSet<boolean::Logic>;

// The equal set of the binding's operations: the same types, primitives in
// the same order, constants (in type order) and root, so trees of one are
// trees of the other node for node.
OpSet from_math(const MathSet& set);
OpSet from_logic(const LogicSet& set);
// None when an operation isn't a regression one.
std::optional<MathSet> to_math(const OpSet& set);

}  // namespace brenvald::gp

namespace brenvald::gp::primitives {
// The set JSON over Op, compiled once.
json::Status read(const json::Cursor& c, PrimitiveSet<Op>& out);
void write(json::Writer& w, const PrimitiveSet<Op>& s);
// The set of its JSON text; only whitespace may follow.
std::expected<PrimitiveSet<Op>, json::ReadError> set_from_text(std::string_view text);
std::string set_to_text(const PrimitiveSet<Op>& s);
}  // namespace brenvald::gp::primitives
