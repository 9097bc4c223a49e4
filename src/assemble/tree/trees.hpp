#pragma once
// What the tree binding does without Python: constant settings, user and
// regression sets, GP descriptions, texts of sets and the ramped
// half-and-half population. Failures are the messages Python raises as
// ValueError.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assemble/built.hpp"
#include "config/genome.hpp"
#include "gp/op.hpp"

namespace brenvald::assemble::trees {

using Set = brenvald::gp::OpSet;
using Gp = brenvald::gp::OpGp;
using brenvald::gp::primitives::Constants;
using brenvald::gp::tree::Tree;

template <class T>
using Checked = Built<T>;

// A `bv.gp.Constants` description: {"type":"uniform","low":-1,"high":1}, ...
Checked<Constants> parse_constants(std::string_view text);

// A primitive of the user's own: (name, argument types, return type).
struct UserPrimitive {
    std::string name;
    std::vector<std::uint64_t> args;
    std::uint64_t returns = 0;
};
Checked<Set> user_set(std::vector<std::string> types, std::vector<UserPrimitive> functions,
                      std::vector<std::pair<std::uint64_t, std::string>> constants,
                      std::uint64_t root);

// The regression operations of the names, or the unknown-name message.
Checked<std::vector<brenvald::gp::regression::Math::Kind>> regression_functions(
    const std::vector<std::string>& names);
Checked<Set> regression_set(const std::vector<brenvald::gp::regression::Math::Kind>& functions,
                            std::vector<std::string> variables, std::optional<Constants> constants);

// The genome settings of a `bv.gp.Gp`, built.
Checked<Gp> build_gp(brenvald::config::Gp settings);
Checked<Gp> parse_gp(std::string_view text);
// The representation that checks trees read on their own: limits 2^24, the
// set's first depth with a tree as init.
Checked<Gp> structural_gp(const Set& set);

// "Constants.uniform(-1.0, 1.0)" ...
std::string constants_text(const Constants& k);
// The root type's constants, if any.
std::optional<std::string> root_constants_text(const Set& set);
std::string set_repr(const Set& set);
// SipHash-1-3 over the function and terminal names.
std::uint64_t set_hash(const Set& set);

// `count` trees: the depths of the init's range in turn, full then grow,
// each redrawn up to 100 times while it equals one made before. Stops early
// (with what it has) once `cancel` is set.
Checked<std::vector<Tree>> ramped_half_and_half(const Gp& gp, std::uint64_t count,
                                                std::uint64_t seed,
                                                const std::atomic<bool>& cancel);

}  // namespace brenvald::assemble::trees
