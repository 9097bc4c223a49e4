/*
 * Turns a JSON description of a multi-objective problem into settings, checks them and builds the
 * problem. `read_multi` takes the tag apart from the rest, finds the catalogue row it names, reads
 * the other values by that row's key table into slots, and copies the slots into a `MultiConfig`.
 * It only matches shapes: ranges are left to `check`, which has to pass before `build` or
 * `name_and_dimensions` is called. The settings carry just the row's position, and the later steps
 * look the row up again to choose the rule, the maker or the front cost.
 */
#include "assemble/problem/config_multi.hpp"

#include <cmath>

#include "error.hpp"
#include "multi/problems/zdt.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::problems {

namespace {

namespace json = brenvald::json;
namespace mp = brenvald::multi::problems;
namespace text = brenvald::text;
using brenvald::Bug;
using brenvald::SIZE_LIMIT;
using brenvald::genome::binary::Bits;
using brenvald::multi::scores::Scores;

using mp::Params;
using mp::wfg_position;

const mp::Entry& multi_row(std::size_t type) { return mp::catalogue().at(type); }

// How a key's value is read.
enum class Form : std::uint8_t { count, maybe_count, maybe_number, maybe_triple };

// One key of a record. Its place in the table is also its place in the array form and its slot
// number, so reordering a table changes which setting a value reaches in `read_multi`.
struct Field {
    std::string_view key;
    Form form;
};

// The tables are static, so the returned span stays valid after the call. None has more than four
// entries, which is the size of the slot arrays in `read_multi`; a longer table needs those
// enlarged too. An empty span means the type takes no keys.
std::span<const Field> fields(Params k) {
    static constexpr Field variables[] = {{"variables", Form::count}};
    static constexpr Field zdt5[] = {{"first_bits", Form::count}, {"substrings", Form::count}};
    static constexpr Field sized[] = {{"objectives", Form::count},
                                      {"variables", Form::maybe_count}};
    static constexpr Field scaled[] = {{"objectives", Form::count},
                                       {"variables", Form::maybe_count},
                                       {"factor", Form::maybe_number}};
    static constexpr Field radial[] = {{"objectives", Form::count},
                                       {"variables", Form::maybe_count},
                                       {"radius", Form::maybe_number}};
    static constexpr Field dc[] = {{"objectives", Form::count},
                                   {"variables", Form::maybe_count},
                                   {"a", Form::maybe_number},
                                   {"b", Form::maybe_number}};
    // The optional key stands in the middle here, so the array form has to write null to leave it
    // out: [tag, 2, null, 4] gives 2 objectives and a distance of 4.
    static constexpr Field wfg[] = {{"objectives", Form::count},
                                    {"position", Form::maybe_count},
                                    {"distance", Form::count}};
    static constexpr Field das[] = {{"variables", Form::count},
                                    {"difficulty", Form::maybe_triple}};
    switch (k) {
        case Params::variables:
            return variables;
        case Params::zdt5:
            return zdt5;
        case Params::sized:
            return sized;
        case Params::scaled:
            return scaled;
        case Params::radial:
            return radial;
        case Params::dc:
            return dc;
        case Params::das:
            return das;
        case Params::wfg:
            return wfg;
        default:
            return {};
    }
}

// A read value: absent, a count or a number.
struct Slot {
    // Tells an omitted or null value from a real zero, since `count` and `number` are 0 in both
    // cases.
    bool present = false;
    std::uint64_t count = 0;
    double number = 0.0;
    std::array<double, 3> triple{};
};

// Expects a number, which `read_value` tests first with `is_number`. Integers above 2^53 are
// rounded to the nearest double.
double number_of(json::Value v) {
    switch (v.kind()) {
        case json::Kind::u64:
            return static_cast<double>(v.u64());
        case json::Kind::i64:
            return static_cast<double>(v.i64());
        default:
            return v.f64();
    }
}

// False means the value does not fit the form. True with `out.present` still false means an
// explicit null, which every form but `count` accepts as leaving the key out.
bool read_value(json::Value v, Form f, Slot& out) {
    if (f != Form::count && v.kind() == json::Kind::null) return true;  // absent
    if (f == Form::maybe_triple) {
        if (v.kind() != json::Kind::array) return false;
        std::size_t k = 0;
        for (json::Value e : v.elements()) {
            // Testing k before the write keeps a fourth element from landing past the end of
            // `triple`; a list that is too short is caught after the loop.
            if (k == 3 || !e.is_number()) return false;
            out.triple[k++] = number_of(e);
        }
        if (k != 3) return false;
        out.present = true;
        return true;
    }
    if (f == Form::maybe_number) {
        if (!v.is_number()) return false;
        out.present = true;
        out.number = number_of(v);
        return true;
    }
    // A count is an integer written without sign, fraction or exponent.
    if (v.kind() != json::Kind::u64) return false;
    out.present = true;
    out.count = v.u64();
    return true;
}

// A string is looked up only as a name, so "3" is not taken as position 3; the number 3 is.
std::optional<std::size_t> multi_type_index(json::Value t) {
    if (t.kind() == json::Kind::string) {
        const std::string_view s = t.string();
        const mp::Entry* e = mp::entry_named(s);
        if (e == nullptr) return std::nullopt;
        // The row's distance from the start of the catalogue is its position, so `entry_named`
        // must point into that same table.
        return static_cast<std::size_t>(e - mp::catalogue().data());
    }
    // The bound is tested on the 64-bit value, before the cast to `size_t`.
    if (t.kind() == json::Kind::u64 && t.u64() < MULTI_TYPES) {
        return static_cast<std::size_t>(t.u64());
    }
    return std::nullopt;
}

// ZDT5 on bit strings, with the failed score for a NaN objective.
class BinaryBoxed final : public BinaryMultiProblem {
  public:
    explicit BinaryBoxed(mp::zdt::Zdt5 p) : p_(p) {}

