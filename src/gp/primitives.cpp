/*
 * Draws and checks the numeric constants of tree primitives, reads numbers from text, and builds
 * the lookup tables of a primitive set. The factories of Constants validate each kind's
 * parameters, and the sampling and membership code then relies on those bounds without testing
 * them again. SetCore::from_parts is the way a set comes together: it checks type indexes and
 * names first, since the later steps index by them, then sorts primitives by return type, computes
 * the smallest tree sizes and groups equal signatures. Its last step walks the types reachable
 * from the root and refuses the set if one of them has no tree.
 */
#include "gp/primitives.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "genome/genome.hpp"
#include "gp/text.hpp"
#include "rng.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::gp::primitives {

using text::fill;

std::string type_debug(std::uint64_t t) { return fill("Type({})", t); }

std::string float_text(double v) { return text::round_trip(v); }

// ---- Constants ---------------------------------------------------------------

namespace {

// Integers of magnitude up to 2^53 are exact as doubles, so the casts between the two in sample,
// other and holds lose nothing.
constexpr std::int64_t TWO_53 = std::int64_t{1} << 53;

Error constants_error(std::string reason) {
    return error::invalid_setting("constants", std::move(reason));
}

std::string debug_list(const std::vector<double>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += text::round_trip(values[i]);
    }
    return out + "]";
}

// Equality by bit pattern, unlike ==: 0.0 and -0.0 count as different values, and a NaN equals
// itself when its payload matches.
std::uint64_t bits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The sum can round up to or past `high`, so the result is capped there. With low == high the
// comparison fails and that single value comes back.
double uniform_draw(const Constants::Uniform& u, rng::StreamRng& rng) {
    const double x = u.low + rng.u53() * (u.high - u.low);
    return x < u.high ? x : u.high;
}

// A large deviation or mean can overflow the product or the sum to infinity, and such a draw is
// thrown away and repeated. The result is therefore finite, as holds demands of this kind.
double normal_draw(const Constants::Normal& n, rng::StreamRng& rng) {
    for (;;) {
        const double x = rng.normal() * n.deviation + n.mean;
        if (std::isfinite(x)) return x;
    }
}

}  // namespace

// Writing the test as !(low <= high) also refuses NaN bounds. The width must be finite as well as
// the ends: -1e308 to 1e308 has finite ends, but its width of 2e308 overflows and would spoil
// uniform_draw. Equal ends are accepted.
Result<Constants> Constants::uniform(double low, double high) {
    if (!(low <= high) || !std::isfinite(high - low)) {
        return fail(
            constants_error(fill("the range must be non-empty and finite, got {}",
                                 text::range(low, high))));
    }
    return Constants(Uniform{low, high});
}

// Both ends belong to the range. The bounds keep high - low at 2^54 or less, so the counts
// computed from it can't overflow.
Result<Constants> Constants::integers(std::int64_t low, std::int64_t high) {
    if (low < -TWO_53 || high > TWO_53 || low > high) {
        return fail(constants_error(
            fill("the range must be non-empty and within ±2^53, got {}..={}", low, high)));
    }
    return Constants(Integers{low, high});
}

// Repeated values are kept, and each copy counts in a draw: with 1, 1, 2 the value 1 is twice as
// likely as 2.
Result<Constants> Constants::choice(std::vector<double> values) {
    const bool finite =
        std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    if (values.empty() || !finite) {
        return fail(constants_error(
            fill("the values must be finite, and at least one, got {}", debug_list(values))));
    }
    if (values.size() > SIZE_LIMIT) return fail(size_over_limit("constants", values.size()));
    return Constants(Choice{std::move(values)});
}

Result<Constants> Constants::normal(double mean, double deviation) {
    if (!std::isfinite(mean) || !(deviation > 0) || !std::isfinite(deviation)) {
        return fail(constants_error(
            fill("the mean must be finite and the deviation positive and finite, got {} and {}",
                 text::plain(mean), text::plain(deviation))));
    }
    return Constants(Normal{mean, deviation});
}

