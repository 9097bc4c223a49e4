/*
 * Varies trees stored as prefix lists of nodes: crossovers swap subtrees between two trees,
 * mutations rewrite one tree in place. A subtree is a contiguous run of nodes, so its start and
 * length are enough to cut it out or splice another in. Size and depth limits are checked before a
 * swap or a regrowth, and a mutation that returns false has left its tree as it was. Mutations
 * relies on that: it draws a mutation by weight and, on false, draws again among the others.
 */
#include "gp/operators.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "doubles.hpp"
#include "genome/integer.hpp"
#include "genome/real.hpp"
#include "math.hpp"
#include "rng.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::gp {

namespace {

using primitives::SetCore;
using primitives::Type;
using tree::Node;
using tree::Tree;

Type type_of(const SetCore& set, const Node& n) {
    return n.constant ? n.ty : set.primitive(n.index).returns;
}

std::size_t arity_of(const SetCore& set, const Node& n) {
    return n.constant ? 0 : set.primitive(n.index).args.size();
}

// The node count of the subtree at i.
std::size_t subtree_size(const SetCore& set, const std::vector<Node>& nodes, std::size_t i) {
    std::size_t s = 0;
    // open counts the nodes still owed: each node fills one place and opens one per argument. For
    // add x mul y z it runs 2, 1, 2, 1, 0, so the size is 5.
    for (std::size_t open = 1; open > 0; ++s) open = open - 1 + arity_of(set, nodes[i + s]);
    return s;
}

// The position of the j-th node (from 0) for which `fits` holds.
template <class F>
std::size_t nth(std::size_t count, std::uint64_t j, F&& fits) {
    for (std::size_t p = 0; p < count; ++p) {
        if (fits(p)) {
            if (j == 0) return p;
            --j;
        }
    }
    // Reached when fewer than j + 1 nodes fit, so callers must draw j below a count made with the
    // same condition.
    throw Bug("a qualifying node");
}

// A uniform pick among the nodes for which `fits` holds: counted, drawn,
// then found again. None (and no draw) when no node fits.
template <class F>
std::optional<std::size_t> pick(std::size_t count, rng::StreamRng& rng, F&& fits) {
    std::uint64_t n = 0;
    for (std::size_t p = 0; p < count; ++p) n += fits(p) ? 1 : 0;
    // Returning here also keeps below from being asked for a number out of none.
    if (n == 0) return std::nullopt;
    return nth(count, rng.below(n), fits);
}

}  // namespace

}  // namespace brenvald::gp

