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
using brenvald::problems::Owned;

// How a type's keys are read. `unread` types have no reading yet: they refuse
// like an unknown name.
enum class Shape : std::uint8_t { keyless, dimensions, quartic, unread };

struct Type {
    std::string_view name;
    Shape shape;
    std::uint64_t minimum;  // fewest dimensions
    std::string_view problem;  // the name construction messages use
};

constexpr std::array<Type, TYPES> TABLE = {{
    {"sphere", Shape::dimensions, 1, "Sphere"},
    {"axis_parallel_ellipsoid", Shape::dimensions, 1, "AxisParallelEllipsoid"},
    {"schwefel_1_2", Shape::dimensions, 1, "Schwefel1_2"},
    {"rastrigin", Shape::dimensions, 1, "Rastrigin"},
    {"rosenbrock", Shape::dimensions, 2, "Rosenbrock"},
    {"ackley", Shape::dimensions, 1, "Ackley"},
    {"griewank", Shape::dimensions, 1, "Griewank"},
    {"schwefel_2_26", Shape::dimensions, 1, "Schwefel2_26"},
    {"levy", Shape::dimensions, 1, "Levy"},
    {"zakharov", Shape::dimensions, 1, "Zakharov"},
    {"styblinski_tang", Shape::dimensions, 1, "StyblinskiTang"},
    {"michalewicz", Shape::dimensions, 1, "Michalewicz"},
    {"himmelblau", Shape::keyless, 0, "Himmelblau"},
    {"branin", Shape::keyless, 0, "Branin"},
    {"goldstein_price", Shape::keyless, 0, "GoldsteinPrice"},
    {"six_hump_camel", Shape::keyless, 0, "SixHumpCamel"},
    {"hartmann3", Shape::keyless, 0, "Hartmann3"},
    {"hartmann6", Shape::keyless, 0, "Hartmann6"},
    {"shekel5", Shape::keyless, 0, "Shekel5"},
    {"shekel7", Shape::keyless, 0, "Shekel7"},
    {"shekel10", Shape::keyless, 0, "Shekel10"},
    {"easom", Shape::keyless, 0, "Easom"},
    {"eggholder", Shape::keyless, 0, "Eggholder"},
    {"schaffer_f6", Shape::keyless, 0, "SchafferF6"},
    {"schwefel_2_21", Shape::dimensions, 1, "Schwefel2_21"},
    {"schwefel_2_22", Shape::dimensions, 1, "Schwefel2_22"},
    {"dixon_price", Shape::dimensions, 2, "DixonPrice"},
    {"trid", Shape::dimensions, 2, "Trid"},
    {"powell", Shape::dimensions, 4, "Powell"},
    {"beale", Shape::keyless, 0, "Beale"},
    {"booth", Shape::keyless, 0, "Booth"},
    {"matyas", Shape::keyless, 0, "Matyas"},
    {"bohachevsky1", Shape::keyless, 0, "Bohachevsky1"},
    {"bohachevsky2", Shape::keyless, 0, "Bohachevsky2"},
    {"bohachevsky3", Shape::keyless, 0, "Bohachevsky3"},
    {"three_hump_camel", Shape::keyless, 0, "ThreeHumpCamel"},
    {"langermann", Shape::keyless, 0, "Langermann"},
    {"shekel_foxholes", Shape::keyless, 0, "ShekelFoxholes"},
    {"kowalik", Shape::keyless, 0, "Kowalik"},
    {"sum_of_different_powers", Shape::dimensions, 1, "SumOfDifferentPowers"},
    {"step", Shape::dimensions, 1, "Step"},
    {"quartic", Shape::quartic, 1, "Quartic"},
    {"penalized1", Shape::dimensions, 1, "Penalized1"},
    {"penalized2", Shape::dimensions, 1, "Penalized2"},
    {"high_conditioned_elliptic", Shape::dimensions, 2, "HighConditionedElliptic"},
    {"bent_cigar", Shape::dimensions, 2, "BentCigar"},
    {"discus", Shape::dimensions, 2, "Discus"},
    {"different_powers", Shape::dimensions, 2, "DifferentPowers"},
    {"buche_rastrigin", Shape::dimensions, 2, "BucheRastrigin"},
    {"non_continuous_rastrigin", Shape::dimensions, 1, "NonContinuousRastrigin"},
    {"weierstrass", Shape::dimensions, 1, "Weierstrass"},
    {"katsuura", Shape::dimensions, 1, "Katsuura"},
    {"happy_cat", Shape::dimensions, 1, "HappyCat"},
    {"hg_bat", Shape::dimensions, 1, "HgBat"},
    {"schaffer_f7", Shape::dimensions, 2, "SchafferF7"},
    {"rotated_hyper_ellipsoid", Shape::dimensions, 1, "RotatedHyperEllipsoid"},
    {"shifted", Shape::unread, 0, ""},
    {"rotated", Shape::unread, 0, ""},
    {"g01", Shape::unread, 0, ""},
    {"g02", Shape::unread, 0, ""},
    {"g03", Shape::unread, 0, ""},
    {"g04", Shape::unread, 0, ""},
    {"g05", Shape::unread, 0, ""},
    {"g06", Shape::unread, 0, ""},
    {"g07", Shape::unread, 0, ""},
    {"g08", Shape::unread, 0, ""},
    {"g09", Shape::unread, 0, ""},
    {"g10", Shape::unread, 0, ""},
    {"g11", Shape::unread, 0, ""},
    {"g12", Shape::unread, 0, ""},
    {"g13", Shape::unread, 0, ""},
    {"g14", Shape::unread, 0, ""},
    {"g15", Shape::unread, 0, ""},
    {"g16", Shape::unread, 0, ""},
    {"g17", Shape::unread, 0, ""},
    {"g18", Shape::unread, 0, ""},
    {"g19", Shape::unread, 0, ""},
    {"g20", Shape::unread, 0, ""},
    {"g21", Shape::unread, 0, ""},
    {"g22", Shape::unread, 0, ""},
    {"g23", Shape::unread, 0, ""},
    {"g24", Shape::unread, 0, ""},
    {"welded_beam", Shape::unread, 0, ""},
    {"welded_beam_ragsdell", Shape::unread, 0, ""},
    {"pressure_vessel", Shape::unread, 0, ""},
    {"tension_compression_spring", Shape::unread, 0, ""},
    {"speed_reducer", Shape::unread, 0, ""},
    {"gear_train", Shape::unread, 0, ""},
    {"three_bar_truss", Shape::unread, 0, ""},
    {"cantilever_beam", Shape::unread, 0, ""},
    {"car_side_impact", Shape::unread, 0, ""},
    {"one_max", Shape::unread, 0, ""},
    {"leading_ones", Shape::unread, 0, ""},
    {"trap", Shape::unread, 0, ""},
    {"royal_road", Shape::unread, 0, ""},
    {"nk_landscape", Shape::unread, 0, ""},
    {"knapsack", Shape::unread, 0, ""},
    {"knapsack_items", Shape::unread, 0, ""},
}};

