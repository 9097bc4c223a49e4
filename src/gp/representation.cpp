/*
 * Grows random trees over a typed primitive set within limits on depth and node count, and checks
 * settings and finished trees against the same limits. Settings that pass check_gp meet the size
 * precondition of generate; draw then picks a depth and a mode, which make takes to build a tree
 * through generate. Both generate and validate work in preorder with a stack of argument places
 * still to be filled, and generate uses the smallest tree size of each place to stay within the
 * budget.
 */
#include "gp/representation.hpp"

#include "genome/genome.hpp"
#include "rng.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::gp::representation {

using primitives::NO_TREE;
using text::fill;

Status check_gp(const SetCore& set, std::uint64_t max_depth, std::uint64_t max_size,
                const Init& init) {
    if (max_depth > MAX_LIMIT) return fail(size_over_limit("max_depth", max_depth));
    if (max_size > MAX_LIMIT) return fail(size_over_limit("max_size", max_size));
    if (max_size == 0) return fail(error::invalid_setting("max_size", "a tree has at least 1 node"));
    const std::uint32_t least = set.min_size(set.root(), max_depth);
    if (least == NO_TREE || least > max_size) {
        return fail(error::invalid_setting(
            "max_size", fill("no tree of the root type `{}` has depth at most {} and at most {} nodes",
                             set.types()[set.root()], max_depth, max_size)));
    }
    const Depths& d = init.depths;
    if (d.first > d.last || d.last > max_depth) {
        return fail(error::invalid_setting(
            "init", fill("the depths must be a non-empty range up to max_depth, {}, got {}..={}",
                         max_depth, d.first, d.last)));
    }
    // Testing the shallowest depth is enough, since a tree within it is also within every deeper
    // limit. The error comes back under "depth", so its reason is filed again under "init", the
    // setting being checked here.
    if (auto s = check_depth(set, max_depth, max_size, d.first); !s) {
        auto* e = s.error().get_if<error::InvalidSetting>();
        return fail(error::invalid_setting("init", e ? e->reason : s.error().text()));
    }
    return {};
}

Status check_depth(const SetCore& set, std::uint64_t max_depth, std::uint64_t max_size,
                   std::uint64_t depth) {
    if (depth > max_depth) {
        return fail(error::invalid_setting(
            "depth", fill("must be at most max_depth, {}, got {}", max_depth, depth)));
    }
    // make raises the depth in the same way, so a depth accepted here meets the size precondition
    // of generate for the same max_size.
    if (auto first = set.first_root_depth(); first && *first > depth) depth = *first;
    const std::uint32_t least = set.min_size(set.root(), depth);
    if (least == NO_TREE || least > max_size) {
        return fail(error::invalid_setting(
            "depth", fill("no tree of depth at most {} fits in max_size, {}", depth, max_size)));
    }
    return {};
}

// The budget counts only nodes appended by this call, not those already in the vector. With root
// set, the first node is a function whenever one fits, even in grow mode.
void generate(const SetCore& set, Type type, std::uint64_t depth, std::uint64_t budget, bool grow,
              bool root, rng::StreamRng& rng, std::vector<tree::Node>& nodes) {
    struct Entry {
        Type t;
        std::uint64_t d;
    };
    const auto& tables = set.tables();
    std::vector<Entry> pending;
    std::vector<std::uint32_t> fitting;
    pending.reserve(32);
    fitting.reserve(tables.functions[type].size());
    pending.push_back(Entry{type, depth});
    // The smallest-tree table read directly: row min(d, depths - 1), one entry per type.
    const std::uint32_t* table = tables.min_sizes.data();
    const std::uint64_t types = set.types().size();
    const std::uint64_t last_row = tables.depths - 1;
    auto least = [&](Type t, std::uint64_t d) {
        return table[(d < last_row ? d : last_row) * types + t];
    };
    const std::uint64_t first_least = set.min_size(type, depth);
    expect(first_least != NO_TREE && first_least <= budget, "a tree that fits the budget");
    // Sum of the smallest tree sizes of all pending places. Keeping nodes.size() + reserved within
    // end means each place can still be completed.
    std::uint64_t reserved = first_least;
    const std::uint64_t end = nodes.size() + budget;
    bool first = true;
    while (!pending.empty()) {
        const Entry e = pending.back();
        pending.pop_back();
        // The entry's own share is released first, because room is what its whole subtree may use.
        // With budget 10 and a root of two arguments that can each be 1 node, the first argument
        // sees 1 node placed and 1 reserved, so room is 8.
        reserved -= least(e.t, e.d);
        const std::uint64_t room = end - (nodes.size() + reserved);
        // The functions whose smallest tree fits the room, in their order.
        const std::vector<std::uint32_t>& functions = tables.functions[e.t];
        const std::vector<std::uint32_t>* fit = &fitting;
        fitting.clear();
        if (e.d > 0 && !functions.empty()) {
            const std::uint64_t r = e.d - 1 < last_row ? e.d - 1 : last_row;
            const std::uint32_t* sizes = set.function_sizes(r);
            // With or without a stored row of sizes, the candidates keep their order in the set,
            // so the same draw picks the same function.
            if (sizes) {
                // If the function with the largest minimum fits, they all do, and the list is used
                // without copying.
                const std::uint32_t largest = set.largest_function(e.t, r);
                if (largest != NO_TREE && largest <= room) {
                    fit = &functions;
                } else {
                    for (std::uint32_t f : functions)
                        if (sizes[f] != NO_TREE && sizes[f] <= room) fitting.push_back(f);
                }
            } else {
                for (std::uint32_t f : functions) {
                    std::uint64_t size = 1;
                    for (Type a : set.primitive(f).args) {
                        const std::uint32_t m = least(a, e.d - 1);
                        if (m == NO_TREE) {
                            size = UINT64_MAX;
                            break;
                        }
                        size += m;
                    }
                    if (size <= room) fitting.push_back(f);
                }
            }
        }
        const std::uint64_t h = tables.terminals[e.t].size();
        const bool has_constants = tables.constants[e.t].has_value();
        const std::uint64_t choices = h + (has_constants ? 1 : 0);
        // In full mode a terminal or constant is taken only when no function fits, be it at depth
        // 0 or for lack of room, so a tight budget can end branches early.
        const bool full_mode = first ? (root || !grow) : !grow;
        first = false;
        const std::uint64_t i = fit->size();
        const bool forced = i > 0 && (choices == 0 || full_mode);
        std::uint32_t function = 0;
        bool is_function = false;
        if (forced) {
            function = (*fit)[rng.below(i)];
            is_function = true;
        } else {
            // One draw covers the terminals, the constants as a single choice, then the functions.
            // With 2 terminals, constants and 3 fitting functions, j of 0 or 1 is a terminal, 2 a
            // constant, and 3 to 5 are functions 0 to 2 of fit.
            const std::uint64_t j = rng.below(choices + i);
            if (j < h) {
                nodes.push_back(tree::Node::primitive(tables.terminals[e.t][j]));
            } else if (j == h && has_constants) {
                const auto* k = set.constants_of(e.t);
                expect(k != nullptr, "constants");
                nodes.push_back(tree::Node::make_constant(e.t, k->sample(rng)));
            } else {
                expect(j - choices < i, "a fitting function");
                function = (*fit)[j - choices];
                is_function = true;
            }
        }
        if (is_function) {
            nodes.push_back(tree::Node::primitive(function));
            const auto& args = set.primitive(function).args;
            // Pushing in reverse leaves the first argument on top, to be built next, which gives
            // the preorder that validate reads. e.d - 1 can't wrap, as functions are gathered only
            // when e.d > 0.
            for (std::size_t a = args.size(); a-- > 0;) {
                pending.push_back(Entry{args[a], e.d - 1});
                reserved += least(args[a], e.d - 1);
            }
        }
    }
}

