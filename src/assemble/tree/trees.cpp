/*
 * Builds primitive sets and tree representations from settings, writes them as text, hashes them
 * and makes starting populations. Constants arrive as JSON, become Constants in parse_constants
 * and enter a set through user_set; regression sets go from names to kinds to a set instead. A set
 * then sits inside a Gp, whose builder has the last word on the limits, and ramped_half_and_half
 * draws its trees from that Gp. Input errors come back as text in a Checked; the functions share
 * no mutable state.
 */
#include "assemble/tree/trees.hpp"

#include "gp/regression_fit.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

#include "genome/genome.hpp"
#include "hash.hpp"
#include "json/read.hpp"
#include "rng.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::trees {

namespace gp = brenvald::gp;
using brenvald::text::fill;
using gp::primitives::float_text;
using gp::regression::Math;

// ---- Constant settings ---------------------------------------------------------

namespace cfg {
struct Uniform {
    double low = 0, high = 0;
};
struct Integers {
    std::int64_t low = 0, high = 0;
};
struct Choice {
    std::vector<double> values;
};
struct Normal {
    double mean = 0, deviation = 0;
};
constexpr auto describe(brenvald::json::Tag<Uniform>) {
    namespace json = brenvald::json;
    return json::record("struct variant ConstantsConfig::Uniform",
                        json::field<&Uniform::low>("low"), json::field<&Uniform::high>("high"));
}
constexpr auto describe(brenvald::json::Tag<Integers>) {
    namespace json = brenvald::json;
    return json::record("struct variant ConstantsConfig::Integers",
                        json::field<&Integers::low>("low"), json::field<&Integers::high>("high"));
}
constexpr auto describe(brenvald::json::Tag<Choice>) {
    namespace json = brenvald::json;
    return json::record("struct variant ConstantsConfig::Choice",
                        json::field<&Choice::values>("values"));
}
constexpr auto describe(brenvald::json::Tag<Normal>) {
    namespace json = brenvald::json;
    return json::record("struct variant ConstantsConfig::Normal",
                        json::field<&Normal::mean>("mean"),
                        json::field<&Normal::deviation>("deviation"));
}
// A type of its own rather than an alias of the variant, so that it can have its own `describe`
// overload; the inherited constructors let it be made from any alternative.
struct ConstantsConfig : std::variant<Uniform, Integers, Choice, Normal> {
    using variant::variant;
};
constexpr auto describe(brenvald::json::Tag<ConstantsConfig>) {
    // The tags stand in the order of the variant's alternatives; keep the two lists in step when
    // adding a kind.
    return brenvald::json::tagged<ConstantsConfig>("ConstantsConfig", "uniform", "integers",
                                                   "choice", "normal");
}
}  // namespace cfg

// Fails in two ways with two texts: JSON that doesn't fit is reported under `constants`, while
// values the Constants factories refuse keep the factory's own message.
Checked<Constants> parse_constants(std::string_view text) {
    auto read = brenvald::json::from_text<cfg::ConstantsConfig>(text);
    if (!read) return std::unexpected(fill("invalid setting `constants`: {}", read.error().text()));
    // The cast reaches the plain variant underneath, and the move lets the choice's vector be
    // taken over instead of copied. Each alternative needs its own branch in the lambda, since
    // nothing is returned after the last one.
    auto made = std::visit(
        [](auto&& k) -> brenvald::Result<Constants> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, cfg::Uniform>) return Constants::uniform(k.low, k.high);
            if constexpr (std::is_same_v<K, cfg::Integers>)
                return Constants::integers(k.low, k.high);
            if constexpr (std::is_same_v<K, cfg::Choice>)
                return Constants::choice(std::move(k.values));
            if constexpr (std::is_same_v<K, cfg::Normal>)
                return Constants::normal(k.mean, k.deviation);
        },
        std::move(static_cast<std::variant<cfg::Uniform, cfg::Integers, cfg::Choice, cfg::Normal>&>(
            *read)));
    if (!made) return std::unexpected(made.error().text());
    return std::move(*made);
}

// ---- Sets --------------------------------------------------------------------------

namespace {

std::string primitives_error(std::string reason) {
    return fill("invalid setting `primitives`: {}", reason);
}

}  // namespace