// What stands beside the type: the object's other members or the array's
// other elements, in text order.
struct Rest {
    bool array = false;
    std::vector<json::Member> members;
    std::vector<json::Value> elements;
};

std::optional<std::size_t> type_index(json::Value t) {
    if (t.kind() == json::Kind::string) {
        const std::string_view s = t.string();
        for (std::size_t i = 0; i < TYPES; ++i) {
            if (TABLE[i].name == s) return i;
        }
        return std::nullopt;
    }
    if (t.kind() == json::Kind::u64 && t.u64() < TYPES) return static_cast<std::size_t>(t.u64());
    return std::nullopt;
}

// The declared keys of a type, in declaration order.
std::vector<std::string_view> keys(Shape s) {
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
    if (rest.array) {
        if (rest.elements.size() != declared.size()) return std::nullopt;
        return rest.elements;
    }
    std::vector<std::optional<json::Value>> seen(declared.size());
    for (const json::Member& m : rest.members) {
        std::size_t k = 0;
        while (k < declared.size() && declared[k] != m.key) ++k;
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

std::optional<Config> read_single(json::Value v) {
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
    const auto index = type_index(*type);
    if (!index) return std::nullopt;
    const Shape shape = TABLE[*index].shape;
    if (shape == Shape::unread) return std::nullopt;
    const auto vals = values(rest, keys(shape));
    if (!vals) return std::nullopt;

    Config c;
    c.type = *index;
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

// The size rule: at least the minimum, then at most 2^24.
std::optional<std::string> size_rule(std::uint64_t value, std::uint64_t minimum,
                                     std::string_view name, std::string_view unit) {
    if (value < minimum) {
        return brenvald::text::fill("{} needs at least {} {}, not {}", name, minimum, unit, value);
    }
    if (value > brenvald::SIZE_LIMIT) {
        return brenvald::text::fill("{} takes at most {} (2^24) {}, not {}", name,
                                    brenvald::SIZE_LIMIT, unit, value);
    }
    return std::nullopt;
}

Owned make(std::size_t type, std::size_t n, bool noisy) {
    using namespace classic;
    switch (type) {
        case 0: return box(Sphere(n));
        case 1: return box(AxisParallelEllipsoid(n));
        case 2: return box(Schwefel1_2(n));
        case 3: return box(Rastrigin(n));
        case 4: return box(Rosenbrock(n));
        case 5: return box(Ackley(n));
        case 6: return box(Griewank(n));
        case 7: return box(Schwefel2_26(n));
        case 8: return box(Levy(n));
        case 9: return box(Zakharov(n));
        case 10: return box(StyblinskiTang(n));
        case 11: return box(Michalewicz(n));
        case 12: return box(Himmelblau{});
        case 13: return box(Branin{});
        case 14: return box(GoldsteinPrice{});
        case 15: return box(SixHumpCamel{});
        case 16: return box(Hartmann3{});
        case 17: return box(Hartmann6{});
        case 18: return box(Shekel5{});
        case 19: return box(Shekel7{});
        case 20: return box(Shekel10{});
        case 21: return box(Easom{});
        case 22: return box(Eggholder{});
        case 23: return box(SchafferF6{});
        case 24: return box(Schwefel2_21(n));
        case 25: return box(Schwefel2_22(n));
        case 26: return box(DixonPrice(n));
        case 27: return box(Trid(n));
        case 28: return box(Powell(n));
        case 29: return box(Beale{});
        case 30: return box(Booth{});
        case 31: return box(Matyas{});
        case 32: return box(Bohachevsky1{});
        case 33: return box(Bohachevsky2{});
        case 34: return box(Bohachevsky3{});
        case 35: return box(ThreeHumpCamel{});
        case 36: return box(Langermann{});
        case 37: return box(ShekelFoxholes{});
        case 38: return box(Kowalik{});
        case 39: return box(SumOfDifferentPowers(n));
        case 40: return box(Step(n));
        case 41: return box(noisy ? Quartic::noisy(n) : Quartic(n));
        case 42: return box(Penalized1(n));
        case 43: return box(Penalized2(n));
        case 44: return box(HighConditionedElliptic(n));
        case 45: return box(BentCigar(n));
        case 46: return box(Discus(n));
        case 47: return box(DifferentPowers(n));
        case 48: return box(BucheRastrigin(n));
        case 49: return box(NonContinuousRastrigin(n));
        case 50: return box(Weierstrass(n));
        case 51: return box(Katsuura(n));
        case 52: return box(HappyCat(n));
        case 53: return box(HgBat(n));
        case 54: return box(SchafferF7(n));
        case 55: return box(RotatedHyperEllipsoid(n));
        default: break;
    }
    throw brenvald::Bug("a problem type that reads builds");
}

}  // namespace

std::string_view type_name(std::size_t i) { return TABLE.at(i).name; }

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
    if (c.multi) {
        if (auto message = check(*c.multi)) return std::unexpected(std::move(*message));
        return Problem{std::move(*c.multi)};
    }
    const Type& t = TABLE.at(c.type);
    if (t.shape == Shape::dimensions || t.shape == Shape::quartic) {
        if (auto message = size_rule(c.dimensions, t.minimum, t.problem, "dimensions")) {
            return std::unexpected(std::move(*message));
        }
        if (t.problem == "Powell" && c.dimensions % 4 != 0) {
            return std::unexpected(brenvald::text::fill(
                "Powell needs a multiple of 4 dimensions, not {}", c.dimensions));
        }
    }
    return Problem{make(c.type, static_cast<std::size_t>(c.dimensions), c.noisy)};
}

std::expected<Problem, std::string> parse(std::string_view text) {
    auto c = config(text);
    if (!c) return std::unexpected(describe(c.error()));
    return build(std::move(*c));
}

}  // namespace binding::problems
