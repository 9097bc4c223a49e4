/*
 * Ties the settings types to their JSON names and fields, and makes their readers and writers from
 * those tables. The unions are described by alternatives_of, the enums and the record by describe,
 * and the parse functions at the end expose the results to callers that never see the tables.
 */
#include "methods/bo/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::acquisition {

// The tags are part of the settings format and are repeated in BoSettings::acquisition_value, so
// both have to agree.
constexpr auto alternatives_of(auto) {
    return tagged_union<Acquisition>(
        "Acquisition", unit_alternative<ExpectedImprovement>("expected_improvement"),
        unit_alternative<LogExpectedImprovement>("log_expected_improvement"),
        alternative<ProbabilityOfImprovement>("probability_of_improvement",
                                              json::field<&ProbabilityOfImprovement::xi>("xi")),
        alternative<UpperConfidenceBound>("upper_confidence_bound",
                                          json::field<&UpperConfidenceBound::beta>("beta")));
}

}  // namespace brenvald::config::acquisition

namespace brenvald::config::noise {

// The two alternatives carry different numbers: "fixed" takes `variance`, "learned" takes `min`.
constexpr auto alternatives_of(auto) {
    return tagged_union<NoiseConfig>(
        "NoiseConfig", alternative<Fixed>("fixed", json::field<&Fixed::variance>("variance")),
        alternative<Learned>("learned", json::field<&Learned::min>("min")));
}

}  // namespace brenvald::config::noise

namespace brenvald::config {

// Names pair with enumerators by position alone, so their order has to follow the enum: "matern52"
// is first in both. Swapping two names would still compile and would exchange their meanings.
constexpr auto describe(json::Tag<KernelName>) {
    return json::names<KernelName>("matern52", "squared_exponential");
}

constexpr auto describe(json::Tag<BoOutput>) { return json::names<BoOutput>("standardize", "log"); }

// Paired by position as well; the names use hyphens where the enumerators have underscores, so
// "liar-min" stands for liar_min.
constexpr auto describe(json::Tag<BoFantasy>) {
    return json::names<BoFantasy>("believer", "liar-min", "liar-mean", "liar-max");
}

// The table is made from the same field list as the struct's members, so a field added to
// BRENVALD_BO_FIELDS reaches both.
constexpr auto describe(json::Tag<Bo>) {
    return BRENVALD_RECORD_TABLE(Bo, BRENVALD_BO_FIELDS, "struct Bo").arrayed_first(12);
}

}  // namespace brenvald::config

namespace brenvald::config {

// Comes after the tables above, which describe the types listed here.
BRENVALD_SETTINGS_DESCRIBED(Acquisition, NoiseConfig, KernelName, BoOutput, BoFantasy, Bo);

Parsed<Acquisition> parse_acquisition(std::string_view text) { return parse<Acquisition>(text); }
Parsed<BoFantasy> parse_fantasy(std::string_view text) { return parse<BoFantasy>(text); }
Parsed<KernelName> parse_kernel(std::string_view text) { return parse<KernelName>(text); }
Parsed<NoiseConfig> parse_noise(std::string_view text) { return parse<NoiseConfig>(text); }

}  // namespace brenvald::config
