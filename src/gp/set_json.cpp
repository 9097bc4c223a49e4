#include "gp/set_json.hpp"

#include <array>

namespace brenvald::gp::primitives {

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

constexpr std::array<std::string_view, 4> kinds{"Uniform", "Integers", "Choice", "Normal"};
constexpr std::array<json::Carries, 4> carries{json::Carries::fields, json::Carries::fields,
                                               json::Carries::value, json::Carries::fields};

}  // namespace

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
    if (!k) return json::failed(c.fail(k.error().text()));
    out = std::move(*k);
    return {};
}

void write(json::Writer& w, const Constants& k) {
    w.begin_object();
    w.key(kinds[k.kind().index()]);
    std::visit(
        [&w](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, Constants::Choice>) {
                w.begin_array();
                for (double x : v.values) w.f64(x);
                w.end_array();
            } else if constexpr (std::is_same_v<V, Constants::Normal>) {
                w.begin_object();
                w.key("mean");
                w.f64(v.mean);
                w.key("deviation");
                w.f64(v.deviation);
                w.end_object();
            } else if constexpr (std::is_same_v<V, Constants::Integers>) {
                w.begin_object();
                w.key("low");
                w.i64(v.low);
                w.key("high");
                w.i64(v.high);
                w.end_object();
            } else {
                w.begin_object();
                w.key("low");
                w.f64(v.low);
                w.key("high");
                w.f64(v.high);
                w.end_object();
            }
        },
        k.kind());
    w.end_object();
}

}  // namespace brenvald::gp::primitives