// Sends a bare Kind through the factory of its alternative, so that it meets the same rules and
// gives the same errors as a direct call.
Result<Constants> Constants::checked(Kind kind) {
    return std::visit(
        [](auto&& k) -> Result<Constants> {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Uniform>) return uniform(k.low, k.high);
            if constexpr (std::is_same_v<K, Integers>) return integers(k.low, k.high);
            if constexpr (std::is_same_v<K, Choice>) return choice(std::move(k.values));
            if constexpr (std::is_same_v<K, Normal>) return normal(k.mean, k.deviation);
        },
        std::move(kind));
}

// The case numbers are positions in the Kind variant: 0 Uniform, 1 Integers, 2 Choice, and Normal
// for the rest. Reordering the variant would break this switch and those in other and holds.
double Constants::sample(rng::StreamRng& rng) const {
    switch (kind_.index()) {
        case 0:
            return uniform_draw(std::get<Uniform>(kind_), rng);
        case 1: {
            const auto& k = std::get<Integers>(kind_);
            // The 1 makes `high` reachable: for -2 to 3 the count is 6, and offsets 0 to 5 give -2
            // to 3.
            const auto n = static_cast<std::uint64_t>(k.high - k.low) + 1;
            return static_cast<double>(k.low + static_cast<std::int64_t>(rng.below(n)));
        }
        case 2: {
            const auto& v = std::get<Choice>(kind_).values;
            return v[rng.below(v.size())];
        }
        default:
            return normal_draw(std::get<Normal>(kind_), rng);
    }
}

// Draws a constant that differs from `c`, which needn't belong to the range. A Uniform or Integers
// range of one value has no alternative and returns that value even when it equals `c`; a Choice
// must hold a differing entry.
double Constants::other(rng::StreamRng& rng, double c) const {
    switch (kind_.index()) {
        case 0: {
            const auto& u = std::get<Uniform>(kind_);
            if (!(u.low < u.high)) return sample(rng);
            // Two neighbouring doubles as ends leave so few values that draws may keep hitting
            // `c`, hence the bound on attempts. After 64 misses one end is returned: `high` if `c`
            // is `low`, otherwise `low`, and as low < high it can't equal `c`.
            for (int k = 0; k < 64; ++k) {
                const double x = uniform_draw(u, rng);
                if (x != c) return x;
            }
            return c == u.low ? u.high : u.low;
        }
        case 1: {
            const auto& k = std::get<Integers>(kind_);
            // Whether `c` is itself a member of the range. If it isn't, a plain sample already
            // differs from it and nothing has to be skipped.
            const bool inside = std::isfinite(c) && c - std::trunc(c) == 0 &&
                                static_cast<double>(k.low) <= c && c <= static_cast<double>(k.high);
            if (k.low < k.high && inside) {
                // The width, one less than the number of members, is the number of values other
                // than `c`. One draw suffices by stepping over the position of `c`: for 10 to 13
                // with c = 11, span is 3 and at is 1, so m = 0, 1, 2 gives 10, 12, 13.
                const auto span = static_cast<std::uint64_t>(k.high - k.low);
                const std::uint64_t m = rng.below(span);
                const auto at = static_cast<std::uint64_t>(static_cast<std::int64_t>(c) - k.low);
                return static_cast<double>(k.low + static_cast<std::int64_t>(m) +
                                           (m >= at ? 1 : 0));
            }
            return sample(rng);
        }
        case 2: {
            const auto& v = std::get<Choice>(kind_).values;
            const std::uint64_t cb = bits(c);
            // Counts entries and not distinct values, so duplicates keep their weight here as in
            // sample.
            std::uint64_t differ = 0;
            for (double x : v) differ += bits(x) != cb;
            expect(differ > 0, "another constant of the choice");
            // h is the number of differing entries still to pass over. For 5, 7, 9 with c = 7 and
            // h = 1, the 5 lowers h to 0, the 7 is skipped without counting, and 9 is returned.
            std::uint64_t h = rng.below(differ);
            for (double x : v) {
                if (bits(x) == cb) continue;
                if (h-- == 0) return x;
            }
            return v.back();
        }
        default: {
            for (;;) {
                const double x = sample(rng);
                if (bits(x) != bits(c)) return x;
            }
        }
    }
}

