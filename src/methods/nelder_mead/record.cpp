/*
 * Maps the Nelder-Mead settings types to their JSON form through describe overloads, then expands
 * the macros that make the readers and writers. The overloads return auto, so each must be defined
 * before it is used.
 */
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

// No tag in the JSON names the alternative; its form decides, a name such as "standard" or a
// record of four coefficients.
constexpr auto describe(json::Tag<NelderMeadCoefficients>) {
    return json::untagged<NelderMeadCoefficients>("NelderMeadCoefficients");
}

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

// Expands the same field list as the struct, so the table and the members cannot drift apart.
constexpr auto describe(json::Tag<NelderMead>) {
    return BRENVALD_RECORD_TABLE(NelderMead, BRENVALD_NELDER_MEAD_FIELDS,
                                 "struct variant Algorithm::NelderMead");
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(NelderMeadCoefficients);

namespace algorithm {

BRENVALD_SETTINGS_DESCRIBED(NelderMead);

}  // namespace algorithm

}  // namespace brenvald::config
