#include "gp/op.hpp"

#include <array>

#include "gp/set_json.hpp"

namespace brenvald::gp {

namespace {
constexpr std::array<std::string_view, 3> names{"Math", "Logic", "User"};
constexpr std::array<json::Carries, 3> carries{json::Carries::value, json::Carries::value,
                                               json::Carries::value};
}  // namespace

json::Status read(const json::Cursor& c, Op& out) {
    std::size_t index = 0;
    return json::read_external(c, json::ExternalView{"Op", names, carries}, index,
                               [&](std::size_t k, const json::Cursor& v) -> json::Status {
                                   switch (k) {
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
