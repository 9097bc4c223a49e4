#pragma once
// The JSON form of primitive sets and constants: {"types":[...],"primitives":
// [{"name":..,"value":<op>,"args":[..],"returns":t}],"constants":[[t,{"Uniform":
// {"low":..,"high":..}}]],"root":t}. Reading checks each constants entry the
// moment it is read and rebuilds the set through from_parts; the same
// readers serve the text and values already taken in.
#include <string>
#include <utility>
#include <vector>

#include "gp/primitives.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace brenvald::gp::primitives {

json::Status read(const json::Cursor& c, Constants& out);
void write(json::Writer& w, const Constants& k);

// An operation named by its variant, whose last variant carries a 16-bit
// number: "Add" or {"Variable":0}, "And" or {"Input":3}.
json::Status read_numbered(const json::Cursor& c, const json::ExternalView& e, std::size_t& index,
                           std::uint16_t& number);
// The same into an operation {kind, number} of P's kinds.
template <class P>
json::Status read_numbered(const json::Cursor& c, const json::ExternalView& e, P& out) {
    std::size_t index = 0;
    std::uint16_t number = 0;
    if (auto s = read_numbered(c, e, index, number); !s) return s;
    out = P{static_cast<typename P::Kind>(index), number};
    return {};
}
void write_numbered(json::Writer& w, std::string_view name, bool numbered, std::uint16_t number);

// A primitive: {"name":..,"value":<op>,"args":[..],"returns":t}.
template <class P>
constexpr auto describe(json::Tag<Primitive<P>>) {
    return json::record("struct Primitive", json::field<&Primitive<P>::name>("name"),
                        json::field<&Primitive<P>::value>("value"),
                        json::field<&Primitive<P>::args>("args"),
                        json::field<&Primitive<P>::returns>("returns"))
        .ignoring_unknown();
}

namespace detail {

template <class P>
struct RawSet {
    std::vector<std::string> types;
    std::vector<Primitive<P>> primitives;
    std::vector<std::pair<Type, Constants>> constants;
    Type root = 0;
};
template <class P>
constexpr auto describe(json::Tag<RawSet<P>>) {
    return json::record("struct Raw", json::field<&RawSet<P>::types>("types"),
                        json::field<&RawSet<P>::primitives>("primitives"),
                        json::field<&RawSet<P>::constants>("constants"),
                        json::field<&RawSet<P>::root>("root"))
        .ignoring_unknown();
}

}  // namespace detail

// P has its own json read and write.
template <class P>
json::Status read_set(const json::Cursor& c, PrimitiveSet<P>& out) {
    detail::RawSet<P> raw;
    if (auto s = json::read_described(c, raw); !s) return s;
    auto set = PrimitiveSet<P>::from_parts(std::move(raw.types), std::move(raw.primitives),
                                           std::move(raw.constants), raw.root);
    if (!set) return json::failed(c.fail(set.error().text()));
    out = std::move(*set);
    return {};
}

template <class P>
void write_set(json::Writer& w, const PrimitiveSet<P>& s) {
    w.begin_object();
    w.key("types");
    w.begin_array();
    for (const auto& t : s.types()) w.string(t);
    w.end_array();
    w.key("primitives");
    w.begin_array();
    for (std::uint32_t i = 0; i < s.size(); ++i) {
        const auto& p = s.primitive(i);
        w.begin_object();
        w.key("name");
        w.string(p.name);
        w.key("value");
        write(w, s.op(i));
        w.key("args");
        w.begin_array();
        for (Type a : p.args) w.u64(a);
        w.end_array();
        w.key("returns");
        w.u64(p.returns);
        w.end_object();
    }
    w.end_array();
    w.key("constants");
    w.begin_array();
    for (const auto& [t, k] : s.constants()) {
        w.begin_array();
        w.u64(t);
        write(w, k);
        w.end_array();
    }
    w.end_array();
    w.key("root");
    w.u64(s.root());
    w.end_object();
}

}  // namespace brenvald::gp::primitives
