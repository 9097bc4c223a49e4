/*
 * Holds the Bayesian optimisation settings as plain records, each with a describe overload that
 * ties its C++ members or alternatives to JSON keys and names. Bo is the root and holds the
 * acquisition, kernel, noise, output and fantasy choices as optional members. The read overloads
 * fill one of these values from a cursor, and the parse functions make one from a separate text.
 * Nothing here checks a value's range or fills in a missing setting, so code that uses a Bo has to
 * deal with both.
 */
#pragma once
// Bayesian optimisation settings, the record of the "bo" algorithm, with its
// acquisition function, kernel, noise model, output transform and fantasy.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace brenvald::config {

namespace acquisition {

// Declared without settings: keys beside the tag are read and dropped.
struct ExpectedImprovement {};
struct LogExpectedImprovement {};
struct ProbabilityOfImprovement {
    double xi = 0;
};
struct UpperConfidenceBound {
    double beta = 0;
};

// The text is the type's name as handed to the json layer, an enclosing type and its variant; it
// is no JSON key, so it can differ from the tag "expected_improvement".
constexpr auto describe(json::Tag<ExpectedImprovement>) {
    return json::unit("struct variant Acquisition::ExpectedImprovement");
}
constexpr auto describe(json::Tag<LogExpectedImprovement>) {
    return json::unit("struct variant Acquisition::LogExpectedImprovement");
}
constexpr auto describe(json::Tag<ProbabilityOfImprovement>) {
    return json::record("struct variant Acquisition::ProbabilityOfImprovement",
                        json::field<&ProbabilityOfImprovement::xi>("xi"));
}
constexpr auto describe(json::Tag<UpperConfidenceBound>) {
    return json::record("struct variant Acquisition::UpperConfidenceBound",
                        json::field<&UpperConfidenceBound::beta>("beta"));
}

}  // namespace acquisition

// A struct of its own rather than an alias: argument-dependent lookup on json::Tag<Acquisition>
// then reaches the describe in this namespace, while a bare std::variant would lead to std and the
// namespace of its alternatives. The inherited constructors let it be built straight from an
// alternative.
struct Acquisition
    : std::variant<acquisition::ExpectedImprovement, acquisition::LogExpectedImprovement,
                   acquisition::ProbabilityOfImprovement, acquisition::UpperConfidenceBound> {
    using variant::variant;
};
// The names pair with the variant's alternatives by position, since no type is given beside them:
// the third, "probability_of_improvement", selects ProbabilityOfImprovement. Add or move an
// alternative and its name together.
constexpr auto describe(json::Tag<Acquisition>) {
    return json::tagged<Acquisition>("Acquisition", "expected_improvement",
                                     "log_expected_improvement", "probability_of_improvement",
                                     "upper_confidence_bound");
}

namespace noise {

struct Fixed {
    double variance = 0;
};
struct Learned {
    double min = 0;
};

constexpr auto describe(json::Tag<Fixed>) {
    return json::record("struct variant NoiseConfig::Fixed",
                        json::field<&Fixed::variance>("variance"));
}
constexpr auto describe(json::Tag<Learned>) {
    return json::record("struct variant NoiseConfig::Learned", json::field<&Learned::min>("min"));
}

}  // namespace noise

// A default-built value holds the first alternative, Fixed with variance 0, so reordering the
// alternatives changes that as well as the pairing with the names below.
struct NoiseConfig : std::variant<noise::Fixed, noise::Learned> {
    using variant::variant;
};
constexpr auto describe(json::Tag<NoiseConfig>) {
    return json::tagged<NoiseConfig>("NoiseConfig", "fixed", "learned");
}

// The names in describe follow the enumerators' order, so "squared_exponential", the second,
// stands for the value 1. Swapping only one of the two lists would still compile and read the
// wrong kernel.
enum class KernelName { matern52, squared_exponential };
constexpr auto describe(json::Tag<KernelName>) {
    return json::names<KernelName>("matern52", "squared_exponential");
}

enum class BoOutput { standardize, log };
constexpr auto describe(json::Tag<BoOutput>) { return json::names<BoOutput>("standardize", "log"); }

// The JSON names use a hyphen where the enumerators need an underscore: "liar-min" reads as
// liar_min.
enum class BoFantasy { believer, liar_min, liar_mean, liar_max };
constexpr auto describe(json::Tag<BoFantasy>) {
    return json::names<BoFantasy>("believer", "liar-min", "liar-mean", "liar-max");
}

// Every member is optional: {"type": "bo"} is complete.
struct Bo {
    // An empty optional means no value was given, which differs from a given 0. {"type": "bo",
    // "batch": 4} sets batch and leaves the other eleven members empty.
    std::optional<std::uint64_t> initial_points;
    // One inner vector per genome; the type does not hold them to a common length.
    std::optional<std::vector<std::vector<double>>> initial_genomes;
    std::optional<Acquisition> acquisition;
    std::optional<KernelName> kernel;
    std::optional<NoiseConfig> noise;
    std::optional<BoOutput> output;
    std::optional<std::uint64_t> raw_samples;
    std::optional<std::uint64_t> acquisition_starts;
    std::optional<std::uint64_t> hyperparameter_starts;
    std::optional<std::uint64_t> batch;
    std::optional<BoFantasy> fantasy;
    std::optional<std::uint64_t> seed;
};
// Each member needs its field here to be read at all. The five counts are read as json::Usize,
// while seed, also a 64-bit unsigned integer, is read as its plain type.
constexpr auto describe(json::Tag<Bo>) {
    return json::record(
        "struct Bo", json::field<&Bo::initial_points, json::Usize>("initial_points"),
        json::field<&Bo::initial_genomes>("initial_genomes"),
        json::field<&Bo::acquisition>("acquisition"), json::field<&Bo::kernel>("kernel"),
        json::field<&Bo::noise>("noise"), json::field<&Bo::output>("output"),
        json::field<&Bo::raw_samples, json::Usize>("raw_samples"),
        json::field<&Bo::acquisition_starts, json::Usize>("acquisition_starts"),
        json::field<&Bo::hyperparameter_starts, json::Usize>("hyperparameter_starts"),
        json::field<&Bo::batch, json::Usize>("batch"), json::field<&Bo::fantasy>("fantasy"),
        json::field<&Bo::seed>("seed"));
}

json::Status read(const json::Cursor& c, Acquisition& out);
json::Status read(const json::Cursor& c, NoiseConfig& out);
json::Status read(const json::Cursor& c, KernelName& out);
json::Status read(const json::Cursor& c, BoOutput& out);
json::Status read(const json::Cursor& c, BoFantasy& out);
json::Status read(const json::Cursor& c, Bo& out);

// From a JSON text of their own: the live control's "acquisition" and
// "fantasy", the model description's "kernel" and "noise". The tag must be a
// name there, and a one-key object form takes null only.
std::expected<Acquisition, json::ReadError> parse_acquisition(std::string_view text);
std::expected<BoFantasy, json::ReadError> parse_fantasy(std::string_view text);
std::expected<KernelName, json::ReadError> parse_kernel(std::string_view text);
std::expected<NoiseConfig, json::ReadError> parse_noise(std::string_view text);

}  // namespace brenvald::config
