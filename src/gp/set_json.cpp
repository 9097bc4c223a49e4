/*
 * Reads and writes constants, and operations that may carry a number, as JSON values named by
 * their variant. On reading, json::read_external matches the name against a table and hands its
 * index and the carried value to a callback, which fills a plain raw struct or vector. Constants
 * then pass through Constants::checked before they reach the caller. Writing takes the name from
 * the same table by variant index.
 */
#include "gp/set_json.hpp"

#include <array>

namespace brenvald::gp::primitives {

using json::read;
using json::write;

namespace {

struct RawUniform {
    double low = 0, high = 0;
};
struct RawIntegers {
    std::int64_t low = 0, high = 0;
};
struct RawNormal {
    double mean = 0, deviation = 0;
};
constexpr auto describe(json::Tag<RawUniform>) {
    return json::record("struct variant Raw::Uniform", json::field<&RawUniform::low>("low"),
                        json::field<&RawUniform::high>("high"))
        .ignoring_unknown();
}
constexpr auto describe(json::Tag<RawIntegers>) {
    return json::record("struct variant Raw::Integers", json::field<&RawIntegers::low>("low"),
                        json::field<&RawIntegers::high>("high"))
        .ignoring_unknown();
}
constexpr auto describe(json::Tag<RawNormal>) {
    return json::record("struct variant Raw::Normal", json::field<&RawNormal::mean>("mean"),
                        json::field<&RawNormal::deviation>("deviation"))
        .ignoring_unknown();
}

// The order must follow the alternatives of Constants::Kind: write looks a name up by variant
// index, and the case numbers in read are positions in this table. `carries` runs parallel to it;
// Choice alone holds a bare value, as in {"Choice":[1,2.5]}, the others an object with fields.
constexpr std::array<std::string_view, 4> kinds{"Uniform", "Integers", "Choice", "Normal"};
constexpr std::array<json::Carries, 4> carries{json::Carries::fields, json::Carries::fields,
                                               json::Carries::value, json::Carries::fields};

}  // namespace

// The result is gathered in a local `kind`, so `out` keeps its old value when parsing or checking
// fails.
json::Status read(const json::Cursor& c, Constants& out) {
    std::size_t index = 0;
    Constants::Kind kind = Constants::Uniform{};
    auto s = json::read_external(
        c, json::ExternalView{"Raw", kinds, carries}, index,
        [&](std::size_t k, const json::Cursor& v) -> json::Status {
            switch (k) {
                case 0: {
                    RawUniform r;
                    if (auto st = json::read(v, r); !st) return st;
                    kind = Constants::Uniform{r.low, r.high};
                    return {};
                }
                case 1: {
                    RawIntegers r;
                    if (auto st = json::read(v, r); !st) return st;
                    kind = Constants::Integers{r.low, r.high};
                    return {};
                }
                case 2: {
                    std::vector<double> values;
                    if (auto st = json::read(v, values); !st) return st;
                    kind = Constants::Choice{std::move(values)};
                    return {};
                }
                // Position 3, Normal.
                default: {
                    RawNormal r;
                    if (auto st = json::read(v, r); !st) return st;
                    kind = Constants::Normal{r.mean, r.deviation};
                    return {};
                }
            }
        });
    if (!s) return s;
    auto k = Constants::checked(std::move(kind));
    // The rule that failed concerns the entry as a whole, so the error is reported at its cursor
    // `c` and not at a single field.
    if (!k) return json::failed(c.fail(k.error().text()));
    out = std::move(*k);
    return {};
}

void write(json::Writer& w, const Constants& k) {
    // {"a":x,"b":y}, numbers of one kind.
    auto pair = [&w](std::string_view a, auto x, std::string_view b, auto y) {
        w.begin_object();
        w.key(a);
        write(w, x);
        w.key(b);
        write(w, y);
        w.end_object();
    };
    w.begin_object();
    w.key(kinds[k.kind().index()]);
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Constants::Choice>) {
                write(w, v.values);
            } else if constexpr (std::is_same_v<V, Constants::Normal>) {
                pair("mean", v.mean, "deviation", v.deviation);
            } else {
                // Uniform and Integers share the field names. The generic parameters of `pair`
                // keep the type, so integer bounds are written as integers and don't pass through
                // double.
                pair("low", v.low, "high", v.high);
            }
        },
        k.kind());
    w.end_object();
}

json::Status read_numbered(const json::Cursor& c, const json::ExternalView& e, std::size_t& index,
                           std::uint16_t& number) {
    // The callback ignores which variant was named and reads any carried value as the 16-bit
    // number. `number` is untouched if the callback doesn't run, so the caller sets it beforehand;
    // the template overload starts it at 0.
    return json::read_external(
        c, e, index, [&](std::size_t, const json::Cursor& v) { return json::read(v, number); });
}

// `numbered` selects the form: Add without a number becomes "Add", Variable with number 0 becomes
// {"Variable":0}.
void write_numbered(json::Writer& w, std::string_view name, bool numbered, std::uint16_t number) {
    if (!numbered) {
        w.string(name);
        return;
    }
    w.begin_object();
    w.key(name);
    w.u64(number);
    w.end_object();
}

}  // namespace brenvald::gp::primitives