    std::string_view name() const override { return p_.name(); }
    brenvald::genome::binary::Binary binary() const override { return p_.representation(); }
    Scores evaluate(const Bits& x) const override {
        const auto f = p_.evaluate(x);
        // The constant 0.0 goes with `constraint_count` being 0: no solution of this problem
        // violates anything.
        return Scores::constrained(f, 0.0);
    }
    std::string_view reference() const override { return p_.cite().text; }
    std::optional<std::string_view> reference_url() const override { return p_.cite().url; }
    std::size_t constraint_count() const override { return 0; }
    brenvald::problems::Constraints constraints(const Bits&) const override { return {}; }
    std::optional<mp::Front> optimal_front(std::size_t n) const override {
        return p_.optimal_front(n);
    }
    std::optional<mp::Point> ideal_point() const override { return p_.ideal_point(); }
    std::optional<mp::Point> nadir_point() const override { return p_.nadir_point(); }
    std::size_t bits() const override { return p_.bits(); }

  private:
    mp::zdt::Zdt5 p_;
};


}  // namespace

std::optional<std::string> size_rule(std::uint64_t value, std::uint64_t minimum,
                                     std::string_view name, std::string_view unit) {
    // Both ends are allowed: with a minimum of 2, the value 1 gets the first message, 2 and
    // 16777216 pass, and 16777217 gets the second.
    if (value < minimum) {
        return text::fill("{} needs at least {} {}, not {}", name, minimum, unit, value);
    }
    if (value > SIZE_LIMIT) {
        return text::fill("{} takes at most {} (2^24) {}, not {}", name, SIZE_LIMIT, unit, value);
    }
    return std::nullopt;
}

