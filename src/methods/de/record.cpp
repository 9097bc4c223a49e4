/*
 * Describes the settings records of differential evolution to the JSON layer and makes their
 * readers and writers from those tables. The type in the json::Tag picks the describe overload,
 * and the unions lean on the descriptions of their alternatives. The two parse functions at the
 * end are thin entries to the readers made here.
 */
#include "methods/de/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<DeStrategyName>) {
    // The names carry no enumerators, so they must stay in the order of the enum.
    return json::names<DeStrategyName>("rand1", "best1");
}

constexpr auto describe(json::Tag<CurrentToPBest>) {
    return json::record("struct CurrentToPBest", json::field<&CurrentToPBest::p>("p"),
                        json::field<&CurrentToPBest::archive>("archive"));
}

constexpr auto describe(json::Tag<CurrentToPBestRandomP>) {
    return json::record("struct CurrentToPBestRandomP",
                        json::field<&CurrentToPBestRandomP::max_p>("max_p"),
                        json::field<&CurrentToPBestRandomP::archive>("archive"));
}

// Nothing names the alternative: a string is a strategy name, and since both objects have
// `archive`, it is `p` or `max_p` that tells them apart.
constexpr auto describe(json::Tag<DeStrategy>) { return json::untagged<DeStrategy>("DeStrategy"); }

constexpr auto describe(json::Tag<Fixed>) {
    return json::record("struct Fixed", json::field<&Fixed::f>("f"), json::field<&Fixed::cr>("cr"));
}

constexpr auto describe(json::Tag<Dither>) {
    return json::record("struct Dither", json::field<&Dither::min_f>("min_f"),
                        json::field<&Dither::max_f>("max_f"), json::field<&Dither::cr>("cr"));
}

constexpr auto describe(json::Tag<Jade>) {
    return json::record("struct Jade", json::field<&Jade::c>("c"));
}

constexpr auto describe(json::Tag<Shade>) {
    return json::record("struct Shade", json::field<&Shade::memory, json::Usize>("memory"));
}

constexpr auto describe(json::Tag<DeControl>) { return json::untagged<DeControl>("DeControl"); }

// An enum of one name lets `never` be written as a plain string beside the OnStagnation object.
constexpr auto describe(json::Tag<DeRestartsName>) { return json::names<DeRestartsName>("never"); }

constexpr auto describe(json::Tag<OnStagnation>) {
    return json::record("struct OnStagnation", json::field<&OnStagnation::tolerance>("tolerance"),
                        json::field<&OnStagnation::patience>("patience"));
}

constexpr auto describe(json::Tag<DeRestarts>) { return json::untagged<DeRestarts>("DeRestarts"); }

constexpr auto describe(json::Tag<DeCrossover>) {
    return json::names<DeCrossover>("binomial", "exponential");
}

constexpr auto describe(json::Tag<De>) {
    // The table comes from the same field list as the struct's members, so a field added to that
    // list appears in both.
    return BRENVALD_RECORD_TABLE(De, BRENVALD_DE_FIELDS, "struct De").arrayed_first(7);
}

}  // namespace brenvald::config

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(DeStrategy, DeControl, DeRestarts, De);

Parsed<DeStrategy> parse_de_strategy(std::string_view text) { return parse<DeStrategy>(text); }
Parsed<DeControl> parse_de_control(std::string_view text) { return parse<DeControl>(text); }

}  // namespace brenvald::config
