/*
 * Implements depth, hashing and the JSON form of trees. Hashing and equality are tied: feed writes
 * for a node just the members that its == compares, so equal trees hash alike. Reading goes from
 * the tree through a raw record to the node reader, which picks the form by the JSON key. Both
 * readers fill out only after their input has been read without failure.
 */
#include "gp/tree.hpp"

#include <array>

#include "hash.hpp"

namespace brenvald::gp::tree {

std::uint64_t Tree::depth(const SetCore& set) const {
    std::uint64_t out = 0;
    // The deepest node can stand anywhere in prefix order, so each depth is compared: add(x,
    // mul(1.5, y)) visits 0, 1, 1, 2, 2 and gives 2.
    for_each_depth(set, nodes, [&out](std::uint32_t d) {
        if (d > out) out = d;
    });
    return out;
}

void feed(hash::SipHasher13& h, const Tree& t) {
    // The count comes first, so that the end of this tree is settled when more data follows in the
    // same hasher.
    h.write_u64(t.nodes.size());
    for (const Node& n : t.nodes) {
        if (n.constant) {
            std::uint64_t b;
            // The bits are copied, so 0.0 and -0.0 feed different bytes, just as == tells them
            // apart.
            std::memcpy(&b, &n.value, sizeof b);
            h.write_u8(1);
            h.write_u16(n.ty);
            h.write_u64(b);
        } else {
            h.write_u8(0);
            h.write_u32(n.index);
        }
    }
}

std::uint64_t hash(const Tree& t) {
    hash::SipHasher13 h;
    feed(h, t);
    return h.finish();
}

// ---- JSON --------------------------------------------------------------------

namespace {

struct ConstantRaw {
    Type ty = 0;
    double value = 0;
};
constexpr auto describe(json::Tag<ConstantRaw>) {
    return json::record("struct variant Node::Constant", json::field<&ConstantRaw::ty>("ty"),
                        json::field<&ConstantRaw::value>("value"))
        .ignoring_unknown();
}

constexpr std::array<std::string_view, 2> node_names{"Primitive", "Constant"};
// Runs parallel to node_names; the node reader relies on this order when it takes k == 0 as
// Primitive.
constexpr std::array<json::Carries, 2> node_carries{json::Carries::value, json::Carries::fields};

struct TreeRaw {
    std::vector<Node> nodes;
};
constexpr auto describe(json::Tag<TreeRaw>) {
    return json::record("struct Tree", json::field<&TreeRaw::nodes>("nodes")).ignoring_unknown();
}

}  // namespace

json::Status read(const json::Cursor& c, Node& out) {
    std::size_t index = 0;
    return json::read_external(
        c, json::ExternalView{"Node", node_names, node_carries}, index,
        [&](std::size_t k, const json::Cursor& v) -> json::Status {
            if (k == 0) {
                std::uint32_t i = 0;
                if (auto s = json::read(v, i); !s) return s;
                out = Node::primitive(i);
                return {};
            }
            ConstantRaw raw;
            if (auto s = json::read(v, raw); !s) return s;
            out = Node::make_constant(raw.ty, raw.value);
            return {};
        });
}

void write(json::Writer& w, const Node& n) {
    w.begin_object();
    if (n.constant) {
        w.key("Constant");
        w.begin_object();
        w.key("ty");
        w.u64(n.ty);
        w.key("value");
        w.f64(n.value);
        w.end_object();
    } else {
        w.key("Primitive");
        w.u64(n.index);
    }
    w.end_object();
}

json::Status read(const json::Cursor& c, Tree& out) {
    TreeRaw raw;
    if (auto s = json::read(c, raw); !s) return s;
    out.nodes = std::move(raw.nodes);
    return {};
}

void write(json::Writer& w, const Tree& t) {
    w.begin_object();
    w.key("nodes");
    w.begin_array();
    for (const Node& n : t.nodes) write(w, n);
    w.end_array();
    w.end_object();
}

}  // namespace brenvald::gp::tree