namespace {

// The objective count and the size shared by the constrained DTLZ families.
std::optional<std::string> check_constrained_sizes(const MultiConfig& c) {
    const std::uint64_t m = c.objectives;
    // The count is bounded first because it then serves as the minimum for the variables: 3
    // objectives refuse 2 variables.
    if (m < 2 || m > 6) {
        return text::fill("the constrained DTLZ problems take 2 to 6 objectives in Python, not {}",
                          m);
    }
    if (c.variables) {
        return size_rule(*c.variables, m, "a DTLZ problem with this many objectives", "variables");
    }
    return std::nullopt;
}

std::optional<std::string> check_constrained_dtlz(const MultiConfig& c) {
    if (auto e = check_constrained_sizes(c)) return e;
    const mp::Entry& r = multi_row(c.type);
    if (r.params != Params::radial) return std::nullopt;
    // Written as a negated range so that NaN, which fails both comparisons, is refused along with
    // zero, negative and infinite values.
    if (c.radius && !(*c.radius > 0.0 && *c.radius < HUGE_VAL)) {
        return text::fill("{} needs a finite radius above 0, not {}", r.label,
                          text::plain(*c.radius));
    }
    // The paper publishes radii for the counts the listing takes.
    if (!c.radius && !r.listed_for(c.objectives)) {
        return text::fill("{} has no radius for {} objectives in the paper: give one", r.label,
                          c.objectives);
    }
    return std::nullopt;
}

std::optional<std::string> check_dc_dtlz(const MultiConfig& c) {
    if (auto e = check_constrained_sizes(c)) return e;
    const std::string_view name = multi_row(c.type).label;
    if (c.a && !(*c.a > 0.0 && *c.a < HUGE_VAL)) {
        return text::fill("{} needs a finite a above 0, not {}", name, text::plain(*c.a));
    }
    // Both bounds are excluded, so -1 and 1 themselves are refused. An omitted a or b skips its
    // test.
    if (c.b && !(*c.b > -1.0 && *c.b < 1.0)) {
        return text::fill("{} needs a b between -1 and 1, not {}", name, text::plain(*c.b));
    }
    return std::nullopt;
}

std::optional<std::string> check_das_cmop(const MultiConfig& c) {
    const mp::Entry& r = multi_row(c.type);
    // `variables` can be dereferenced because it is a required count in the `das` table, so
    // `read_multi` always sets it.
    if (auto e = size_rule(*c.variables, r.fewest, r.label, "variables")) return e;
    if (c.difficulty) {
        for (double v : *c.difficulty) {
            if (!(v >= 0.0 && v <= 1.0)) {
                return text::fill("{}'s difficulty levels are in [0, 1], not {}", r.label,
                                  text::plain(v));
            }
        }
    }
    return std::nullopt;
}

// The largest group r_nonsep reduces in WFG6 and WFG9: its cost grows with
// the square of the group.
constexpr std::uint64_t WFG_GROUP_LIMIT = 4096;

std::optional<std::string> check_wfg(const MultiConfig& c) {
    const std::string_view name = multi_row(c.type).label;
    const std::uint64_t m = c.objectives;
    // Must come before the position test: with one objective, m - 1 would be 0 and the remainder
    // below would divide by zero.
    if (m < 2 || m > 6) return text::fill("WFG takes 2 to 6 objectives in Python, not {}", m);
    // Zero is tested by itself because it is a multiple of everything. With 3 objectives, 4
    // position parameters pass and 5 do not.
    if (c.position && (*c.position == 0 || *c.position % (m - 1) != 0)) {
        return text::fill(
            "{} needs a positive multiple of {} (objectives \u2212 1) position parameters, not {}",
            name, m - 1, *c.position);
    }
    const std::uint64_t l = c.distance;
    if (l == 0) return text::fill("{} needs at least 1 distance parameter", name);
    // The row's label selects this rule and the group limit below, so renaming a label in the
    // catalogue would silently switch them off.
    const bool even = name == "WFG2" || name == "WFG3";
    if (even && l % 2 != 0) {
        return text::fill("{} needs an even number of distance parameters, not {}", name, l);
    }
    // An omitted position counts with its default, so the limits below hold for it as well.
    const std::uint64_t k = c.position.value_or(wfg_position(m));
    std::uint64_t total = 0;
    // A sum past 64 bits is replaced by the largest value. Otherwise k = 2 with l = 2^64 - 1 would
    // wrap to 1 and pass the limit.
    if (__builtin_add_overflow(k, l, &total)) total = ~std::uint64_t{0};
    if (total > SIZE_LIMIT) {
        return text::fill(
            "{} takes at most {} (2^24) position and distance parameters together, not {}", name,
            SIZE_LIMIT, total);
    }
    if (name == "WFG6" || name == "WFG9") {
        // The position parameters fall into m - 1 equal groups and the distance parameters count
        // as one: m = 3, k = 8 and l = 20 give max(4, 20) = 20.
        const std::uint64_t group = std::max(k / (m - 1), l);
        if (group > WFG_GROUP_LIMIT) {
            return text::fill("{} takes groups of at most {} position or distance parameters, not {}",
                              name, WFG_GROUP_LIMIT, group);
        }
    }
    return std::nullopt;
}

// The scalable MW problems.
std::optional<std::string> check_mw(const MultiConfig& c) {
    const std::uint64_t m = c.objectives;
    if (m < 2 || m > 6) return text::fill("MW takes 2 to 6 objectives in Python, not {}", m);
    // The minimum is one more than the objective count, unlike the DTLZ checks: 3 objectives need
    // at least 4 variables.
    if (c.variables) return size_rule(*c.variables, m + 1, "MW with this many objectives", "variables");
    return std::nullopt;
}

std::optional<std::string> check_dtlz(const MultiConfig& c) {
    const std::uint64_t m = c.objectives;
    if (m < 2 || m > 6) return text::fill("DTLZ takes 2 to 6 objectives in Python, not {}", m);
    if (c.variables) {
        if (auto e = size_rule(*c.variables, m, "DTLZ with this many objectives", "variables")) {
            return e;
        }
    }
    if (c.factor && !(*c.factor > 0.0 && *c.factor < HUGE_VAL)) {
        return text::fill("a scaling factor is finite and positive, not {}",
                          text::plain(*c.factor));
    }
    if (c.factor) {
        // The largest multiplier, formed as the problem forms it: an
        // infinite one would put NaN into the front.
        double s = 1.0;
        // Multiplies m - 1 times. A factor of 1e100 reaches 1e300 with 4 objectives and passes,
        // but becomes infinite with 5 and is refused.
        for (std::uint64_t i = 1; i < m; ++i) s *= *c.factor;
        if (!(s < HUGE_VAL)) {
            return text::fill("a scaling factor of {} overflows with {} objectives",
                              text::plain(*c.factor), m);
        }
    }
    return std::nullopt;
}

// DTLZ8 (from three objectives) and DTLZ9.
std::optional<std::string> check_dtlz_constrained(const MultiConfig& c) {
    const mp::Entry& r = multi_row(c.type);
    const std::uint64_t m = c.objectives;
    // The lower bound comes from the row: one listed for two objectives starts at 2, the others at
    // 3.
    const std::uint64_t fewest = r.listed_for(2) ? 2 : 3;
    if (m < fewest || m > 6) {
        return text::fill("{} takes {} to 6 objectives in Python, not {}", r.label, fewest, m);
    }
    if (c.variables) {
        // `size_rule` takes the name as a view of this temporary string, which lives until the
        // call has returned its own message.
        return size_rule(*c.variables, m, text::fill("{} with this many objectives", r.label),
                         "variables");
    }
    return std::nullopt;
}

// The genome is `first_bits` long plus five bits for each substring: 30 and 10 make 80 bits.
std::optional<std::string> check_zdt5(const MultiConfig& c) {
    if (auto e = size_rule(c.first_bits, 1, "ZDT5", "bits in x\u2081")) return e;
    if (auto e = size_rule(c.substrings, 1, "ZDT5", "substrings")) return e;
    // Both are at most 2^24 here, so the length fits.
    if (c.first_bits + 5 * c.substrings > SIZE_LIMIT) {
        return std::string("ZDT5's genome has at most 2^24 bits");
    }
    return std::nullopt;
}

}  // namespace