// Membership matches what sample can produce, with both ends included for the two ranges. A Choice
// compares bits, so a list with 0.0 doesn't hold -0.0, while a Normal holds any finite value
// whatever its mean and deviation.
bool Constants::holds(double v) const {
    if (std::isnan(v)) return false;
    switch (kind_.index()) {
        case 0: {
            const auto& u = std::get<Uniform>(kind_);
            return u.low <= v && v <= u.high;
        }
        case 1: {
            const auto& k = std::get<Integers>(kind_);
            return std::isfinite(v) && v - std::trunc(v) == 0 &&
                   static_cast<double>(k.low) <= v && v <= static_cast<double>(k.high);
        }
        case 2: {
            const std::uint64_t b = bits(v);
            for (double x : std::get<Choice>(kind_).values)
                if (bits(x) == b) return true;
            return false;
        }
        default:
            return std::isfinite(v);
    }
}

// ---- Names -------------------------------------------------------------------

namespace {

// Folds only `a`, so `b` must be given in lower case. Working on ASCII letters by hand keeps the
// caller's locale out of it.
bool ascii_lower_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Whether a number read_number has checked the form of, and that no double
// holds, lies above them rather than below: its first nonzero digit stands
// at a nonnegative power of ten.
bool above_the_doubles(std::string_view body) {
    // Expects the text without its sign. For 12e400, lead is 1 and the sum 401, so the number lies
    // above; for 0.001e-400, lead is -3 and the sum -403, so it lies below.
    std::size_t k = 0;
    std::int64_t lead = 0;  // the power of ten of the first nonzero digit
    bool found = false;
    for (; k < body.size() && body[k] >= '0' && body[k] <= '9'; ++k) {
        if (found) ++lead;
        else if (body[k] != '0') found = true, lead = 0;
    }
    if (k < body.size() && body[k] == '.') {
        // Once the first nonzero digit is found, the remaining fraction digits can't move its
        // power of ten and are just stepped over.
        for (++k; k < body.size() && body[k] >= '0' && body[k] <= '9'; ++k) {
            if (!found) {
                --lead;
                if (body[k] != '0') found = true;
            }
        }
    }
    std::int64_t exponent = 0;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        const bool negative = k < body.size() && body[k] == '-';
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        // Saturates far beyond the doubles' range of powers.
        for (; k < body.size(); ++k) {
            exponent = std::min<std::int64_t>(exponent * 10 + (body[k] - '0'), 1'000'000);
        }
        if (negative) exponent = -exponent;
    }
    return lead + exponent >= 0;
}

}  // namespace

// Accepts an optional sign followed by inf, infinity or nan in any letter case, or by a decimal
// with at least one digit and an optional exponent. So .5, 5. and -1e3 are numbers, while a lone
// sign, a lone point, 1e and text with trailing characters give nullopt.
std::optional<double> read_number(std::string_view s) {
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    // The sign is taken off here because from_chars refuses a leading plus. It is put back on the
    // result at the end, which also makes -0 come out as negative zero.
    std::string_view body = s.substr(i);
    if (body.empty()) return std::nullopt;
    if (ascii_lower_equal(body, "inf") || ascii_lower_equal(body, "infinity")) {
        return neg ? -HUGE_VAL : HUGE_VAL;
    }
    if (ascii_lower_equal(body, "nan")) return neg ? -std::nan("") : std::nan("");
    std::size_t k = 0, digits = 0;
    while (k < body.size() && body[k] >= '0' && body[k] <= '9') ++k, ++digits;
    if (k < body.size() && body[k] == '.') {
        ++k;
        while (k < body.size() && body[k] >= '0' && body[k] <= '9') ++k, ++digits;
    }
    // Counts digits on both sides of the point together, so either side may be empty but not both.
    if (digits == 0) return std::nullopt;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        std::size_t exp_digits = 0;
        while (k < body.size() && body[k] >= '0' && body[k] <= '9') ++k, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (k != body.size()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), v,
                             std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the doubles: rounds to infinity or to zero, by where the
        // first nonzero digit stands; the two ranges lie hundreds of powers
        // of ten apart. Not strtod, which reads the decimal point of the
        // caller's locale.
        v = above_the_doubles(body) ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return neg ? -v : v;
}