namespace brenvald::gp::operators {

namespace {

// Replaces nodes [i, i + s1) of `a` by nodes [k, k + s2) of `b` and the other way round.
void exchange(Tree& a, std::size_t i, std::size_t s1, Tree& b, std::size_t k, std::size_t s2) {
    const auto ai = a.nodes.begin() + static_cast<std::ptrdiff_t>(i);
    const auto bk = b.nodes.begin() + static_cast<std::ptrdiff_t>(k);
    // The old run of a is saved first, as b needs it after a has changed. a and b must be distinct
    // trees: bk has to stay valid while a is edited, and b is cut only once its run has been
    // copied.
    std::vector<Node> aside(ai, ai + static_cast<std::ptrdiff_t>(s1));
    a.nodes.erase(ai, ai + static_cast<std::ptrdiff_t>(s1));
    a.nodes.insert(a.nodes.begin() + static_cast<std::ptrdiff_t>(i), bk,
                   bk + static_cast<std::ptrdiff_t>(s2));
    b.nodes.erase(bk, bk + static_cast<std::ptrdiff_t>(s2));
    b.nodes.insert(b.nodes.begin() + static_cast<std::ptrdiff_t>(k), aside.begin(), aside.end());
}

}  // namespace

void shapes(const SetCore& set, const std::vector<Node>& nodes, std::vector<Shape>& out) {
    out.clear();
    out.reserve(nodes.size());
    for (const Node& n : nodes) {
        out.push_back(Shape{0, 0, 1, type_of(set, n), arity_of(set, n) > 0});
    }
    std::size_t at = 0;
    // Depths arrive in prefix order, one per node, so a running position is enough to store them.
    tree::for_each_depth(set, nodes, [&](std::uint32_t d) { out[at++].depth = d; });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    // Going from last to first, the results of a node's arguments are already on the stack when
    // the node is reached. In add x mul y z, mul gets size 3 and height 1, then add gets size 5
    // and height 2.
    for (std::size_t p = nodes.size(); p-- > 0;) {
        const std::size_t k = arity_of(set, nodes[p]);
        expect(stack.size() >= k, "a tree of this primitive set");
        std::uint32_t size = 1;
        std::uint32_t height = 0;
        for (std::size_t j = 0; j < k; ++j) {
            const auto [h, s] = stack.back();
            stack.pop_back();
            size += s;
            height = std::max(height, h + 1);
        }
        out[p].size = size;
        out[p].height = height;
        stack.emplace_back(height, size);
    }
}

// Makes up to ten attempts to find a node of a with a compatible partner in b. When all fail, both
// trees stay as they are, though the draws are spent.
void SubtreeCrossover::apply(const Limits& l, Tree& a, Tree& b, rng::StreamRng& rng) const {
    if (a.nodes.empty() || b.nodes.empty()) return;
    const rng::Chance chance(internal_rate);
    std::vector<Shape> sa, sb;
    shapes(l.set, a.nodes, sa);
    shapes(l.set, b.nodes, sb);
    const std::uint64_t la = a.nodes.size(), lb = b.nodes.size();
    std::uint64_t i1 = 0;
    for (const Shape& s : sa) i1 += s.internal ? 1 : 0;
    const std::uint64_t l1 = la - i1;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        // Tested before i1 is looked at, so the test is made even when a has no internal node.
        // Short-circuiting it could shift the later draws.
        const bool draw = chance.test(rng);
        // The class is switched when the chosen one is empty, so below gets a positive count.
        const bool internal = (draw && i1 > 0) || l1 == 0;
        const std::uint64_t j = rng.below(internal ? i1 : l1);
        const std::size_t i =
            nth(sa.size(), j, [&](std::size_t p) { return sa[p].internal == internal; });
        const Shape& x = sa[i];
        // Both offspring must fit, since the swap changes both trees. With sizes 10 and 20,
        // trading 3 nodes of a for 6 of b gives 13 and 17, which a max_size of 15 refuses. Depth
        // is the depth of the place plus the height of what moves there, added in 64 bits so that
        // the sum can't wrap.
        auto compatible = [&](std::size_t k) {
            const Shape& y = sb[k];
            return y.ty == x.ty && std::uint64_t{x.depth} + y.height <= l.max_depth &&
                   std::uint64_t{y.depth} + x.height <= l.max_depth &&
                   la - x.size + y.size <= l.max_size && lb - y.size + x.size <= l.max_size;
        };
        std::uint64_t i2 = 0, l2 = 0;
        for (std::size_t k = 0; k < sb.size(); ++k) {
            if (compatible(k)) (sb[k].internal ? i2 : l2) += 1;
        }
        // No partner for this node: the next attempt draws a new node of a.
        if (i2 + l2 == 0) continue;
        const bool draw2 = chance.test(rng);
        // Here the counts cover compatible nodes only, so a partner is sure to exist in the class
        // chosen.
        const bool internal2 = (draw2 && i2 > 0) || l2 == 0;
        const std::uint64_t j2 = rng.below(internal2 ? i2 : l2);
        // The condition must match the one behind i2 and l2, or j2 could point past the last
        // match.
        const std::size_t k = nth(sb.size(), j2, [&](std::size_t p) {
            return sb[p].internal == internal2 && compatible(p);
        });
        exchange(a, i, x.size, b, k, sb[k].size);
        return;
    }
}

