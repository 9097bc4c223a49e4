#include "methods/nelder_mead/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<NelderMeadCoefficientsName>) {
    return json::names<NelderMeadCoefficientsName>("adaptive", "standard");
}

constexpr auto describe(json::Tag<CustomCoefficients>) {
    return json::record("struct CustomCoefficients",
                        json::field<&CustomCoefficients::reflection>("reflection"),
                        json::field<&CustomCoefficients::expansion>("expansion"),
                        json::field<&CustomCoefficients::contraction>("contraction"),
                        json::field<&CustomCoefficients::shrink>("shrink"));
}

constexpr auto describe(json::Tag<NelderMeadCoefficients>) {
    return json::untagged<NelderMeadCoefficients>("NelderMeadCoefficients");
}

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<NelderMead>) {
    return json::record("struct variant Algorithm::NelderMead",
                        json::field<&NelderMead::coefficients>("coefficients"),
                        json::field<&NelderMead::initial_step>("initial_step"),
                        json::field<&NelderMead::initial_step_absolute>("initial_step_absolute"),
                        json::field<&NelderMead::tolerance>("tolerance"),
                        json::field<&NelderMead::restarts>("restarts"),
                        json::field<&NelderMead::speculative>("speculative"),
                        json::field<&NelderMead::initial_genome>("initial_genome"),
                        seed_field<NelderMead>);
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(NelderMeadCoefficients);

namespace algorithm {

BRENVALD_SETTINGS_DESCRIBED(NelderMead);

}  // namespace algorithm

}  // namespace brenvald::config
