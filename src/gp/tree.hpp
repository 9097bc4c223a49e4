#pragma once
// Trees of genetic programming: one flat list of nodes in prefix order, each
// function followed by its arguments' subtrees. A tree does not hold its set;
// every walk takes the set beside it and uses an explicit stack, so a tree as
// deep as it is long is handled.
#include <cstdint>
#include <string>
#include <vector>

#include "doubles.hpp"
#include "gp/primitives.hpp"
#include "json/read.hpp"

namespace brenvald::hash {
class SipHasher13;
}

namespace brenvald::gp::tree {

using primitives::SetCore;
using primitives::Type;

// `Primitive` (an index into the set) or `Constant` {ty, value}.
struct Node {
    double value = 0;
    std::uint32_t index = 0;
    Type ty = 0;
    bool constant = false;

    static Node primitive(std::uint32_t i) { return Node{0.0, i, 0, false}; }
    static Node make_constant(Type t, double v) { return Node{v, 0, t, true}; }

    // Constants compare by the bits of their values: 0.0 and -0.0 differ.
    friend bool operator==(const Node& a, const Node& b) {
        if (a.constant != b.constant) return false;
        if (!a.constant) return a.index == b.index;
        return a.ty == b.ty && same_bits(a.value, b.value);
    }
};

struct Tree {
    std::vector<Node> nodes;

    std::size_t size() const { return nodes.size(); }
    // The node count, as size-aware selections compare it.
    std::size_t len() const { return nodes.size(); }
    // The largest node depth, the root at 0 (0 for an empty list).
    std::uint64_t depth(const SetCore& set) const;

    friend bool operator==(const Tree&, const Tree&) = default;
};

// Calls visit(depth) for each node in order. The nodes must be a well-formed
// tree of the set (a Bug otherwise).
template <class F>
void for_each_depth(const SetCore& set, const std::vector<Node>& nodes, F&& visit) {
    std::vector<std::uint32_t> pending{0};
    for (const Node& n : nodes) {
        expect(!pending.empty(), "a tree of this primitive set");
        const std::uint32_t d = pending.back();
        pending.pop_back();
        visit(d);
        if (!n.constant) {
            expect(n.index < set.size(), "a tree of this primitive set");
            const std::size_t k = set.primitive(n.index).args.size();
            pending.insert(pending.end(), k, d + 1);
        }
    }
}

// The fed byte sequence: the count, then per node 0 + u32 index or 1 + u16
// type + the value's bits, little-endian.
void feed(hash::SipHasher13& h, const Tree& t);
// SipHash-1-3 with a zero key over that sequence.
std::uint64_t hash(const Tree& t);

// JSON: {"nodes":[{"Primitive":0},{"Constant":{"ty":0,"value":1.5}}]}.
json::Status read(const json::Cursor& c, Node& out);
void write(json::Writer& w, const Node& n);
json::Status read(const json::Cursor& c, Tree& out);
void write(json::Writer& w, const Tree& t);

}  // namespace brenvald::gp::tree