// Types are named by their position in `types`, and each number is checked against the list before
// use. Work stops at the first error, functions before constants before root, so a set with
// several faults reports one.
Checked<Set> user_set(std::vector<std::string> types, std::vector<UserPrimitive> functions,
                      std::vector<std::pair<std::uint64_t, std::string>> constants,
                      std::uint64_t root) {
    const std::uint64_t nt = types.size();
    auto no_type = [](std::uint64_t t) { return primitives_error(fill("no type {}", t)); };
    std::vector<gp::primitives::Primitive<gp::Op>> prims;
    prims.reserve(functions.size());
    for (std::size_t i = 0; i < functions.size(); ++i) {
        UserPrimitive& f = functions[i];
        for (std::uint64_t a : f.args)
            if (a >= nt) return std::unexpected(no_type(a));
        // Keeps the cast to 32 bits below exact.
        if (i > UINT32_MAX) return std::unexpected(primitives_error("too many"));
        if (f.returns >= nt) return std::unexpected(no_type(f.returns));
        gp::primitives::Primitive<gp::Op> p;
        p.name = std::move(f.name);
        // The operation is the function's position in the caller's list: the third function gets
        // Op(2). Reordering `prims` would leave these numbers pointing at the caller's old order.
        p.value = gp::Op(static_cast<std::uint32_t>(i));
        p.args.reserve(f.args.size());
        // Numbers beyond 16 bits only exist in a set of too many types, refused below.
        for (std::uint64_t a : f.args) p.args.push_back(static_cast<gp::primitives::Type>(a));
        p.returns = static_cast<gp::primitives::Type>(f.returns);
        prims.push_back(std::move(p));
    }
    std::vector<std::pair<gp::primitives::Type, Constants>> ks;
    ks.reserve(constants.size());
    for (auto& [t, description] : constants) {
        if (t >= nt) return std::unexpected(no_type(t));
        auto k = parse_constants(description);
        if (!k) return std::unexpected(std::move(k.error()));
        ks.emplace_back(static_cast<gp::primitives::Type>(t), std::move(*k));
    }
    // With no types at all every root is out of range, so an empty `types` is refused here at the
    // latest.
    if (root >= nt) return std::unexpected(no_type(root));
    // Has to come before from_parts: a type number of 65536 was cut to 0 by the casts above and
    // would pass for the first type. Out-of-range numbers are reported ahead of this.
    if (nt > gp::primitives::MAX_TYPES) {
        return std::unexpected(primitives_error(fill("a set needs 1 to 2^16 types, got {}", nt)));
    }
    // `types` is moved only now; the checks above rely on `nt`, taken at the start.
    auto set = Set::from_parts(std::move(types), std::move(prims), std::move(ks), root);
    if (!set) return std::unexpected(set.error().text());
    return std::move(*set);
}

// Keeps the order and any repeats of `names`; one unknown name refuses the whole list.
Checked<std::vector<Math::Kind>> regression_functions(const std::vector<std::string>& names) {
    std::vector<Math::Kind> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        // The search covers all kinds but the last, so k = MATH_KINDS - 1 means that nothing
        // matched. The last kind can't be asked for by name, and the list in the refusal leaves it
        // out as well.
        std::size_t k = 0;
        while (k + 1 < gp::regression::MATH_KINDS &&
               gp::regression::function_name(static_cast<Math::Kind>(k)) != name)
            ++k;
        if (k + 1 == gp::regression::MATH_KINDS) {
            std::string all;
            for (std::size_t j = 0; j + 1 < gp::regression::MATH_KINDS; ++j) {
                if (j) all += ", ";
                all += gp::regression::function_name(static_cast<Math::Kind>(j));
            }
            return std::unexpected(fill("invalid setting `functions`: no function {}; the "
                                        "functions are {}",
                                        brenvald::text::quoted(name), all));
        }
        out.push_back(static_cast<Math::Kind>(k));
    }
    return out;
}

Checked<Set> regression_set(const std::vector<Math::Kind>& functions,
                            std::vector<std::string> variables,
                            std::optional<Constants> constants) {
    std::vector<Math> ops;
    ops.reserve(functions.size());
    for (Math::Kind k : functions) ops.push_back(Math{k, 0});
    auto set = gp::regression::primitives(ops, std::move(variables), std::move(constants));
    if (!set) return std::unexpected(set.error().text());
    // The set is built over Math operations first and then converted to one over gp::Op, the form
    // the other functions here take.
    return gp::from_math(*set);
}

// ---- Representations ------------------------------------------------------------------