// Returns the reason a name is refused, or nullopt when it is fine. Refusing whatever read_number
// accepts keeps names and constants apart in written trees: inf, NaN and 1e5 can't be names,
// whereas + and - can, since a sign alone isn't a number.
std::optional<std::string> check_name(std::string_view name) {
    bool bad = name.empty();
    for (std::size_t i = 0; !bad && i < name.size(); ++i) {
        const char c = name[i];
        if (c == '(' || c == ')' || c == ',' || whitespace_at(name, i) > 0) bad = true;
    }
    if (bad) {
        return fill("the name {} must be non-empty, without whitespace, `(`, `)` or `,`",
                    text::quoted(name));
    }
    if (read_number(name)) {
        return fill("the name {} reads as a number, which is how constants are written",
                    text::quoted(name));
    }
    return std::nullopt;
}

// ---- Smallest-tree table -----------------------------------------------------

std::expected<std::vector<std::uint32_t>, std::string> min_sizes(
    std::size_t types, const std::vector<Signature>& primitives,
    const std::vector<std::vector<std::uint32_t>>& terminals,
    const std::vector<std::optional<std::uint32_t>>& constants) {
    // One row per depth, one column per type: row d holds the fewest nodes of a tree of that type
    // no deeper than d. With type A having a terminal and type B only a function of two As, the
    // rows are {1, NO_TREE} and {1, 3}; the next would repeat {1, 3}, so the table stops at two.
    // Type indexes in the signatures must already be below `types`.
    std::vector<std::uint32_t> table(types);
    for (std::size_t t = 0; t < types; ++t) {
        table[t] = (!terminals[t].empty() || constants[t]) ? 1 : NO_TREE;
    }
    std::vector<std::uint32_t> next(types);
    std::size_t rows = 1;
    for (;;) {
        // Taken anew on each pass, because the insert below can reallocate the table and leave an
        // older pointer dangling.
        const std::uint32_t* last = table.data() + (rows - 1) * types;
        std::copy(last, last + types, next.begin());
        for (const Signature& p : primitives) {
            // Primitives without arguments are terminals, already counted in row 0.
            if (p.args.empty()) continue;
            std::uint32_t size = 1;
            for (Type a : p.args) {
                const std::uint32_t e = last[a];
                // Adds up to the ceiling NO_TREE without wrapping. One argument that can't be made
                // turns the whole sum into NO_TREE, and it stays there for the arguments after it.
                size = e > NO_TREE - size ? NO_TREE : size + e;
            }
            if (size < next[p.returns]) next[p.returns] = size;
        }
        // Rows depend on nothing but the row before, so an unchanged row means the following ones
        // would be the same, and the last one stored stands for greater depths too.
        if (std::equal(next.begin(), next.end(), last)) break;
        if ((rows + 1) * types > MAX_PRIMITIVES) {
            return std::unexpected(fill(
                "the table of the smallest trees per type and depth would have more than 2^24 "
                "entries ({} types)",
                types));
        }
        table.insert(table.end(), next.begin(), next.end());
        ++rows;
    }
    return table;
}

// ---- Sets --------------------------------------------------------------------

namespace {
Error primitives_error(std::string reason) {
    return error::invalid_setting("primitives", std::move(reason));
}
}  // namespace

