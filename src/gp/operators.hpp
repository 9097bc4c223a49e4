#pragma once
// Crossovers and mutations of trees. Each works on the node list with the
// set and limits of its representation; the bodies are compiled once over
// the set's core, whatever operation the primitives carry.
#include <cstdint>
#include <vector>

#include "error.hpp"
#include "gp/representation.hpp"
#include "operator/mutate.hpp"

namespace brenvald::rng {
class StreamRng;
}

namespace brenvald::gp::operators {

using primitives::SetCore;
using primitives::Type;
using tree::Node;
using tree::Tree;

// The measurements of one node.
struct Shape {
    std::uint32_t depth = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 1;
    Type ty = 0;
    bool internal = false;
};

// One shape per node of `nodes`, in order; `out` is cleared first.
void shapes(const SetCore& set, const std::vector<Node>& nodes, std::vector<Shape>& out);

// The limits the operators keep, taken from a representation.
struct Limits {
    const SetCore& set;
    std::uint64_t max_depth;
    std::uint64_t max_size;

    template <class P>
    static Limits of(const representation::Gp<P>& gp) {
        return Limits{gp.primitives(), gp.max_depth(), gp.max_size()};
    }
};

// The subtree operators' defaults, where the settings reader and a bare
// operator start.
inline constexpr double INTERNAL_RATE = 0.9;
inline constexpr std::uint64_t SUBTREE_DEPTH = 4;

// Exchanges one subtree of `a` with a compatible one of `b`; up to 10
// attempts, both trees unchanged when none finds one.
struct SubtreeCrossover {
    double internal_rate = INTERNAL_RATE;

    void apply(const Limits& l, Tree& a, Tree& b, rng::StreamRng& rng) const;
    template <class P>
    void crossover(const representation::Gp<P>& gp, Tree& a, Tree& b, rng::StreamRng& rng) const {
        apply(Limits::of(gp), a, b, rng);
    }
    friend bool operator==(const SubtreeCrossover&, const SubtreeCrossover&) = default;
};

// Exchanges subtrees at one point of the region both trees share.
struct OnePointCrossover {
    void apply(const Limits& l, Tree& a, Tree& b, rng::StreamRng& rng) const;
    template <class P>
    void crossover(const representation::Gp<P>& gp, Tree& a, Tree& b, rng::StreamRng& rng) const {
        apply(Limits::of(gp), a, b, rng);
    }
    friend bool operator==(const OnePointCrossover&, const OnePointCrossover&) = default;
};

// Replaces a random subtree by a newly grown one of its type.
struct SubtreeMutation {
    // At most representation::MAX_LIMIT, as a tree's own max_depth.
    std::uint64_t max_depth = SUBTREE_DEPTH;

    bool apply(const Limits& l, Tree& t, rng::StreamRng& rng) const;
    friend bool operator==(const SubtreeMutation&, const SubtreeMutation&) = default;
};

}  // namespace brenvald::gp::operators

namespace brenvald::gp::mutations {

using operators::Limits;
using operators::SubtreeMutation;
using tree::Node;
using tree::Tree;

// How many other values `node` can take (0: the point mutation skips it).
std::uint64_t replacements(const primitives::SetCore& set, const Node& node);

// Gives chosen nodes another value of the same signature. It answers true
// whenever some node could change, even when the rate picked none.
struct PointMutation {
    op::mutate::Mode mode = op::mutate::Mode::of_count(1);

    bool apply(const Limits& l, Tree& t, rng::StreamRng& rng) const;
    friend bool operator==(const PointMutation&, const PointMutation&) = default;
};

struct Hoist {
    friend bool operator==(const Hoist&, const Hoist&) = default;
};
struct Shrink {
    friend bool operator==(const Shrink&, const Shrink&) = default;
};
struct ConstantMutation {
    double sigma = 0;
    friend bool operator==(const ConstantMutation&, const ConstantMutation&) = default;
};

// One mutation of a tree; the variant index is the saved one.
struct TreeMutation : std::variant<SubtreeMutation, PointMutation, Hoist, Shrink, ConstantMutation> {
    using variant::variant;

    // True when the tree changed kind-wise; false leaves it untouched.
    bool apply(const Limits& l, Tree& t, rng::StreamRng& rng) const;
};

// A weighted mix, validated: equal lengths, at most 2^24 entries, weights
// finite and at least 0, with a positive finite total.
class Mutations {
  public:
    const std::vector<TreeMutation>& mutations() const { return mutations_; }
    const std::vector<double>& weights() const { return weights_; }

    // Picks by weight, falling back on the others while a pick doesn't apply.
    bool apply(const Limits& l, Tree& t, rng::StreamRng& rng) const;
    friend bool operator==(const Mutations&, const Mutations&) = default;

  private:
    friend struct MutationsBuilder;
    std::vector<TreeMutation> mutations_;
    std::vector<double> weights_;
};

struct MutationsBuilder {
    std::vector<TreeMutation> mutations;
    std::vector<double> weights;

    // InvalidSetting "mutations" on the count, a weight, or the total.
    Result<Mutations> build() &&;
};

}  // namespace brenvald::gp::mutations

namespace brenvald::gp {

// The crossover a run of trees chooses; the variant index is the saved one.
struct TreeCrossover : std::variant<operators::SubtreeCrossover, operators::OnePointCrossover,
                                    std::monostate> {
    using variant::variant;

    bool recombines() const { return index() != 2; }
    template <class P>
    void crossover(const representation::Gp<P>& gp, tree::Tree& a, tree::Tree& b,
                   rng::StreamRng& rng) const {
        apply(operators::Limits::of(gp), a, b, rng);
    }
    void apply(const operators::Limits& l, tree::Tree& a, tree::Tree& b,
               rng::StreamRng& rng) const;
};

// The mutation a run of trees chooses: one kind, or a weighted mix.
struct TreeMutate : std::variant<mutations::TreeMutation, mutations::Mutations> {
    using variant::variant;

    template <class P>
    void mutate(const representation::Gp<P>& gp, tree::Tree& t, rng::StreamRng& rng) const {
        apply(operators::Limits::of(gp), t, rng);
    }
    bool apply(const operators::Limits& l, tree::Tree& t, rng::StreamRng& rng) const;
};

}  // namespace brenvald::gp