Checked<Gp> build_gp(brenvald::config::Gp settings) {
    using gp::representation::Init;
    Init init;
    std::visit(
        [&init](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // Any alternative that is neither Full nor Grow counts as ramped half-and-half, so a
            // new init kind would silently land there.
            init.method = std::is_same_v<V, brenvald::config::init::Full>   ? Init::Method::full
                          : std::is_same_v<V, brenvald::config::init::Grow> ? Init::Method::grow
                                                        : Init::Method::ramped_half_and_half;
            init.depths = {v.depths.first, v.depths.second};
        },
        static_cast<const std::variant<brenvald::config::init::Full, brenvald::config::init::Grow,
                                       brenvald::config::init::RampedHalfAndHalf>&>(settings.init));
    gp::representation::GpBuilder<gp::Op> b{std::move(settings.primitives), settings.max_depth,
                                            settings.max_size, init};
    auto built = std::move(b).build();
    if (!built) {
        // The builder names its settings bare. The three that are fields of Gp get the `Gp.`
        // prefix, so `max_depth` is reported as `Gp.max_depth`; an error about another setting
        // keeps its text unchanged.
        if (auto* s = built.error().get_if<brenvald::error::InvalidSetting>()) {
            for (std::string_view name : {"max_depth", "max_size", "init"}) {
                if (s->setting == name) {
                    return std::unexpected(fill("invalid setting `Gp.{}`: {}", name, s->reason));
                }
            }
        }
        return std::unexpected(built.error().text());
    }
    return std::move(*built);
}

Checked<Gp> parse_gp(std::string_view text) {
    auto genome = brenvald::config::parse_genome(text);
    if (!genome) return std::unexpected(fill("invalid setting `genome`: {}", genome.error().text()));
    // The text may hold a valid genome of another kind, which parses without error and is refused
    // only here.
    auto* settings = std::get_if<brenvald::config::Gp>(&*genome);
    if (!settings) return std::unexpected(std::string("not a Gp"));
    return build_gp(std::move(*settings));
}

Checked<Gp> structural_gp(const Set& set) {
    using gp::representation::Init;
    // Both limits are set to the largest allowed, and the init range is the single depth d, or 0
    // when the set reports no root depth. The build can still fail, and its error is passed on
    // without the `Gp.` prefix.
    const std::uint64_t d = set.first_root_depth().value_or(0);
    gp::representation::GpBuilder<gp::Op> b{set, gp::representation::MAX_LIMIT,
                                            gp::representation::MAX_LIMIT,
                                            Init{Init::Method::full, {d, d}}};
    auto built = std::move(b).build();
    if (!built) return std::unexpected(built.error().text());
    return std::move(*built);
}

// ---- Texts ----------------------------------------------------------------------------

std::string constants_text(const Constants& k) {
    // Writes the call that would make the constants: integers from 1 to 5 read
    // `Constants.integers(1, 5)`. Normal is taken without a test as the one kind left, and
    // std::get would throw on any other.
    const auto& kind = k.kind();
    if (auto* u = std::get_if<Constants::Uniform>(&kind)) {
        return fill("Constants.uniform({}, {})", float_text(u->low), float_text(u->high));
    }
    if (auto* i = std::get_if<Constants::Integers>(&kind)) {
        return fill("Constants.integers({}, {})", i->low, i->high);
    }
    if (auto* c = std::get_if<Constants::Choice>(&kind)) {
        std::string list;
        for (std::size_t j = 0; j < c->values.size(); ++j) {
            if (j) list += ", ";
            list += float_text(c->values[j]);
        }
        return fill("Constants.choice([{}])", list);
    }
    const auto& n = std::get<Constants::Normal>(kind);
    return fill("Constants.normal({}, {})", float_text(n.mean), float_text(n.deviation));
}

std::optional<std::string> root_constants_text(const Set& set) {
    // Only the root type's constants are looked up; those of other types appear neither here nor
    // in set_repr.
    const Constants* k = set.constants_of(set.root());
    if (!k) return std::nullopt;
    return constants_text(*k);
}

// A primitive without arguments is listed as a terminal, any other as a function. A set of add,
// mul and x with integer constants from 1 to 5 reads `PrimitiveSet(functions=[add, mul],
// terminals=[x], constants=Constants.integers(1, 5))`.
std::string set_repr(const Set& set) {
    std::string functions, terminals;
    bool user = false;
    for (std::uint32_t i = 0; i < set.size(); ++i) {
        const auto& p = set.primitive(i);
        std::string& list = p.args.empty() ? terminals : functions;
        if (!list.empty()) list += ", ";
        list += p.name;
        // One operation holding the third alternative is enough for the types to be shown;
        // changing the order of the alternatives would change this test.
        user = user || set.op(i).index() == 2;
    }
    std::string types;
    if (user) {
        for (std::size_t t = 0; t < set.types().size(); ++t) {
            if (t) types += ", ";
            types += set.types()[t];
        }
        types = fill("types=[{}], ", types);
    }
    auto k = root_constants_text(set);
    return fill("PrimitiveSet({}functions=[{}], terminals=[{}]{})", types, functions, terminals,
                k ? ", constants=" + *k : std::string());
}