// Builds a set or reports the first rule broken. The arguments are moved into the set only near
// the end, since the tables and error messages before that still read them.
Result<SetCore> SetCore::from_parts(std::vector<std::string> types,
                                    std::vector<Signature> primitives,
                                    std::vector<std::pair<Type, Constants>> constants,
                                    std::uint64_t root) {
    const std::size_t nt = types.size();
    // The upper limit lets a type index fit the two bytes it takes in the signature keys below.
    if (nt == 0 || nt > MAX_TYPES) {
        return fail(primitives_error(fill("a set needs 1 to 2^16 types, got {}", nt)));
    }
    if (primitives.size() > MAX_PRIMITIVES) {
        return fail(primitives_error(
            fill("a set has at most 2^24 primitives, got {}", primitives.size())));
    }
    // Compared at the full 64 bits, before the cast to Type further down could cut a large value
    // to a valid one.
    if (root >= nt) {
        return fail(primitives_error(
            fill("the root type {} isn't a type of the set", type_debug(root))));
    }
    SetCore s;
    Tables& t = s.tables_;
    t.names.reserve(primitives.size());
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        const Signature& p = primitives[i];
        for (Type a : p.args) {
            if (a >= nt) {
                return fail(primitives_error(fill("`{}` has the type {}, which isn't a type of the set",
                                                  p.name, type_debug(a))));
            }
        }
        if (p.returns >= nt) {
            return fail(primitives_error(fill("`{}` has the type {}, which isn't a type of the set",
                                              p.name, type_debug(p.returns))));
        }
        if (auto m = check_name(p.name)) return fail(primitives_error(std::move(*m)));
        if (!t.names.emplace(p.name, static_cast<std::uint32_t>(i)).second) {
            return fail(primitives_error(fill("the name `{}` is used twice", p.name)));
        }
    }
    {
        // The keys are views into the strings of `types`, so this map lives in its own block and
        // is gone before `types` is moved.
        std::unordered_map<std::string_view, bool> seen;
        seen.reserve(nt);
        for (const std::string& name : types) {
            if (!seen.emplace(name, true).second) {
                return fail(primitives_error(fill("the type name `{}` is used twice", name)));
            }
        }
    }
    t.constants.assign(nt, std::nullopt);
    for (std::size_t k = 0; k < constants.size(); ++k) {
        const Type ty = constants[k].first;
        if (ty >= nt) {
            return fail(primitives_error(
                fill("constants of the type {}, which isn't a type of the set", type_debug(ty))));
        }
        if (t.constants[ty]) {
            return fail(
                primitives_error(fill("the type `{}` is given constants twice", types[ty])));
        }
        // Stores the position in the `constants` list; the check above keeps it to one entry per
        // type.
        t.constants[ty] = static_cast<std::uint32_t>(k);
    }
    t.terminals.assign(nt, {});
    t.functions.assign(nt, {});
    // Files each primitive's index under its return type, in ascending order. Having no arguments
    // is what makes a terminal.
    for (std::size_t i = 0; i < primitives.size(); ++i) {
        auto& list = primitives[i].args.empty() ? t.terminals : t.functions;
        list[primitives[i].returns].push_back(static_cast<std::uint32_t>(i));
    }
    auto table = min_sizes(nt, primitives, t.terminals, t.constants);
    if (!table) return fail(primitives_error(std::move(table.error())));
    t.min_sizes = std::move(*table);
    t.depths = static_cast<std::uint32_t>(t.min_sizes.size() / nt);
    {
        // Signature groups: return type then argument types.
        std::unordered_map<std::string, std::uint32_t> groups;
        t.signature_of.reserve(primitives.size());
        for (std::size_t i = 0; i < primitives.size(); ++i) {
            std::string key;
            // Two bytes per type, low byte first, the return type leading. With this fixed width
            // two signatures share a key exactly when they are equal: returning type 1 from one
            // argument of type 2 gives the bytes 1, 0, 2, 0.
            key.reserve(2 * (primitives[i].args.size() + 1));
            auto put = [&key](Type x) {
                key.push_back(static_cast<char>(x & 0xFF));
                key.push_back(static_cast<char>(x >> 8));
            };
            put(primitives[i].returns);
            for (Type a : primitives[i].args) put(a);
            // The group number offered is the current count of groups, so a fresh key gets the
            // index of the list appended next. A known key keeps its old number.
            auto [it, fresh] =
                groups.emplace(std::move(key), static_cast<std::uint32_t>(t.signatures.size()));
            if (fresh) t.signatures.emplace_back();
            t.signatures[it->second].push_back(static_cast<std::uint32_t>(i));
            t.signature_of.push_back(it->second);
        }
    }
    // Sizes of function trees per depth, so that generation compares one
    // number per function (or one per type when all fit).
    if (std::uint64_t{t.depths} * (primitives.size() + nt) <= (std::uint64_t{1} << 22)) {
        // Above the bound of 2^22 both tables stay empty.
        const std::size_t np = primitives.size();
        s.function_sizes_.assign(std::size_t{t.depths} * np, 0);
        s.largest_function_.assign(std::size_t{t.depths} * nt, 0);
        // Row r sizes each function with arguments no deeper than r, so the function's own tree
        // may reach depth r + 1.
        for (std::size_t r = 0; r < t.depths; ++r) {
            const std::uint32_t* row = t.min_sizes.data() + r * nt;
            for (std::size_t f = 0; f < np; ++f) {
                const Signature& p = primitives[f];
                // Terminals keep the 0 from the assign and don't enter the largest size of their
                // type.
                if (p.args.empty()) continue;
                std::uint32_t size = 1;
                for (Type a : p.args) size = row[a] > NO_TREE - size ? NO_TREE : size + row[a];
                s.function_sizes_[r * np + f] = size;
                std::uint32_t& largest = s.largest_function_[r * nt + p.returns];
                // NO_TREE sticks: once one function of the type can't be made at this depth, the
                // largest is NO_TREE whatever the others need. Sizes 3 and 5 give 5, but 3 and
                // NO_TREE give NO_TREE, so a size limit below NO_TREE can cover the largest only
                // if it covers each function.
                if (size == NO_TREE || largest == NO_TREE) {
                    largest = NO_TREE;
                } else if (size > largest) {
                    largest = size;
                }
            }
        }
    }
    // These moves must come before the check below, as needed_types reads the members and not the
    // parameters.
    s.types_ = std::move(types);
    s.prims_ = std::move(primitives);
    s.constants_ = std::move(constants);
    s.root_ = static_cast<Type>(root);
    std::string missing;
    // Only types reachable from the root have to be makeable; an unreachable type without
    // terminals or constants doesn't refuse the set.
    for (Type ty : s.needed_types()) {
        bool none = true;
        for (std::uint32_t d = 0; d < t.depths && none; ++d) none = s.min_size(ty, d) == NO_TREE;
        if (!none) continue;
        // The bracket opened before the first name is closed in the message text below.
        missing += missing.empty() ? "[" : ", ";
        missing += text::quoted(s.types_[ty]);
    }
    if (!missing.empty()) {
        return fail(primitives_error(
            fill("no tree can be made of the types {}]: each needs a terminal, constants, or a "
                 "function whose arguments can be made",
                 missing)));
    }
    return s;
}