// Walks both trees in step through the region where their argument lists agree and swaps one
// aligned pair of subtrees. Aligned nodes lie at the same depth, so neither tree can become deeper
// than the deeper of the two, and only sizes need a check.
void OnePointCrossover::apply(const Limits& l, Tree& a, Tree& b, rng::StreamRng& rng) const {
    if (a.nodes.empty() || b.nodes.empty()) return;
    std::vector<Shape> sa, sb;
    shapes(l.set, a.nodes, sa);
    shapes(l.set, b.nodes, sb);
    const std::uint64_t la = a.nodes.size(), lb = b.nodes.size();
    // Static, so that the lambda can return a reference to an empty list for constants, whose
    // index must not be used.
    static const std::vector<Type> none;
    auto args = [&](const Node& n) -> const std::vector<Type>& {
        return n.constant ? none : l.set.primitive(n.index).args;
    };
    std::vector<std::pair<std::size_t, std::size_t>> candidates;
    std::size_t p = 0, q = 0;
    for (;;) {
        const std::uint64_t s1 = sa[p].size, s2 = sb[q].size;
        // The root pair is a candidate too; drawing it swaps the whole trees.
        if (la - s1 + s2 <= l.max_size && lb + s1 - s2 <= l.max_size) candidates.emplace_back(p, q);
        // Equal lists lead into the arguments, unequal ones skip both subtrees. For add x y and
        // add mul u v z the pairs are (0, 0), (1, 1) and, after skipping 1 and 3 nodes, (2, 4).
        // Two leaves have equal empty lists and advance by one.
        if (args(a.nodes[p]) == args(b.nodes[q])) {
            p += 1;
            q += 1;
        } else {
            p += s1;
            q += s2;
        }
        if (p >= la || q >= lb) break;
    }
    if (candidates.empty()) return;
    const auto [i, k] = candidates[rng.below(candidates.size())];
    exchange(a, i, sa[i].size, b, k, sb[k].size);
}

// Replaces a uniformly drawn subtree by a newly generated one of the same type. It returns false,
// with the tree untouched, when nothing of that type fits the remaining depth and size.
bool SubtreeMutation::apply(const Limits& l, Tree& t, rng::StreamRng& rng) const {
    if (t.nodes.empty()) return false;
    const std::uint64_t len = t.nodes.size();
    const std::size_t i = rng.below(len);
    std::uint32_t d = 0;
    {
        std::size_t at = 0;
        tree::for_each_depth(l.set, t.nodes, [&](std::uint32_t depth) {
            if (at++ == i) d = depth;
        });
    }
    const std::size_t s = subtree_size(l.set, t.nodes, i);
    const Type ty = type_of(l.set, t.nodes[i]);
    // Depth left below the node, 0 if the tree is already at or over the limit: with a limit of
    // 17, a node at depth 5 leaves 12.
    const std::uint64_t r = l.max_depth > d ? l.max_depth - d : 0;
    const std::uint64_t rest = len - s;
    // Nodes the new subtree may have: a tree of 30 that gives up 6 under a limit of 40 has 40 - 24
    // = 16.
    const std::uint64_t budget = l.max_size > rest ? l.max_size - rest : 0;
    const std::uint32_t least = l.set.min_size(ty, r);
    if (least == primitives::NO_TREE || least > budget) return false;
    // Starts from this mutation's own max_depth and deepens only until the smallest tree fits the
    // budget. The check above showed that it fits at r, so the loop ends there at the latest.
    std::uint64_t depth = std::min(max_depth, r);
    while (l.set.min_size(ty, depth) > budget) ++depth;
    const auto first = t.nodes.begin() + static_cast<std::ptrdiff_t>(i);
    std::vector<Node> grown;
    // Tries again while the new subtree equals the old one. After 100 equal results the last is
    // used anyway, and the call still returns true.
    for (int k = 0; k < 100; ++k) {
        grown.clear();
        representation::generate(l.set, ty, depth, budget, true, false, rng, grown);
        if (!std::equal(grown.begin(), grown.end(), first, first + static_cast<std::ptrdiff_t>(s)))
            break;
    }
    t.nodes.erase(first, first + static_cast<std::ptrdiff_t>(s));
    t.nodes.insert(t.nodes.begin() + static_cast<std::ptrdiff_t>(i), grown.begin(), grown.end());
    return true;
}

}  // namespace brenvald::gp::operators

