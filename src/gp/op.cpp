/*
 * Joins the regression, Boolean and user operations into one variant type, with its JSON form and
 * conversions between the set types. Reading and writing choose the nested format by the variant's
 * index. The conversions take a set apart, map each operation and rebuild the set with everything
 * else in place, so node indices keep their meaning.
 */
#include "gp/op.hpp"

#include <array>

#include "gp/set_json.hpp"

namespace brenvald::gp {

namespace {
// Indexed by the variant's index, so the order must match the alternatives of Op.
constexpr std::array<std::string_view, 3> names{"Math", "Logic", "User"};
constexpr std::array<json::Carries, 3> carries{json::Carries::value, json::Carries::value,
                                               json::Carries::value};
}  // namespace

json::Status read(const json::Cursor& c, Op& out) {
    std::size_t index = 0;
    return json::read_external(c, json::ExternalView{"Op", names, carries}, index,
                               [&](std::size_t k, const json::Cursor& v) -> json::Status {
                                   switch (k) {
                                       // emplace selects the alternative first and the nested
                                       // reader then fills it in place, so a failed read can leave
                                       // out changed. {"User":2} takes index 2 and reads the 2
                                       // into the integer.
                                       case 0: return regression::read(v, out.emplace<0>());
                                       case 1: return boolean::read(v, out.emplace<1>());
                                       default: return json::read(v, out.emplace<2>());
                                   }
                               });
}

void write(json::Writer& w, const Op& op) {
    w.begin_object();
    w.key(names[op.index()]);
    switch (op.index()) {
        case 0: regression::write(w, std::get<0>(op)); break;
        case 1: boolean::write(w, std::get<1>(op)); break;
        default: w.u64(std::get<2>(op)); break;
    }
    w.end_object();
}

namespace {

// The parts of `set` with each operation mapped, rebuilt by from_parts.
template <class To, class From, class F>
primitives::PrimitiveSet<To> convert(const primitives::PrimitiveSet<From>& set, F&& map) {
    std::vector<primitives::Primitive<To>> prims;
    prims.reserve(set.size());
    // Trees refer to primitives by position, so the order must be kept.
    for (std::uint32_t i = 0; i < set.size(); ++i) {
        const auto& p = set.primitive(i);
        prims.push_back({p.name, map(set.op(i)), p.args, p.returns});
    }
    std::vector<std::pair<primitives::Type, primitives::Constants>> constants;
    for (std::size_t t = 0; t < set.types().size(); ++t) {
        // Types without constants are left out rather than passed as empty entries.
        if (const auto* k = set.constants_of(static_cast<primitives::Type>(t))) {
            constants.emplace_back(static_cast<primitives::Type>(t), *k);
        }
    }
    // The parts come from a set that was already built, so a refusal by from_parts counts as a
    // broken invariant, not as an error for the caller.
    return proven(primitives::PrimitiveSet<To>::from_parts(set.types(), std::move(prims),
                                                           std::move(constants), set.root()),
                  "the parts of a valid set");
}

}  // namespace

OpSet from_math(const MathSet& set) {
    return convert<Op>(set, [](const regression::Math& m) { return Op(m); });
}

OpSet from_logic(const LogicSet& set) {
    return convert<Op>(set, [](const boolean::Logic& l) { return Op(l); });
}

std::optional<MathSet> to_math(const OpSet& set) {
    // Checked before converting, because std::get<0> throws on any other alternative.
    for (const Op& op : set.ops())
        if (op.index() != 0) return std::nullopt;
    return convert<regression::Math>(set, [](const Op& op) { return std::get<0>(op); });
}

}  // namespace brenvald::gp

namespace brenvald::gp::primitives {

json::Status read(const json::Cursor& c, PrimitiveSet<Op>& out) { return read_set(c, out); }
void write(json::Writer& w, const PrimitiveSet<Op>& s) { write_set(w, s); }

std::expected<PrimitiveSet<Op>, json::ReadError> set_from_text(std::string_view text) {
    return json::from_text<PrimitiveSet<Op>>(text);
}

std::string set_to_text(const PrimitiveSet<Op>& s) {
    json::Writer w;
    write_set(w, s);
    return w.take();
}

}  // namespace brenvald::gp::primitives
