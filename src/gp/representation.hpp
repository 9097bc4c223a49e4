#pragma once
// The search space of genetic programming: a primitive set, the limits every
// tree keeps (max_depth, max_size) and how first trees are made; random trees
// within a depth limit and a node budget, and the validation of trees from
// outside.
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"
#include "gp/primitives.hpp"
#include "gp/tree.hpp"

namespace brenvald::rng {
class StreamRng;
}

namespace brenvald::gp::representation {

using primitives::PrimitiveSet;
using primitives::SetCore;
using primitives::Type;
using tree::Tree;

inline constexpr std::uint64_t MAX_LIMIT = 16777216;  // 2^24

// Inclusive range of depths, first to last.
struct Depths {
    std::uint64_t first = 0, last = 0;
    friend bool operator==(const Depths&, const Depths&) = default;
};

struct Init {
    enum class Method : std::uint8_t { full, grow, ramped_half_and_half };
    Method method = Method::full;
    Depths depths;
    friend bool operator==(const Init&, const Init&) = default;
};

// The checks of GpBuilder::build over a set, in their order.
Status check_gp(const SetCore& set, std::uint64_t max_depth, std::uint64_t max_size,
                const Init& init);
// `depth` may start a tree within the limits; the setting named "depth".
Status check_depth(const SetCore& set, std::uint64_t max_depth, std::uint64_t max_size,
                   std::uint64_t depth);
// Appends one random tree of type `t` with depth at most `depth` and at most
// `budget` new nodes. Needs min_size(t, depth) <= budget.
void generate(const SetCore& set, Type t, std::uint64_t depth, std::uint64_t budget, bool grow,
              bool root, rng::StreamRng& rng, std::vector<tree::Node>& nodes);
// Depth raised to the root type's first depth with a tree, then generate.
Tree make(const SetCore& set, std::uint64_t max_size, std::uint64_t depth, bool grow,
          rng::StreamRng& rng);
// The depth limit and the grow flag of one first tree.
std::pair<std::uint64_t, bool> draw(const Init& init, rng::StreamRng& rng);
Status validate(const SetCore& set, std::uint64_t max_depth, std::uint64_t max_size,
                const Tree& t);

template <class P>
class Gp {
  public:
    using Genome = Tree;

    const PrimitiveSet<P>& primitives() const { return set_; }
    const Init& init() const { return init_; }
    std::uint64_t max_depth() const { return max_depth_; }
    std::uint64_t max_size() const { return max_size_; }

    Status check_depth(std::uint64_t depth) const {
        return representation::check_depth(set_, max_depth_, max_size_, depth);
    }
    std::pair<std::uint64_t, bool> draw(rng::StreamRng& rng) const {
        return representation::draw(init_, rng);
    }
    Tree make(std::uint64_t depth, bool grow, rng::StreamRng& rng) const {
        return representation::make(set_, max_size_, depth, grow, rng);
    }
    Tree random_genome(rng::StreamRng& rng) const {
        auto [depth, grow] = draw(rng);
        return make(depth, grow, rng);
    }
    Status validate(const Tree& t) const {
        return representation::validate(set_, max_depth_, max_size_, t);
    }

    friend bool operator==(const Gp&, const Gp&) = default;

  private:
    template <class>
    friend struct GpBuilder;
    PrimitiveSet<P> set_;
    Init init_;
    std::uint64_t max_depth_ = 0;
    std::uint64_t max_size_ = 0;
};

template <class P>
struct GpBuilder {
    PrimitiveSet<P> primitives;
    std::uint64_t max_depth = 0;
    std::uint64_t max_size = 0;
    Init init;

    Result<Gp<P>> build() && {
        if (auto s = check_gp(primitives, max_depth, max_size, init); !s) {
            return fail(std::move(s.error()));
        }
        Gp<P> g;
        g.set_ = std::move(primitives);
        g.init_ = init;
        g.max_depth_ = max_depth;
        g.max_size_ = max_size;
        return g;
    }
};

}  // namespace brenvald::gp::representation