namespace brenvald::gp::mutations {

using operators::Shape;
using primitives::Constants;
using primitives::SetCore;
using primitives::Type;

namespace {

// Whether the constants can give a value other than x.
bool has_other(const Constants& k, double x) {
    // A single-point range offers another value only when x isn't that point. Uniform and Choice
    // compare bits, so -0.0 counts as other than 0.0.
    return std::visit(
        [&](const auto& v) -> bool {
            using K = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<K, Constants::Uniform>) {
                return v.low < v.high || !same_bits(x, v.low);
            } else if constexpr (std::is_same_v<K, Constants::Integers>) {
                return v.low < v.high || x != static_cast<double>(v.low);
            } else if constexpr (std::is_same_v<K, Constants::Choice>) {
                return std::any_of(v.values.begin(), v.values.end(),
                                   [&](double c) { return !same_bits(c, x); });
            } else {
                return true;
            }
        },
        k.kind());
}

// Rounds halves away from zero.
double round_half_away(double v) { return std::round(v); }

// v folded back into [low, high] (width w), or NaN when the fold isn't finite.
double fold(double v, double low, double high, double w) {
    // Reflects v at the ends of the range. In [0, 10], 13 gives u = 1.3, mirrored to 0.7, so 7; -4
    // gives u = -0.4, raised to 1.6 and mirrored to 0.4, so 4.
    if (low <= v && v <= high) return v;
    double u = (v - low) / w;
    // v - low can overflow although the quotient is finite, so each term is divided first.
    if (!std::isfinite(u)) u = v / w - low / w;
    if (!std::isfinite(u)) return std::numeric_limits<double>::quiet_NaN();
    double m = std::fmod(u, 2.0);
    if (m < 0) m += 2.0;
    if (m > 1) m = 2.0 - m;
    // Rounding in low + m * w could land just outside the range.
    return std::clamp(low + m * w, low, high);
}

}  // namespace

// Counts the ways to replace a node without changing its type or arguments. PointMutation draws
// below this count and reads the number in the same order, so the two must change together.
std::uint64_t replacements(const SetCore& set, const Node& node) {
    const auto& tables = set.tables();
    if (!node.constant) {
        const auto& g = tables.signatures[tables.signature_of[node.index]];
        const auto& p = set.primitive(node.index);
        // The group holds the node's own primitive, hence the minus one. A leaf from a group of 4
        // has 3 alternatives, or 4 if its type also has constants.
        std::uint64_t c = g.size() - 1;
        if (p.args.empty() && set.constants_of(p.returns) != nullptr) c += 1;
        return c;
    }
    std::uint64_t c = tables.terminals[node.ty].size();
    const Constants* k = set.constants_of(node.ty);
    if (k != nullptr && has_other(*k, node.value)) c += 1;
    return c;
}