// The tag is the type name; the messages of the checks use the row's label instead.
std::string_view multi_type_name(std::size_t i) { return multi_row(i).tag; }

// Every mismatch, from an unknown type to a missing key, gives the same empty result without a
// message.
std::optional<MultiConfig> read_multi(json::Value v) {
    auto tagged = split(v);
    if (!tagged) return std::nullopt;
    const auto& [type, rest] = *tagged;
    const bool array = rest.array;
    const auto& members = rest.members;
    const auto& elements = rest.elements;
    const auto index = multi_type_index(type);
    if (!index) return std::nullopt;
    const Params keys = multi_row(*index).params;
    const auto declared = fields(keys);

    std::array<Slot, 4> slots{};
    if (array) {
        // The array form has to fill every place, with null for an optional value left out: a
        // `sized` type is written [tag, 3, null], while [tag, 3] is refused.
        if (elements.size() != declared.size()) return std::nullopt;
        for (std::size_t k = 0; k < declared.size(); ++k) {
            if (!read_value(elements[k], declared[k].form, slots[k])) return std::nullopt;
        }
    } else {
        // Kept apart from `Slot::present` because a null marks the key as seen without a value. A
        // key given twice is thus refused even if its first value was null.
        std::array<bool, 4> seen{};
        for (const json::Member& m : members) {
            std::size_t k = 0;
            while (k < declared.size() && declared[k].key != m.key) ++k;
            if (k == declared.size() || seen[k]) return std::nullopt;
            seen[k] = true;
            if (!read_value(m.value, declared[k].form, slots[k])) return std::nullopt;
        }
        for (std::size_t k = 0; k < declared.size(); ++k) {
            // Only counts are required. The array form needs no such pass, as its length is exact
            // and a null count has already failed in `read_value`.
            if (declared[k].form == Form::count && !seen[k]) return std::nullopt;
        }
    }

    MultiConfig c;
    c.type = *index;
    // The slot numbers follow the tables in `fields`. An optional setting is assigned only if its
    // slot is present, so it otherwise stays empty and the checks skip it.
    switch (keys) {
        case Params::variables:
            c.variables = slots[0].count;
            break;
        case Params::zdt5:
            c.first_bits = slots[0].count;
            c.substrings = slots[1].count;
            break;
        case Params::sized:
        case Params::scaled:
            c.objectives = slots[0].count;
            if (slots[1].present) c.variables = slots[1].count;
            // `sized` has no third key, so this slot is read for `scaled` alone.
            if (keys == Params::scaled && slots[2].present) c.factor = slots[2].number;
            break;
        case Params::radial:
            c.objectives = slots[0].count;
            if (slots[1].present) c.variables = slots[1].count;
            if (slots[2].present) c.radius = slots[2].number;
            break;
        case Params::dc:
            c.objectives = slots[0].count;
            if (slots[1].present) c.variables = slots[1].count;
            if (slots[2].present) c.a = slots[2].number;
            if (slots[3].present) c.b = slots[3].number;
            break;
        case Params::das:
            c.variables = slots[0].count;
            if (slots[1].present) c.difficulty = slots[1].triple;
            break;
        case Params::wfg:
            c.objectives = slots[0].count;
            if (slots[1].present) c.position = slots[1].count;
            c.distance = slots[2].count;
            break;
        default:
            break;
    }
    return c;
}