Tree make(const SetCore& set, std::uint64_t max_size, std::uint64_t depth, bool grow,
          rng::StreamRng& rng) {
    if (auto first = set.first_root_depth(); first && *first > depth) depth = *first;
    // The buffer keeps its capacity between calls on a thread; it must be cleared because generate
    // appends.
    thread_local std::vector<tree::Node> nodes;
    nodes.clear();
    generate(set, set.root(), depth, max_size, grow, true, rng, nodes);
    // One allocation of the exact size.
    return Tree{std::vector<tree::Node>(nodes.begin(), nodes.end())};
}

std::pair<std::uint64_t, bool> draw(const Init& init, rng::StreamRng& rng) {
    // Both ends are included: depths 2 to 6 give 2 + below(5). This needs first <= last, which
    // check_gp enforces. The depth is drawn before the coin, and full and grow draw no coin.
    const std::uint64_t depth =
        init.depths.first + rng.below(init.depths.last - init.depths.first + 1);
    switch (init.method) {
        case Init::Method::full:
            return {depth, false};
        case Init::Method::grow:
            return {depth, true};
        default:
            return {depth, rng.coin()};
    }
}

Status validate(const SetCore& set, std::uint64_t max_depth, std::uint64_t max_size,
                const Tree& t) {
    const auto& nodes = t.nodes;
    if (nodes.empty()) return fail(error::invalid_genome("a tree has at least 1 node"));
    if (nodes.size() > max_size) {
        return fail(error::invalid_genome(
            fill("{} nodes, above max_size, {}", nodes.size(), max_size)));
    }
    const auto& types = set.types();
    // Types still owed, the next one on top. A two-argument function followed by one terminal
    // leaves 1 entry, reported as missing; a terminal at the root followed by another node fails
    // at i = 1.
    std::vector<Type> expected{set.root()};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (expected.empty()) {
            return fail(error::invalid_genome(fill("nodes after the end of the tree, from {}", i)));
        }
        const Type e = expected.back();
        expected.pop_back();
        const tree::Node& n = nodes[i];
        Type got;
        if (n.constant) {
            // The type is range-checked before the lookup, and the mismatch message below also
            // uses it as an index into types.
            const auto* k = n.ty < types.size() ? set.constants_of(n.ty) : nullptr;
            if (!k || !k->holds(n.value)) {
                return fail(error::invalid_genome(
                    fill("node {} is the constant {}, which isn't a constant of its type", i,
                         text::round_trip(n.value))));
            }
            got = n.ty;
        } else {
            if (n.index >= set.size()) {
                return fail(error::invalid_genome(
                    fill("node {} is primitive {}, which isn't in the set", i, n.index)));
            }
            const auto& sig = set.primitive(n.index);
            for (std::size_t a = sig.args.size(); a-- > 0;) expected.push_back(sig.args[a]);
            got = sig.returns;
        }
        if (got != e) {
            return fail(error::invalid_genome(fill("node {} returns `{}` where `{}` is expected", i,
                                                   types[got], types[e])));
        }
    }
    if (!expected.empty()) {
        return fail(error::invalid_genome(fill("{} arguments are missing", expected.size())));
    }
    // Depth is measured last, once the walk has shown that every primitive index is in the set and
    // no argument is missing.
    const std::uint64_t depth = t.depth(set);
    if (depth > max_depth) {
        return fail(error::invalid_genome(fill("depth {}, above max_depth, {}", depth, max_depth)));
    }
    return {};
}

}  // namespace brenvald::gp::representation
