/*
 * Defines the Nelder-Mead settings and the tables that map them to JSON. The coefficients are
 * either the name of a preset or a record of four numbers, joined in a variant that is told apart
 * without a tag. NelderMead holds that variant as an optional, next to its other settings.
 */
#pragma once
// Nelder-Mead settings ("nelder_mead") and the union of its coefficients.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace brenvald::config {

// The table below names these by position, so both lists must keep the same order.
enum class NelderMeadCoefficientsName { adaptive, standard };
constexpr auto describe(json::Tag<NelderMeadCoefficientsName>) {
    return json::names<NelderMeadCoefficientsName>("adaptive", "standard");
}

// The zeros are only initial values of the members, not usable presets; the named presets are in
// the enum above.
struct CustomCoefficients {
    double reflection = 0;
    double expansion = 0;
    double contraction = 0;
    double shrink = 0;
};
constexpr auto describe(json::Tag<CustomCoefficients>) {
    return json::record("struct CustomCoefficients",
                        json::field<&CustomCoefficients::reflection>("reflection"),
                        json::field<&CustomCoefficients::expansion>("expansion"),
                        json::field<&CustomCoefficients::contraction>("contraction"),
                        json::field<&CustomCoefficients::shrink>("shrink"));
}

// A default-constructed value holds the first alternative with its zero enumerator, which is
// adaptive.
struct NelderMeadCoefficients : std::variant<NelderMeadCoefficientsName, CustomCoefficients> {
    using variant::variant;
};
// No tags are listed, so the form of the value decides: the string "standard" fits the name, and
// an object with reflection, expansion, contraction and shrink fits CustomCoefficients. A further
// alternative would need a form distinct from both.
constexpr auto describe(json::Tag<NelderMeadCoefficients>) {
    return json::untagged<NelderMeadCoefficients>("NelderMeadCoefficients");
}

json::Status read(const json::Cursor& c, NelderMeadCoefficients& out);

namespace algorithm {

struct NelderMead {
    std::optional<NelderMeadCoefficients> coefficients;
    std::optional<double> initial_step;
    // Separate from initial_step, and the record lets both be set at once without ranking them.
    std::optional<double> initial_step_absolute;
    std::optional<double> tolerance;
    std::optional<std::uint64_t> restarts;
    std::optional<bool> speculative;
    std::optional<std::vector<double>> initial_genome;
    std::optional<std::uint64_t> seed;
};
constexpr auto describe(json::Tag<NelderMead>) {
    return json::record("struct variant Algorithm::NelderMead",
                        json::field<&NelderMead::coefficients>("coefficients"),
                        json::field<&NelderMead::initial_step>("initial_step"),
                        json::field<&NelderMead::initial_step_absolute>("initial_step_absolute"),
                        json::field<&NelderMead::tolerance>("tolerance"),
                        json::field<&NelderMead::restarts>("restarts"),
                        json::field<&NelderMead::speculative>("speculative"),
                        json::field<&NelderMead::initial_genome>("initial_genome"),
                        json::field<&NelderMead::seed>("seed"));
}

json::Status read(const json::Cursor& c, NelderMead& out);

}  // namespace algorithm

}  // namespace brenvald::config
