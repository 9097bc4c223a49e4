/*
 * Turns problem JSON into a `Config` and a `Config` into a runnable `Problem`, in two separate
 * stages. Reading splits off the type tag, matches the remaining values to the keys of that type's
 * shape and checks only their JSON kinds; a mismatch gives an empty result, which ends as one
 * general message. Building then applies the size and value rules and reports the specific text of
 * the first one that fails. The catalogue row selected by `Config::type` drives both stages
 * through its shape. Shifted and rotated problems nest a further description, which is read
 * recursively but built as one flat chain.
 */
#include "assemble/problem/config.hpp"

#include <array>
#include <bit>
#include <span>
#include <utility>
#include <vector>

#include <cmath>

#include "genome/genome.hpp"
#include "problems/catalogue.hpp"
#include "problems/cec2006.hpp"
#include "problems/transform.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::problems {

namespace {

namespace json = brenvald::json;
namespace cec = brenvald::problems::cec2006;
namespace transform = brenvald::problems::transform;
namespace bitp = brenvald::problems::binary;
namespace knapsack_class = brenvald::problems::binary::knapsack;
using brenvald::expect;
using brenvald::problems::Owned;
using brenvald::problems::Shape;

const brenvald::problems::Entry& row(std::size_t type) {
    return brenvald::problems::catalogue().at(type);
}

// A type is given by its tag or by its row number in the catalogue. Numbers from TYPES upwards are
// refused here, so `row` can later be called with the stored index.
std::optional<std::size_t> type_index(json::Value t) {
    if (t.kind() == json::Kind::string) {
        const std::string_view s = t.string();
        return type_named(s);
    }
    if (t.kind() == json::Kind::u64 && t.u64() < TYPES) return static_cast<std::size_t>(t.u64());
    return std::nullopt;
}

// The declared keys of a type, in declaration order.
std::vector<std::string_view> keys(Shape s) {
    // The positions in these lists are a contract: `read_bits` and `read_single` pick values by
    // index, for instance the knapsack seed at 5 and the landscape seed at 3. Reordering a list
    // means changing those indices too, and it also changes the meaning of the array form.
    switch (s) {
        case Shape::dimensions:
            return {"dimensions"};
        case Shape::quartic:
            return {"dimensions", "noisy"};
        case Shape::tolerance:
            return {"tolerance"};
        case Shape::shifted:
        case Shape::rotated:
            return {"problem", "seed"};
        case Shape::bits:
            return {"bits"};
        case Shape::trap:
            return {"blocks", "k", "a", "b", "z"};
        case Shape::royal_road:
            return {"blocks", "block_size", "hierarchical"};
        case Shape::nk_landscape:
            return {"n", "k", "neighborhood", "seed"};
        case Shape::knapsack:
            return {"class", "items", "range", "instance", "instances", "seed"};
        case Shape::knapsack_items:
            return {"weights", "profits", "capacity"};
        default:
            // A shape without keys accepts only a bare tag, since `values` then refuses whatever
            // else is given.
            return {};
    }
}

// Each declared key's value, by position in `keys`; refuses undeclared,
// repeated and missing keys and a wrong number of elements. A key of an
// `optional_keys` shape may be left out of the object form.
std::optional<std::vector<std::optional<json::Value>>> values(
    const Rest& rest, const std::vector<std::string_view>& declared, bool optional_keys) {
    if (rest.array) {
        // The array form has no names to tell which value is left out, so it must be complete even
        // when the shape has optional keys. A trap written as an array needs all five values after
        // its tag.
        if (rest.elements.size() != declared.size()) return std::nullopt;
        return std::vector<std::optional<json::Value>>(rest.elements.begin(),
                                                       rest.elements.end());
    }
    std::vector<std::optional<json::Value>> seen(declared.size());
    for (const json::Member& m : rest.members) {
        std::size_t k = 0;
        while (k < declared.size() && declared[k] != m.key) ++k;
        // Reaching the end of the list means the key is undeclared; a filled slot means it came
        // twice.
        if (k == declared.size() || seen[k]) return std::nullopt;
        seen[k] = m.value;
    }
    // Past this check every slot is filled unless `optional_keys` is set, which is why callers of
    // the strict form dereference the slots without testing them.
    if (!optional_keys) {
        for (const auto& v : seen) {
            if (!v) return std::nullopt;
        }
    }
    return seen;
}

// A number of any JSON kind as a double; null as nothing.
std::optional<std::optional<double>> optional_number(json::Value v) {
    // The two optional layers differ: an empty outer one means the value has the wrong kind, and
    // an empty inner one means null was written. Callers refuse the first and treat the second
    // like an absent key. Integers above 2^53 may be rounded by the conversion.
    switch (v.kind()) {
        case json::Kind::null:
            return std::optional<double>{};
        case json::Kind::u64:
            return std::optional<double>(static_cast<double>(v.u64()));
        case json::Kind::i64:
            return std::optional<double>(static_cast<double>(v.i64()));
        case json::Kind::f64:
            return std::optional<double>(v.f64());
        default:
            return std::nullopt;
    }
}

// An unsigned integer written without sign, fraction or exponent.
std::optional<std::uint64_t> count(json::Value v) {
    if (v.kind() != json::Kind::u64) return std::nullopt;
    return v.u64();
}

// One element that is not a count refuses the whole list, while an empty array is accepted and
// gives an empty vector.
std::optional<std::vector<std::uint64_t>> counts(json::Value v) {
    if (v.kind() != json::Kind::array) return std::nullopt;
    std::vector<std::uint64_t> out;
    for (json::Value e : v.elements()) {
        auto c = count(e);
        if (!c) return std::nullopt;
        out.push_back(*c);
    }
    return out;
}

// A name from a list: the string itself, or an object of one entry whose
// value is null or an empty object.
std::optional<std::size_t> named(json::Value v, std::span<const std::string_view> names) {
    std::string_view name;
    if (v.kind() == json::Kind::string) {
        name = v.string();
    } else if (v.kind() == json::Kind::object) {
        std::size_t entries = 0;
        std::optional<json::Value> value;
        for (json::Member m : v.members()) {
            ++entries;
            name = m.key;
            value = m.value;
        }
        // The loop keeps only the last entry, so `name` and `value` mean something only when there
        // was exactly one. This test also covers the empty object, for which `value` would hold
        // nothing to dereference below.
        if (entries != 1) return std::nullopt;
        const bool empty_object =
            value->kind() == json::Kind::object && value->members().begin() == value->members().end();
        if (value->kind() != json::Kind::null && !empty_object) return std::nullopt;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    return std::nullopt;
}

// `read_bits` compares the position with 1 to set its flag, so "random" has to stay second.
constexpr std::string_view NEIGHBORHOODS[] = {"adjacent", "random"};
// The position is cast straight to `Distribution`, so this order must agree with that enumeration.
constexpr std::string_view DISTRIBUTIONS[] = {"uncorrelated", "weakly_correlated",
                                              "strongly_correlated"};
// The position becomes `KnapsackClass::index` and is compared with constants such as `SPANNER` and
// `CIRCLE`. The order must therefore match those constants, and a number in the JSON selects by
// the same position.
constexpr std::string_view CLASSES[] = {"uncorrelated",
                                        "weakly_correlated",
                                        "strongly_correlated",
                                        "inverse_strongly_correlated",
                                        "almost_strongly_correlated",
                                        "subset_sum",
                                        "uncorrelated_similar_weights",
                                        "spanner",
                                        "multiple_strongly_correlated",
                                        "profit_ceiling",
                                        "circle"};

// These lists are positional too: `read_class` fills its fields from numbers[0] onwards in this
// order. Classes that reach the default take no parameters.
std::vector<std::string_view> class_keys(std::size_t index) {
    switch (index) {
        case knapsack_class::SPANNER:
            return {"v", "m", "distribution"};
        case knapsack_class::MULTIPLE_STRONGLY_CORRELATED:
            return {"k1", "k2", "d"};
        case knapsack_class::PROFIT_CEILING:
            return {"d"};
        case knapsack_class::CIRCLE:
            return {"numerator", "denominator"};
        default:
            return {};
    }
}

// The instance class: an object tagged by "type" or an array led by the tag.
std::optional<knapsack_class::KnapsackClass> read_class(json::Value v) {
    auto tagged = split(v);
    if (!tagged) return std::nullopt;
    auto& [type, rest] = *tagged;
    std::optional<std::size_t> index;
    if (type.kind() == json::Kind::string) {
        index = named(type, CLASSES);
    } else if (type.kind() == json::Kind::u64 && type.u64() < std::size(CLASSES)) {
        index = static_cast<std::size_t>(type.u64());
    }
    if (!index) return std::nullopt;
    // All parameters of a class are required, so the slots below can be dereferenced directly.
    const auto vals = values(rest, class_keys(*index), false);
    if (!vals) return std::nullopt;
    knapsack_class::KnapsackClass k;
    k.index = static_cast<std::uint8_t>(*index);
    std::vector<std::uint64_t> numbers;
    for (std::size_t i = 0; i < vals->size(); ++i) {
        // The distribution is the one parameter that is a name and not a count. It is stored at
        // once and skipped in `numbers`, which leaves v and m at positions 0 and 1 for a spanner.
        if (k.index == knapsack_class::SPANNER && i == 2) {
            auto d = named(*(*vals)[i], DISTRIBUTIONS);
            if (!d) return std::nullopt;
            k.distribution = static_cast<knapsack_class::Distribution>(*d);
            continue;
        }
        auto c = count(*(*vals)[i]);
        if (!c) return std::nullopt;
        numbers.push_back(*c);
    }
    switch (k.index) {
        case knapsack_class::SPANNER:
            k.v = numbers[0];
            k.m = numbers[1];
            break;
        case knapsack_class::MULTIPLE_STRONGLY_CORRELATED:
            k.k1 = numbers[0];
            k.k2 = numbers[1];
            k.d = numbers[2];
            break;
        case knapsack_class::PROFIT_CEILING:
            k.d = numbers[0];
            break;
        case knapsack_class::CIRCLE:
            k.numerator = numbers[0];
            k.denominator = numbers[1];
            break;
        default:
            break;
    }
    return k;
}

// The keys of the bit-string types, in declaration order.
std::optional<BitConfig> read_bits(Shape shape, const std::vector<std::optional<json::Value>>& v) {
    BitConfig b;
    // Gives nothing both for an absent key and for a value that is not a count. The absent case
    // matters for the trap, whose keys `values` lets through unfilled, although `blocks` and `k`
    // may not be left out.
    auto required = [&](std::size_t i) -> std::optional<std::uint64_t> {
        if (!v[i]) return std::nullopt;
        return count(*v[i]);
    };
    switch (shape) {
        case Shape::bits: {
            auto n = required(0);
            if (!n) return std::nullopt;
            b.size = *n;
            return b;
        }
        case Shape::trap: {
            auto blocks = required(0), k = required(1);
            if (!blocks || !k) return std::nullopt;
            b.size = *blocks;
            b.size2 = *k;
            // Absent and null both leave the field empty, and `build_bits` then fills in a default
            // that depends on `k`. A value of another kind, such as a string, refuses the
            // description.
            for (std::size_t i : {2, 3}) {
                if (!v[i]) continue;
                auto x = optional_number(*v[i]);
                if (!x) return std::nullopt;
                (i == 2 ? b.a : b.b) = *x;
            }
            // Same rule as for `a` and `b`, except that `z` has to be a count, so 2.5 is refused
            // here.
            if (v[4] && v[4]->kind() != json::Kind::null) {
                auto z = count(*v[4]);
                if (!z) return std::nullopt;
                b.z = *z;
            }
            return b;
        }
        case Shape::royal_road: {
            auto blocks = required(0), size = required(1);
            if (!blocks || !size || !v[2] || v[2]->kind() != json::Kind::boolean) {
                return std::nullopt;
            }
            b.size = *blocks;
            b.size2 = *size;
            b.flag = v[2]->boolean();
            return b;
        }
        case Shape::nk_landscape: {
            auto n = required(0), k = required(1);
            if (!n || !k) return std::nullopt;
            // The seed in position 3 is not looked at here; `read_single` checks it and keeps it
            // in the outer `Config`.
            auto kind = named(*v[2], NEIGHBORHOODS);
            if (!kind) return std::nullopt;
            b.size = *n;
            b.size2 = *k;
            b.flag = *kind == 1;
            return b;
        }
        case Shape::knapsack: {
            auto klass = read_class(*v[0]);
            if (!klass) return std::nullopt;
            b.klass = *klass;
            // The order follows keys 1 to 4 of the knapsack shape, since key 0 is the class and
            // the seed in position 5 is left to `read_single`.
            std::uint64_t* fields[] = {&b.items, &b.range, &b.instance, &b.instances};
            for (std::size_t i = 0; i < 4; ++i) {
                auto c = required(i + 1);
                if (!c) return std::nullopt;
                *fields[i] = *c;
            }
            return b;
        }
        case Shape::knapsack_items: {
            auto w = counts(*v[0]);
            if (!w) return std::nullopt;
            auto p = counts(*v[1]);
            if (!p) return std::nullopt;
            auto c = required(2);
            if (!c) return std::nullopt;
            b.weights = std::move(*w);
            b.profits = std::move(*p);
            b.capacity = *c;
            return b;
        }
        default:
            return std::nullopt;
    }
}

bool bit_shape(Shape s) {
    return s == Shape::bits || s == Shape::trap || s == Shape::royal_road ||
           s == Shape::nk_landscape || s == Shape::knapsack || s == Shape::knapsack_items;
}

std::optional<Config> read_single(json::Value v) {
    auto tagged = split(v);
    if (!tagged) return std::nullopt;
    auto& [type, rest] = *tagged;
    const auto index = type_index(type);
    if (!index) return std::nullopt;
    const Shape shape = row(*index).shape;
    // Such a row has a tag in the catalogue but cannot be read as a single problem, so `config`
    // goes on to try the multi-objective reading.
    if (shape == Shape::unread) return std::nullopt;
    // Only the tolerance and trap shapes may omit keys. Their slots must be tested before use,
    // while those of the other shapes are known to be filled.
    const auto vals = values(rest, keys(shape), shape == Shape::tolerance || shape == Shape::trap);
    if (!vals) return std::nullopt;

    Config c;
    c.type = *index;
    if (bit_shape(shape)) {
        auto b = read_bits(shape, *vals);
        if (!b) return std::nullopt;
        if (shape == Shape::knapsack) {
            auto seed = count(*(*vals)[5]);
            if (!seed) return std::nullopt;
            c.seed = *seed;
        }
        if (shape == Shape::nk_landscape) {
            auto seed = count(*(*vals)[3]);
            if (!seed) return std::nullopt;
            c.seed = *seed;
        }
        // The settings are shared and constant, so copying a `Config` does not copy the weight and
        // profit lists. The early return keeps bit-string types away from the steps for
        // real-valued shapes below.
        c.bits = std::make_shared<const BitConfig>(std::move(*b));
        return c;
    }
    if (shape == Shape::dimensions || shape == Shape::quartic) {
        // A count is an integer written without sign, fraction or exponent.
        if ((*vals)[0]->kind() != json::Kind::u64) return std::nullopt;
        c.dimensions = (*vals)[0]->u64();
    }
    if (shape == Shape::quartic) {
        if ((*vals)[1]->kind() != json::Kind::boolean) return std::nullopt;
        c.noisy = (*vals)[1]->boolean();
    }
    // A missing key and an explicit null both leave the tolerance empty, which
    // `equality_tolerance` later replaces with the default. The range is not checked until then.
    if (shape == Shape::tolerance && (*vals)[0]) {
        auto t = optional_number(*(*vals)[0]);
        if (!t) return std::nullopt;
        c.tolerance = *t;
    }
    if (shape == Shape::shifted || shape == Shape::rotated) {
        // The nested text may be any description `config` accepts, including another transform or
        // a multi-objective one; `build_chain` refuses what cannot be wrapped. A nested failure
        // loses its own message, because the enclosing description simply fails to read as well.
        auto nested = config(*(*vals)[0]);
        if (!nested) return std::nullopt;
        if ((*vals)[1]->kind() != json::Kind::u64) return std::nullopt;
        c.seed = (*vals)[1]->u64();
        c.problem = std::make_shared<const Config>(std::move(*nested));
    }
    return c;
}


// The size rule on a bit-string count, in the problem's own unit.
std::optional<std::string> bit_size(std::uint64_t value, std::string_view name,
                                    std::string_view unit) {
    return size_rule(value, 1, name, unit);
}

std::expected<Problem, std::string> build_bits(const Config& c, Shape shape) {
    const BitConfig& b = *c.bits;
    const std::string_view name = row(c.type).problem;
    switch (shape) {
        case Shape::bits:
            if (auto m = bit_size(b.size, name, "bits")) return std::unexpected(std::move(*m));
            if (name == "OneMax") return Problem{box(bitp::OneMax(b.size))};
            return Problem{box(bitp::LeadingOnes(b.size))};
        case Shape::trap: {
            const std::uint64_t k = b.size2;
            // `k` is unsigned, so k - 1 would wrap round for 0; the guard keeps it at 0 and leaves
            // the verdict on such a k to `with_values`.
            const std::uint64_t below = k == 0 ? 0 : k - 1;
            // Defaults follow the block size: with k = 4 and nothing else given, a is 3, b is 4
            // and z is 3. Each is replaced on its own, so giving only b = 10 keeps a and z at 3.
            auto t = bitp::Trap::with_values(b.size, k, b.a.value_or(static_cast<double>(below)),
                                             b.b.value_or(static_cast<double>(k)),
                                             b.z.value_or(below));
            if (!t) return std::unexpected(t.error().text());
            return Problem{box(std::move(*t))};
        }
        case Shape::royal_road: {
            if (auto m = bit_size(b.size, name, "blocks")) return std::unexpected(std::move(*m));
            if (auto m = bit_size(b.size2, name, "bits per block")) {
                return std::unexpected(std::move(*m));
            }
            // Both are at most 2^24 here, so the product fits.
            const std::uint64_t total = b.size * b.size2;
            if (total > brenvald::SIZE_LIMIT) {
                return std::unexpected(brenvald::text::fill(
                    "RoyalRoad takes at most {} (2^24) bits, not {}", brenvald::SIZE_LIMIT, total));
            }
            // Exactly one set bit means a power of 2, so 8 blocks pass and 6 do not. Zero was
            // already refused by the size rule, and a plain royal road has no such limit.
            if (b.flag && !std::has_single_bit(b.size)) {
                return std::unexpected(brenvald::text::fill(
                    "a hierarchical royal road needs a power of 2 blocks, not {}", b.size));
            }
            return Problem{box(b.flag ? bitp::RoyalRoad::hierarchical(b.size, b.size2)
                                      : bitp::RoyalRoad::make(b.size, b.size2))};
        }
        case Shape::nk_landscape: {
            auto l = bitp::nk::NkLandscape::make(b.size, b.size2, b.flag, c.seed);
            if (!l) return std::unexpected(l.error().text());
            return Problem{box(std::move(*l))};
        }
        default: {
            // Only the two knapsack shapes get this far, because `build` sends nothing but bit
            // shapes here and the others have their own case. `knapsack` therefore returns a
            // filled optional, holding either the instance or its message.
            auto k = knapsack(c);
            expect(k.has_value(), "a knapsack description gives an instance or a message");
            if (!*k) return std::unexpected(std::move(k->error()));
            return Problem{box(std::move(**k))};
        }
    }
}

std::string wraps(std::string_view transform) {
    return brenvald::text::fill("{} wraps a single-objective problem on real genomes", transform);
}

// Builds a chain of transforms: the innermost description first (its own
// checks win), then the kind of what it built, then the rotation and shift
// limits before anything is drawn, then the transforms from the inside out. Every
// transform keeps the gene count, so a chain of k rotations of n genes draws
// k matrices of n x n.
std::expected<Problem, std::string> build_chain(const Config& outer) {
    std::vector<const Config*> chain;
    const Config* at = &outer;
    // `multi` is tested first because a multi-objective description is not identified by its
    // `type`, so its row must not be consulted.
    while (!at->multi && (row(at->type).shape == Shape::shifted ||
                          row(at->type).shape == Shape::rotated)) {
        chain.push_back(at);
        at = at->problem.get();
        expect(at != nullptr, "a transform holds its nested description");
    }
    // `at` is no transform here, so this call does not come back to `build_chain`, and nesting
    // costs loop steps here, not further calls.
    auto inner = build(*at);
    if (!inner) return inner;
    auto* real = std::get_if<Owned>(&inner->kind);
    // The last chain entry is the innermost transform, the one directly around the unsuitable
    // problem, and it is the one named in the message. The chain is not empty, since `build` calls
    // this for transforms only.
    if (real == nullptr) return std::unexpected(wraps(row(chain.back()->type).problem));
    std::uint64_t rotations = 0;
    for (const Config* t : chain) rotations += row(t->type).shape == Shape::rotated;
    const std::uint64_t shifts = chain.size() - rotations;
    const std::uint64_t n = (*real)->genes();
    // Dividing the limit gives the same answer as comparing rotations * n with it, without forming
    // the product first. The second operand is evaluated only when there are rotations, which
    // avoids a division by zero.
    if (rotations > 0 && n > ROTATION_LIMIT / rotations) {
        return std::unexpected(brenvald::text::fill(
            "Rotated takes at most {} dimensions, counted over nested rotations, not {}",
            ROTATION_LIMIT, rotations * n));
    }
    // Each shift keeps a vector of n values: a short text must not ask for
    // 127 of 2^24.
    if (shifts > 0 && n > brenvald::SIZE_LIMIT / shifts) {
        return std::unexpected(brenvald::text::fill(
            "Shifted takes at most {} (2^24) dimensions, counted over nested shifts, not {}",
            brenvald::SIZE_LIMIT, shifts * n));
    }
    Owned p = std::move(*real);
    // The chain was collected from the outside in, so it is walked backwards. For a shift around a
    // rotation of f it holds shift, rotation; the rotation wraps f first and the shift then wraps
    // the result. Each wrapper takes ownership of what it wraps and draws from its own seed.
    for (auto t = chain.rbegin(); t != chain.rend(); ++t) {
        if (row((*t)->type).shape == Shape::shifted) {
            p = std::make_unique<transform::Shifted>(std::move(p), (*t)->seed);
        } else {
            p = std::make_unique<transform::Rotated>(std::move(p), (*t)->seed);
        }
    }
    return Problem{std::move(p)};
}

}  // namespace

// Separates the tag from the other values without judging either. In an object, "type" may stand
// anywhere but only once, and the remaining members keep their order; in an array, the first
// element is the tag. An empty array, an object without "type" and any other kind of value give
// nothing.
std::optional<std::pair<json::Value, Rest>> split(json::Value v) {
    Rest rest;
    std::optional<json::Value> type;
    if (v.kind() == json::Kind::object) {
        for (json::Member m : v.members()) {
            if (m.key == "type") {
                if (type) return std::nullopt;
                type = m.value;
            } else {
                rest.members.push_back(m);
            }
        }
    } else if (v.kind() == json::Kind::array) {
        rest.array = true;
        bool first = true;
        for (json::Value e : v.elements()) {
            if (first) {
                type = e;
                first = false;
            } else {
                rest.elements.push_back(e);
            }
        }
    }
    if (!type) return std::nullopt;
    return std::pair<json::Value, Rest>(*type, std::move(rest));
}

std::string_view type_name(std::size_t i) { return row(i).tag; }

// Compares with the tags of the first TYPES rows and returns the first match; the comparison is
// exact, including case.
std::optional<std::size_t> type_named(std::string_view name) {
    for (std::size_t i = 0; i < TYPES; ++i) {
        if (row(i).tag == name) return i;
    }
    return std::nullopt;
}

std::expected<double, std::string> equality_tolerance(std::optional<double> tolerance) {
    if (!tolerance) return cec::DEFAULT_TOLERANCE;
    const double v = *tolerance;
    // The finite test refuses NaN and both infinities. Zero is allowed and asks for exact
    // equality.
    if (std::isfinite(v) && v >= 0.0) return v;
    return std::unexpected(brenvald::text::fill(
        "the equality tolerance is a finite number of at least 0, not {}",
        brenvald::text::plain(v)));
}

std::expected<Config, ReadFailure> config(json::Value v) {
    // The single-problem reading has priority, and the multi-objective one is tried only after it
    // fails. Neither says why it failed, so the message below is the same for an unknown tag, a
    // missing key and a wrong kind of value.
    if (auto c = read_single(v)) return *c;
    if (auto m = read_multi(v)) {
        Config c;
        c.multi = std::move(*m);
        return c;
    }
    return std::unexpected(
        ReadFailure{".", "data did not match any variant of untagged enum Config"});
}

std::expected<Config, ReadFailure> config(std::string_view text) {
    auto doc = json::parse(text, json::Trailing::ignore, json::KeyStep::omit);
    // Malformed JSON is reported with the parser's own path and text, unlike a well-formed
    // description that fits no type.
    if (!doc) return std::unexpected(ReadFailure{doc.error().path, doc.error().text()});
    return config(doc->root());
}

std::string describe(const ReadFailure& f) {
    return brenvald::text::fill("invalid problem `{}`: {}", f.path, f.message);
}

// Three outcomes: nothing when the description is not a knapsack, a message when the instance is
// refused, or the instance itself. Each call makes a new one from the stored settings.
std::optional<std::expected<knapsack_class::Knapsack, std::string>> knapsack(const Config& c) {
    if (c.multi || !c.bits) return std::nullopt;
    const Shape shape = row(c.type).shape;
    const BitConfig& b = *c.bits;
    if (shape != Shape::knapsack && shape != Shape::knapsack_items) return std::nullopt;
    // Both ways of making an instance sit in one lambda so that their errors are handled once
    // below. Its return type is deduced, so `make` and `generate` have to return the same type.
    auto k = [&] {
        if (shape == Shape::knapsack_items) {
            return knapsack_class::Knapsack::make(b.weights, b.profits, b.capacity);
        }
        knapsack_class::KnapsackGenerator g;
        g.klass = b.klass;
        g.items = b.items;
        g.range = b.range;
        g.instance = b.instance;
        g.instances = b.instances;
        g.seed = c.seed;
        return g.generate();
    }();
    if (!k) return std::unexpected(k.error().text());
    return std::move(*k);
}

// The `multi` test must come first, as `type` says nothing about a multi-objective description.
bool is_nk(const Config& c) {
    return !c.multi && row(c.type).shape == Shape::nk_landscape;
}

// Takes its own copy because it moves the multi-objective part out and writes the resolved
// tolerance back. Multi-objective, transform, integer and bit-string problems return early; what
// remains is made by the catalogue row's `make`, after the checks for its shape.
std::expected<Problem, std::string> build(Config c) {
    if (c.multi) {
        if (auto message = check(*c.multi)) return std::unexpected(std::move(*message));
        return Problem{std::move(*c.multi)};
    }
    const auto& t = row(c.type);
    if (t.shape == Shape::shifted || t.shape == Shape::rotated) return build_chain(c);
    if (t.shape == Shape::integer) return Problem{gear_train()};
    if (bit_shape(t.shape)) return build_bits(c, t.shape);
    if (t.shape == Shape::tolerance) {
        auto tolerance = equality_tolerance(c.tolerance);
        if (!tolerance) return std::unexpected(std::move(tolerance.error()));
        c.tolerance = *tolerance;
    }
    if (t.shape == Shape::dimensions || t.shape == Shape::quartic) {
        if (auto message = size_rule(c.dimensions, t.fewest, t.problem, "dimensions")) {
            return std::unexpected(std::move(*message));
        }
        // This rule belongs to one problem and not to its shape, hence the comparison by name: 12
        // dimensions pass and 10 are refused.
        if (t.problem == "Powell" && c.dimensions % 4 != 0) {
            return std::unexpected(brenvald::text::fill(
                "Powell needs a multiple of 4 dimensions, not {}", c.dimensions));
        }
    }
    expect(t.make != nullptr, "a problem type that reads builds");
    // The row's function receives all three settings whatever the shape, so those that the shape
    // does not read keep the values a fresh `Config` has, and an empty tolerance becomes the
    // default.
    return Problem{t.make(brenvald::problems::Sizes{static_cast<std::size_t>(c.dimensions), c.noisy,
                                                    c.tolerance.value_or(cec::DEFAULT_TOLERANCE)})};
}

// Both stages end in a plain string: reading failures get the "invalid problem" prefix with their
// path, while messages from `build` are passed on unchanged.
std::expected<Problem, std::string> parse(std::string_view text) {
    auto c = config(text);
    if (!c) return std::unexpected(describe(c.error()));
    return build(std::move(*c));
}

}  // namespace brenvald::assemble::problems