bool PointMutation::apply(const Limits& l, Tree& t, rng::StreamRng& rng) const {
    const SetCore& set = l.set;
    std::vector<std::size_t> mutable_at;
    std::vector<std::uint64_t> counts;
    // Counted once up front. A replacement keeps arity and type, so positions and the shape of the
    // tree stay valid through the whole pass.
    for (std::size_t p = 0; p < t.nodes.size(); ++p) {
        const std::uint64_t c = replacements(set, t.nodes[p]);
        if (c > 0) {
            mutable_at.push_back(p);
            counts.push_back(c);
        }
    }
    if (mutable_at.empty()) return false;
    const auto& tables = set.tables();
    mode.pick(rng, mutable_at.size(), [&](rng::StreamRng& s, std::size_t m) {
        Node& n = t.nodes[mutable_at[m]];
        const std::uint64_t j = s.below(counts[m]);
        if (n.constant) {
            const auto& terms = tables.terminals[n.ty];
            // The number after the last terminal stands for a new constant. It is counted only
            // when has_other holds, so constants_of isn't null here.
            if (j < terms.size()) {
                n = Node::primitive(terms[j]);
            } else {
                n = Node::make_constant(n.ty, set.constants_of(n.ty)->other(s, n.value));
            }
            return;
        }
        const auto& g = tables.signatures[tables.signature_of[n.index]];
        if (j + 1 < g.size()) {
            // Finds n's place in its ascending group so that the draw can step over it. In the
            // group 2, 5, 9 with n = 5, q is 1: j = 0 gives 2, j = 1 gives 9, and j = 2 goes to
            // the constant branch.
            const auto q = static_cast<std::uint64_t>(
                std::lower_bound(g.begin(), g.end(), n.index) - g.begin());
            n = Node::primitive(g[j < q ? j : j + 1]);
        } else {
            const Type ty = set.primitive(n.index).returns;
            n = Node::make_constant(ty, set.constants_of(ty)->sample(s));
        }
    });
    return true;
}

namespace {

// Makes an inner subtree the whole tree. It must return the root's type and have arguments, so the
// result is never a single leaf. The tree only gets smaller and shallower, so no limit is checked.
bool hoist(const Limits& l, Tree& t, rng::StreamRng& rng) {
    const SetCore& set = l.set;
    if (t.nodes.size() < 2) return false;
    const Type root = type_of(set, t.nodes[0]);
    auto fits = [&](std::size_t p) {
        const Node& n = t.nodes[p];
        return !n.constant && !set.primitive(n.index).args.empty() &&
               set.primitive(n.index).returns == root;
    };
    const auto picked = pick(t.nodes.size(), rng, [&](std::size_t p) { return p > 0 && fits(p); });
    if (!picked) return false;
    const std::size_t at = *picked;
    const std::size_t s = subtree_size(set, t.nodes, at);
    // Copied out before the assignment, because the source lies inside t.nodes.
    std::vector<Node> kept(t.nodes.begin() + static_cast<std::ptrdiff_t>(at),
                           t.nodes.begin() + static_cast<std::ptrdiff_t>(at + s));
    t.nodes = std::move(kept);
    return true;
}

// Turns an internal node, possibly the root, into a leaf of the same type.
bool shrink(const Limits& l, Tree& t, rng::StreamRng& rng) {
    const SetCore& set = l.set;
    if (t.nodes.empty()) return false;
    const auto& tables = set.tables();
    auto fits = [&](std::size_t p) {
        const Node& n = t.nodes[p];
        if (n.constant || set.primitive(n.index).args.empty()) return false;
        const Type ty = set.primitive(n.index).returns;
        // Without this condition the draw below could be over zero choices.
        return !tables.terminals[ty].empty() || set.constants_of(ty) != nullptr;
    };
    const auto picked = pick(t.nodes.size(), rng, fits);
    if (!picked) return false;
    const std::size_t at = *picked;
    const Type ty = set.primitive(t.nodes[at].index).returns;
    const auto& terms = tables.terminals[ty];
    const Constants* k = set.constants_of(ty);
    // With 3 terminals and constants present, 0 to 2 pick a terminal and 3 samples a constant.
    const std::uint64_t r = rng.below(terms.size() + (k != nullptr ? 1 : 0));
    const Node replacement =
        r < terms.size() ? Node::primitive(terms[r]) : Node::make_constant(ty, k->sample(rng));
    // Must be measured while the old node is in place, since its arity tells where the subtree
    // ends.
    const std::size_t s = subtree_size(set, t.nodes, at);
    const auto first = t.nodes.begin() + static_cast<std::ptrdiff_t>(at);
    t.nodes.erase(first + 1, first + static_cast<std::ptrdiff_t>(s));
    t.nodes[at] = replacement;
    return true;
}

// Whether the constants of a type can be moved by noise.
bool perturbable(const Constants* k) {
    if (k == nullptr) return false;
    return std::visit(
        [](const auto& v) -> bool {
            using K = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<K, Constants::Uniform>) {
                return v.high > v.low;
            } else if constexpr (std::is_same_v<K, Constants::Integers>) {
                return v.low < v.high;
            } else if constexpr (std::is_same_v<K, Constants::Choice>) {
                // Noise would leave the list of allowed values.
                return false;
            } else {
                return true;
            }
        },
        k->kind());
}