std::uint64_t objectives(const MultiConfig& c) {
    const mp::Entry& r = multi_row(c.type);
    // A nonzero count in the row is fixed and wins; zero there means the description gave the
    // count.
    return r.objectives != 0 ? r.objectives : c.objectives;
}

// The two tests on `params` return before the switch, so a row of any family that takes just
// `variables` gets the plain size rule. That key is required, which makes the dereference valid. A
// family without a case passes unchecked.
std::optional<std::string> check(const MultiConfig& c) {
    const mp::Entry& r = multi_row(c.type);
    // A fixed-count problem on a given number of variables.
    if (r.params == Params::variables) return size_rule(*c.variables, r.fewest, r.label, "variables");
    if (r.params == Params::zdt5) return check_zdt5(c);
    switch (r.family) {
        case mp::Family::dtlz:
            return check_dtlz(c);
        case mp::Family::cdtlz:
            return check_constrained_dtlz(c);
        case mp::Family::dc:
            return check_dc_dtlz(c);
        case mp::Family::das:
            return check_das_cmop(c);
        case mp::Family::wfg:
            return check_wfg(c);
        case mp::Family::mw:
            return check_mw(c);
        case mp::Family::dtlz_constrained:
            return check_dtlz_constrained(c);
        default:
            return std::nullopt;
    }
}

// Fills either `binary` or `real`, and callers tell the two apart by testing the pointer. For ZDT5
// any m but 2 is a Bug; for the other types m goes on to the row's maker.
MultiNative build(const MultiConfig& c, std::size_t m) {
    MultiNative out;
    const mp::Entry& r = multi_row(c.type);
    if (r.params == Params::zdt5) {
        mp::zdt::Zdt5 p(c.first_bits, c.substrings);
        if (m != 2) throw Bug("the number of objectives is the problem's");
        out.binary = std::make_unique<BinaryBoxed>(p);
        return out;
    }
    out.real = r.make(c, m);
    return out;
}

bool long_front(const MultiConfig& c) {
    switch (multi_row(c.type).front) {
        case mp::FrontCost::searched:
            return true;
        case mp::FrontCost::searched_from_three:
            // Depends on the count in the settings: false with 2 objectives, true from 3.
            return c.objectives >= 3;
        default:
            return false;
    }
}

// Builds the whole problem just to ask it for its name and size. The problem is destroyed on
// return while the name leaves as a view, so this relies on `name()` referring to text stored
// outside the object.
NameAndDimensions name_and_dimensions(const MultiConfig& c) {
    const std::uint64_t m = objectives(c);
    // Throws rather than returning a message, because a count outside this range means `check` was
    // not run or its refusal was ignored.
    if (m < 2 || m > 6) throw Bug("checked settings have 2 to 6 objectives");
    const MultiNative p = build(c, static_cast<std::size_t>(m));
    if (p.binary) return {p.binary->name(), p.binary->bits(), true};
    return {p.real->name(), p.real->genes(), false};
}

}  // namespace brenvald::assemble::problems