// Walks from the root through the arguments of the functions returning each type. An argument type
// counts as needed even if its function could be avoided: a root type with a terminal and a
// function taking B still needs B. The result is in ascending order.
std::vector<Type> SetCore::needed_types() const {
    std::vector<char> marked(types_.size(), 0);
    std::vector<Type> stack{root_};
    marked[root_] = 1;
    while (!stack.empty()) {
        const Type t = stack.back();
        stack.pop_back();
        for (std::uint32_t f : tables_.functions[t]) {
            for (Type a : prims_[f].args) {
                // Marking at the push puts each type on the stack at most once, so the walk ends
                // even when types refer to each other in a cycle.
                if (!marked[a]) {
                    marked[a] = 1;
                    stack.push_back(a);
                }
            }
        }
    }
    std::vector<Type> out;
    for (std::size_t t = 0; t < marked.size(); ++t)
        if (marked[t]) out.push_back(static_cast<Type>(t));
    return out;
}

// The smallest depth limit at which a tree of the root type exists, 0 when the root has a terminal
// or constants. A set that from_parts accepted has such a depth, since the root is among the
// needed types.
std::optional<std::uint64_t> SetCore::first_root_depth() const {
    for (std::uint32_t d = 0; d < tables_.depths; ++d) {
        if (min_size(root_, d) != NO_TREE) return d;
    }
    return std::nullopt;
}

}  // namespace brenvald::gp::primitives