// Adds normal noise to one constant, scaled by the width of its range or by its deviation. If 64
// tries bring no usable new value, it draws a different one directly, so a tiny sigma can't stall
// it.
bool perturb(const Limits& l, double sigma, Tree& t, rng::StreamRng& rng) {
    const SetCore& set = l.set;
    auto fits = [&](std::size_t p) {
        const Node& n = t.nodes[p];
        return n.constant && perturbable(set.constants_of(n.ty));
    };
    const auto picked = pick(t.nodes.size(), rng, fits);
    if (!picked) return false;
    const std::size_t at = *picked;
    Node& n = t.nodes[at];
    const double x = n.value;
    const Constants& k = *set.constants_of(n.ty);
    // Choice has no branch below; perturbable keeps such nodes from being picked.
    double out = 0;
    std::visit(
        [&](const auto& v) {
            using K = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<K, Constants::Uniform> ||
                          std::is_same_v<K, Constants::Integers>) {
                constexpr bool integral = std::is_same_v<K, Constants::Integers>;
                const double low = static_cast<double>(v.low);
                const double high = static_cast<double>(v.high);
                const double w = high - low;
                const double scale = sigma * w;
                for (int tries = 0; tries < 64; ++tries) {
                    double c = fold(x + rng.normal() * scale, low, high, w);
                    // NaN means the fold wasn't finite.
                    if (c != c) continue;
                    if constexpr (integral) c = round_half_away(c);
                    // Rounding can bring c back to x. For integers 0 to 10 and sigma 0.1 the scale
                    // is 1: from x = 4 a normal of 0.3 gives 4.3, rounded to 4 and refused, while
                    // -1.7 gives 2.3 and so 2.
                    if (c != x && low <= c && c <= high) {
                        out = c;
                        return;
                    }
                }
                if constexpr (integral) {
                    std::int64_t xi = 0;
                    if (x == x) {
                        // The literal rounds to 2^63, which int64 can't hold, and casting such a
                        // value is undefined. Both ends are therefore clamped before the cast, and
                        // NaN keeps xi at 0.
                        if (x >= 9223372036854775807.0) {
                            xi = std::numeric_limits<std::int64_t>::max();
                        } else if (x <= -9223372036854775808.0) {
                            xi = std::numeric_limits<std::int64_t>::min();
                        } else {
                            xi = static_cast<std::int64_t>(x);
                        }
                    }
                    out = static_cast<double>(genome::integer::random_other_in(
                        genome::integer::Range{v.low, v.high}, rng, xi));
                } else {
                    out = genome::real::random_other_in(genome::real::Range{v.low, v.high}, rng, x);
                }
            } else if constexpr (std::is_same_v<K, Constants::Normal>) {
                const double scale = sigma * v.deviation;
                for (int tries = 0; tries < 64; ++tries) {
                    const double c = x + rng.normal() * scale;
                    if (std::isfinite(c) && c != x) {
                        out = c;
                        return;
                    }
                }
                out = k.other(rng, x);
            }
        },
        k.kind());
    n = Node::make_constant(n.ty, out);
    return true;
}

}  // namespace