// Takes in names alone, functions first and then terminals. Sets that differ only in argument
// types, return types or constants hash alike, so an equal hash doesn't prove equal sets.
std::uint64_t set_hash(const Set& set) {
    brenvald::hash::SipHasher13 h;
    for (bool functions : {true, false}) {
        std::uint64_t n = 0;
        // Counts the group about to be written: add, mul and x give 2, add, mul, then 1, x. The
        // count marks where functions end and terminals begin.
        for (const auto& p : set.signatures()) n += p.args.empty() != functions;
        h.write_u64(n);
        for (const auto& p : set.signatures()) {
            if (p.args.empty() == functions) continue;
            h.write(p.name);
            // The byte 0xFF never occurs in UTF-8, so it ends a name without ambiguity: `ab`, `c`
            // and `a`, `bc` feed different bytes.
            h.write_u8(0xFF);
        }
    }
    return h.finish();
}

// ---- Ramped half-and-half -----------------------------------------------------------

Checked<std::vector<Tree>> ramped_half_and_half(const Gp& g, std::uint64_t count,
                                                std::uint64_t seed,
                                                const std::atomic<bool>& cancel) {
    if (count > brenvald::SIZE_LIMIT) {
        return std::unexpected(brenvald::size_over_limit("count", count).text());
    }
    const auto& set = g.primitives();
    const std::uint64_t low = g.init().depths.first;
    // Both ends count: depths 2 to 6 give n = 5.
    const std::uint64_t n = g.init().depths.last - low + 1;
    // One generator serves all trees in turn, so a redraw also changes what the later trees are
    // drawn from.
    auto rng = brenvald::rng::StreamRng::seed_from_u64(seed);
    std::vector<Tree> out;
    // Grows with the trees made: nothing sized from the count beyond 1 MiB.
    out.reserve(std::min<std::uint64_t>(count, (1u << 20) / sizeof(Tree)));
    // The trees are kept once, in `out`; the set holds their positions.
    struct Hash {
        // Points at the vector and not at its elements, so it stays valid when `out` grows and
        // moves its trees.
        const std::vector<Tree>* trees;
        // Any hash that equal trees share serves; this one is cheap.
        std::size_t operator()(std::size_t i) const {
            std::uint64_t h = 0x9E3779B97F4A7C15u;
            for (const auto& n : (*trees)[i].nodes) {
                std::uint64_t w;
                if (n.constant) {
                    std::memcpy(&w, &n.value, sizeof w);
                    w ^= std::uint64_t{n.ty} << 1 | 1;
                } else {
                    w = std::uint64_t{n.index} << 1;
                }
                // The running hash enters each product, so the order of the nodes matters.
                // Multiplying carries bits only upwards; the shift then brings the high half down
                // into the low bits.
                h = (h ^ w) * 0xFF51AFD7ED558CCDu;
                h ^= h >> 32;
            }
            return h;
        }
    };
    struct Equal {
        const std::vector<Tree>* trees;
        bool operator()(std::size_t a, std::size_t b) const { return (*trees)[a] == (*trees)[b]; }
    };
    // Hash and Equal read `out` through their pointers, so `out` must stay in place while the set
    // is in use.
    std::unordered_set<std::size_t, Hash, Equal> seen(16, Hash{&out}, Equal{&out});
    for (std::uint64_t k = 0; k < count; ++k) {
        // Cancelling isn't an error: the trees made so far are returned, possibly fewer than
        // `count`. Relaxed order is enough because the loop reads nothing else that the flag would
        // announce.
        if (cancel.load(std::memory_order_relaxed)) break;
        // With depths 2 to 6, k = 0 to 4 makes full trees of depths 2 to 6, k = 5 to 9 grown trees
        // of the same depths, and k = 10 starts again with full ones.
        const std::uint64_t depth = low + k % n;
        const bool grow = (k / n) % 2 == 1;
        // The tree has to be in `out` before its position goes into `seen`, since hashing the
        // position reads the tree.
        out.push_back(gp::representation::make(set, g.max_size(), depth, grow, rng));
        const std::size_t last = out.size() - 1;
        // Redrawn while it equals a tree made before; the last redraw stays.
        for (int again = 0; !seen.insert(last).second && again < 100; ++again) {
            // Overwriting is allowed because the failed insert left `last` out of the set;
            // changing a tree whose position is already in it would break its stored hash. The
            // limit of 100 redraws lets a set with few possible trees still fill `count`, with
            // duplicates.
            out[last] = gp::representation::make(set, g.max_size(), depth, grow, rng);
        }
    }
    return out;
}

}  // namespace brenvald::assemble::trees
