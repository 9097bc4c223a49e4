/*
 * Turns a JSON description of a test problem into a built problem, in two stages. Reading finds
 * the type in one constant table, collects the values beside it and checks their JSON kinds,
 * giving a Config that holds a table index, a dimension count and a noise flag; input that does
 * not fit is tried as a multi-objective problem. Building takes that Config back to the same table
 * row, checks the dimension count against the row's minimum and calls the row's factory. So a
 * description can read well and still be refused when it is built, and both stages report failure
 * as a returned message.
 */
#include "core/problem_config.hpp"

#include <array>
#include <vector>

#include "genome/genome.hpp"
#include "problems/classic.hpp"
#include "text/fill.hpp"

namespace binding::problems {

namespace {

namespace json = brenvald::json;
namespace classic = brenvald::problems::classic;
using brenvald::expect;
using brenvald::problems::Owned;

// How a type's keys are read. `unread` types have no reading yet: they refuse
// like an unknown name.
enum class Shape : std::uint8_t { keyless, dimensions, quartic, unread };

using Make = Owned (*)(std::size_t n, bool noisy);

// The unnamed bool is there so that every factory has the one signature `Make`, which lets the
// table hold plain function pointers.
template <class T>
Owned scalable(std::size_t n, bool) {
    return classic::box(T(n));
}
// Ignores both arguments: these problems are default constructed, and a Config for them leaves the
// dimension count and the noise flag unset by the reader.
template <class T>
Owned fixed(std::size_t, bool) {
    return classic::box(T{});
}
Owned quartic(std::size_t n, bool noisy) {
    return classic::box(noisy ? classic::Quartic::noisy(n) : classic::Quartic(n));
}

struct Type {
    std::string_view name;
    Shape shape;
    std::uint64_t minimum;     // fewest dimensions
    std::string_view problem;  // the name construction messages use
    Make make;                 // absent for the types without a reading
};

// Takes both the message name and the factory from T, so a row can't pair one problem's name with
// another's constructor.
template <class T>
constexpr Type dimensions(std::string_view name, std::uint64_t minimum) {
    return {name, Shape::dimensions, minimum, T::name, scalable<T>};
}
// The minimum of 0 is a filler, since `build` skips the size check for this shape.
template <class T>
constexpr Type keyless(std::string_view name) {
    return {name, Shape::keyless, 0, T::name, fixed<T>};
}
constexpr Type unread(std::string_view name) { return {name, Shape::unread, 0, "", nullptr}; }

// The order of the rows is part of the input format: a type may be given by its position, so 0 is
// sphere and 4 is rosenbrock. Inserting or moving a row changes what existing numeric input means.
// Quartic is written out by hand because it alone takes a second key and needs its own factory.
constexpr std::array<Type, TYPES> TABLE = {{
    dimensions<classic::Sphere>("sphere", 1),
    dimensions<classic::AxisParallelEllipsoid>("axis_parallel_ellipsoid", 1),
    dimensions<classic::Schwefel1_2>("schwefel_1_2", 1),
    dimensions<classic::Rastrigin>("rastrigin", 1),
    dimensions<classic::Rosenbrock>("rosenbrock", 2),
    dimensions<classic::Ackley>("ackley", 1),
    dimensions<classic::Griewank>("griewank", 1),
    dimensions<classic::Schwefel2_26>("schwefel_2_26", 1),
    dimensions<classic::Levy>("levy", 1),
    dimensions<classic::Zakharov>("zakharov", 1),
    dimensions<classic::StyblinskiTang>("styblinski_tang", 1),
    dimensions<classic::Michalewicz>("michalewicz", 1),
    keyless<classic::Himmelblau>("himmelblau"),
    keyless<classic::Branin>("branin"),
    keyless<classic::GoldsteinPrice>("goldstein_price"),
    keyless<classic::SixHumpCamel>("six_hump_camel"),
    keyless<classic::Hartmann3>("hartmann3"),
    keyless<classic::Hartmann6>("hartmann6"),
    keyless<classic::Shekel5>("shekel5"),
    keyless<classic::Shekel7>("shekel7"),
    keyless<classic::Shekel10>("shekel10"),
    keyless<classic::Easom>("easom"),
    keyless<classic::Eggholder>("eggholder"),
    keyless<classic::SchafferF6>("schaffer_f6"),
    dimensions<classic::Schwefel2_21>("schwefel_2_21", 1),
    dimensions<classic::Schwefel2_22>("schwefel_2_22", 1),
    dimensions<classic::DixonPrice>("dixon_price", 2),
    dimensions<classic::Trid>("trid", 2),
    dimensions<classic::Powell>("powell", 4),
    keyless<classic::Beale>("beale"),
    keyless<classic::Booth>("booth"),
    keyless<classic::Matyas>("matyas"),
    keyless<classic::Bohachevsky1>("bohachevsky1"),
    keyless<classic::Bohachevsky2>("bohachevsky2"),
    keyless<classic::Bohachevsky3>("bohachevsky3"),
    keyless<classic::ThreeHumpCamel>("three_hump_camel"),
    keyless<classic::Langermann>("langermann"),
    keyless<classic::ShekelFoxholes>("shekel_foxholes"),
    keyless<classic::Kowalik>("kowalik"),
    dimensions<classic::SumOfDifferentPowers>("sum_of_different_powers", 1),
    dimensions<classic::Step>("step", 1),
    {"quartic", Shape::quartic, 1, "Quartic", quartic},
    dimensions<classic::Penalized1>("penalized1", 1),
    dimensions<classic::Penalized2>("penalized2", 1),
    dimensions<classic::HighConditionedElliptic>("high_conditioned_elliptic", 2),
    dimensions<classic::BentCigar>("bent_cigar", 2),
    dimensions<classic::Discus>("discus", 2),
    dimensions<classic::DifferentPowers>("different_powers", 2),
    dimensions<classic::BucheRastrigin>("buche_rastrigin", 2),
    dimensions<classic::NonContinuousRastrigin>("non_continuous_rastrigin", 1),
    dimensions<classic::Weierstrass>("weierstrass", 1),
    dimensions<classic::Katsuura>("katsuura", 1),
    dimensions<classic::HappyCat>("happy_cat", 1),
    dimensions<classic::HgBat>("hg_bat", 1),
    dimensions<classic::SchafferF7>("schaffer_f7", 2),
    dimensions<classic::RotatedHyperEllipsoid>("rotated_hyper_ellipsoid", 1),
    unread("shifted"),
    unread("rotated"),
    unread("g01"),
    unread("g02"),
    unread("g03"),
    unread("g04"),
    unread("g05"),
    unread("g06"),
    unread("g07"),
    unread("g08"),
    unread("g09"),
    unread("g10"),
    unread("g11"),
    unread("g12"),
    unread("g13"),
    unread("g14"),
    unread("g15"),
    unread("g16"),
    unread("g17"),
    unread("g18"),
    unread("g19"),
    unread("g20"),
    unread("g21"),
    unread("g22"),
    unread("g23"),
    unread("g24"),
    unread("welded_beam"),
    unread("welded_beam_ragsdell"),
    unread("pressure_vessel"),
    unread("tension_compression_spring"),
    unread("speed_reducer"),
    unread("gear_train"),
    unread("three_bar_truss"),
    unread("cantilever_beam"),
    unread("car_side_impact"),
    unread("one_max"),
    unread("leading_ones"),
    unread("trap"),
    unread("royal_road"),
    unread("nk_landscape"),
    unread("knapsack"),
    unread("knapsack_items"),
}};

// What stands beside the type: the object's other members or the array's
// other elements, in text order.
struct Rest {
    bool array = false;
    std::vector<json::Member> members;
    std::vector<json::Value> elements;
};

// Accepts a type as its exact, case-sensitive name or as an unsigned row number below TYPES. The
// bound matters because `read_single` indexes TABLE with the result unchecked.
std::optional<std::size_t> type_index(json::Value t) {
    if (t.kind() == json::Kind::string) {
        const std::string_view s = t.string();
        for (std::size_t i = 0; i < TYPES; ++i) {
            if (TABLE[i].name == s) return i;
        }
        // A string that matches no name ends here, so "4" in quotes is not tried as a row number.
        return std::nullopt;
    }
    if (t.kind() == json::Kind::u64 && t.u64() < TYPES) return static_cast<std::size_t>(t.u64());
    return std::nullopt;
}

// The declared keys of a type, in declaration order.
std::vector<std::string_view> keys(Shape s) {
    // This order fixes the meaning of array elements and the positions `read_single` reads: 0 is
    // the count, 1 the noise flag.
    switch (s) {
        case Shape::dimensions:
            return {"dimensions"};
        case Shape::quartic:
            return {"dimensions", "noisy"};
        default:
            return {};
    }
}

// Each declared key's value, by position in `keys`; refuses undeclared,
// repeated and missing keys and a wrong number of elements.
std::optional<std::vector<json::Value>> values(const Rest& rest,
                                               const std::vector<std::string_view>& declared) {
    // An array carries no keys, so its elements count as being in declared order already and only
    // their number is checked.
    if (rest.array) {
        if (rest.elements.size() != declared.size()) return std::nullopt;
        return rest.elements;
    }
    // Optional entries tell an absent key from one given as JSON null; the null counts as present
    // here and is refused later by the kind checks.
    std::vector<std::optional<json::Value>> seen(declared.size());
    for (const json::Member& m : rest.members) {
        std::size_t k = 0;
        while (k < declared.size() && declared[k] != m.key) ++k;
        // The bound is tested first, because `seen[k]` would be out of range for an undeclared
        // key.
        if (k == declared.size() || seen[k]) return std::nullopt;
        seen[k] = m.value;
    }
    std::vector<json::Value> out;
    for (const auto& v : seen) {
        if (!v) return std::nullopt;  // every key is required
        out.push_back(*v);
    }
    return out;
}

// Reads {"type": "quartic", "dimensions": 10, "noisy": true} and ["quartic", 10, true] to the same
// Config. In an object the members may come in any order; in an array the type must be first. Any
// other kind of value, or an empty array, leaves `type` unset and is refused.
std::optional<Config> read_single(json::Value v) {
    Rest rest;
    std::optional<json::Value> type;
    if (v.kind() == json::Kind::object) {
        for (json::Member m : v.members()) {
            if (m.key == "type") {
                // A second "type" member refuses the object instead of overriding the first.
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
    const auto index = type_index(*type);
    if (!index) return std::nullopt;
    const Shape shape = TABLE[*index].shape;
    if (shape == Shape::unread) return std::nullopt;
    const auto vals = values(rest, keys(shape));
    if (!vals) return std::nullopt;

    Config c;
    c.type = *index;
    // `values` returned one entry per declared key, so index 0 exists for both of these shapes and
    // index 1 for quartic.
    if (shape == Shape::dimensions || shape == Shape::quartic) {
        // A count is an integer written without sign, fraction or exponent.
        if ((*vals)[0].kind() != json::Kind::u64) return std::nullopt;
        c.dimensions = (*vals)[0].u64();
    }
    if (shape == Shape::quartic) {
        if ((*vals)[1].kind() != json::Kind::boolean) return std::nullopt;
        c.noisy = (*vals)[1].boolean();
    }
    return c;
}


}  // namespace

// Throws std::out_of_range when i is not below TYPES.
std::string_view type_name(std::size_t i) { return TABLE.at(i).name; }

// The single-objective reading comes first and wins if both would accept the input. Why each
// reading refused is dropped: an unknown name, a missing key and a wrong kind all end in the same
// message at path ".".
std::expected<Config, ReadFailure> config(json::Value v) {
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
    if (!doc) return std::unexpected(ReadFailure{doc.error().path, doc.error().text()});
    return config(doc->root());
}

std::string describe(const ReadFailure& f) {
    return brenvald::text::fill("invalid problem `{}`: {}", f.path, f.message);
}

std::expected<Problem, std::string> build(Config c) {
    // With `multi` set, the type, dimensions and noise flag are not looked at.
    if (c.multi) {
        if (auto message = check(*c.multi)) return std::unexpected(std::move(*message));
        return Problem{std::move(*c.multi)};
    }
    const Type& t = TABLE.at(c.type);
    if (t.shape == Shape::dimensions || t.shape == Shape::quartic) {
        if (auto message = size_rule(c.dimensions, t.minimum, t.problem, "dimensions")) {
            return std::unexpected(std::move(*message));
        }
        // The minimum in the table can't express this rule: 6 is above Powell's minimum of 4, but
        // 6 % 4 is 2, so it is refused here. The comparison uses the problem class's own name, not
        // the lower-case name from the input.
        if (t.problem == "Powell" && c.dimensions % 4 != 0) {
            return std::unexpected(brenvald::text::fill(
                "Powell needs a multiple of 4 dimensions, not {}", c.dimensions));
        }
    }
    // Rows with a null factory are refused while reading, so a Config from `config` that names one
    // can't get here; the check covers a Config filled in some other way.
    expect(t.make != nullptr, "a problem type that reads builds");
    return Problem{t.make(static_cast<std::size_t>(c.dimensions), c.noisy)};
}

// Only reading failures get the "invalid problem" prefix; messages from `build` pass through
// unchanged.
std::expected<Problem, std::string> parse(std::string_view text) {
    auto c = config(text);
    if (!c) return std::unexpected(describe(c.error()));
    return build(std::move(*c));
}

}  // namespace binding::problems