bool TreeMutation::apply(const Limits& l, Tree& t, rng::StreamRng& rng) const {
    // The case numbers are the positions in the variant, so reordering its alternatives changes
    // which mutation runs.
    switch (index()) {
        case 0: return std::get<0>(*this).apply(l, t, rng);
        case 1: return std::get<1>(*this).apply(l, t, rng);
        case 2: return hoist(l, t, rng);
        case 3: return shrink(l, t, rng);
        default: return perturb(l, std::get<4>(*this).sigma, t, rng);
    }
}

namespace {

double total_of(const std::vector<double>& weights, const std::vector<bool>& excluded) {
    // -0.0 is the exact neutral element of addition. A sum over nothing stays -0.0 and fails the
    // callers' total > 0 test.
    double total = -0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (excluded.empty() || !excluded[i]) total += weights[i];
    }
    return total;
}

}  // namespace

bool Mutations::apply(const Limits& l, Tree& t, rng::StreamRng& rng) const {
    std::vector<bool> excluded(weights_.size(), false);
    double total = total_of(weights_, {});
    for (;;) {
        // With weights 1, 2, 1 a draw of 0.5 gives target 2, and the running sums 1, 3 pick index
        // 1. If that mutation fails, the total drops to 2 and the next draw is between indices 0
        // and 2.
        const double target = total * rng.u53();
        double sum = 0;
        std::optional<std::size_t> picked, last;
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            // A zero weight is skipped before last is set, so it can't win through the fallback
            // either.
            if (weights_[i] == 0 || excluded[i]) continue;
            last = i;
            sum += weights_[i];
            if (sum > target) {
                picked = i;
                break;
            }
        }
        // Covers rounding that leaves the full sum no greater than the target.
        if (!picked) picked = last;
        if (!picked) return false;
        if (mutations_[*picked].apply(l, t, rng)) return true;
        // One more mutation is ruled out each round, so the loop ends after at most one try per
        // mutation. The draws of failed tries stay spent.
        excluded[*picked] = true;
        total = total_of(weights_, excluded);
        if (!(total > 0)) return false;
    }
}

Result<Mutations> MutationsBuilder::build() && {
    constexpr std::uint64_t limit = 16777216;
    if (weights.size() > limit) {
        return fail(error::invalid_setting(
            "mutations", text::fill("must be at most {} (2^24), got {}", limit, weights.size())));
    }
    for (double w : weights) {
        if (!std::isfinite(w) || w < 0) {
            return fail(error::invalid_setting(
                "mutations", text::fill("weights must be finite and at least 0, got {}", text::plain(w))));
        }
    }
    const double total = total_of(weights, {});
    // Finite weights can still overflow together: two of 1e308 add up to infinity.
    if (!(total > 0) || !std::isfinite(total)) {
        return fail(error::invalid_setting(
            "mutations",
            text::fill("the weights must add up to a positive, finite total, got {}", text::plain(total))));
    }
    expect(mutations.size() == weights.size(), "one weight per mutation");
    Mutations m;
    m.mutations_ = std::move(mutations);
    m.weights_ = std::move(weights);
    return m;
}

}  // namespace brenvald::gp::mutations

namespace brenvald::gp {

void TreeCrossover::apply(const operators::Limits& l, tree::Tree& a, tree::Tree& b,
                          rng::StreamRng& rng) const {
    switch (index()) {
        case 0: std::get<0>(*this).apply(l, a, b, rng); break;
        case 1: std::get<1>(*this).apply(l, a, b, rng); break;
        // Any further alternative leaves both trees unchanged and draws nothing.
        default: break;
    }
}

bool TreeMutate::apply(const operators::Limits& l, tree::Tree& t, rng::StreamRng& rng) const {
    if (index() == 0) return std::get<0>(*this).apply(l, t, rng);
    return std::get<1>(*this).apply(l, t, rng);
}

}  // namespace brenvald::gp
