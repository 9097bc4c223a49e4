/*
 * Describes the settings of differential evolution as plain records, each followed by the table
 * its JSON form is read by. The strategy, control and restarts are variants without a tag, so the
 * text itself must tell the alternatives apart: a name, or an object by its keys. They meet in one
 * record of optional fields, where an empty one means the text gave no value. The tables are found
 * through json::Tag, so each must stand in the namespace of its type.
 */
#pragma once
// Differential evolution settings: the record of the "de" algorithm, the
// untagged unions of its strategy, control and restarts, and the repair mode
// of the differential-evolution crossover.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "json/read.hpp"

namespace brenvald::config {

// What a child's gene that left its bounds becomes.
enum class DeRepair { bounce, random };
// The names match the enumerators by position, so both lists change together: "random" is second
// and stands for DeRepair::random.
constexpr auto describe(json::Tag<DeRepair>) { return json::names<DeRepair>("bounce", "random"); }

// ---- Strategy ----------------------------------------------------------------

enum class DeStrategyName { rand1, best1 };
constexpr auto describe(json::Tag<DeStrategyName>) {
    return json::names<DeStrategyName>("rand1", "best1");
}

// current-to-pbest/1 with a fixed p.
struct CurrentToPBest {
    double p = 0;
    double archive = 0;
};
constexpr auto describe(json::Tag<CurrentToPBest>) {
    return json::record("struct CurrentToPBest", json::field<&CurrentToPBest::p>("p"),
                        json::field<&CurrentToPBest::archive>("archive"));
}

// current-to-pbest/1 with p drawn for each trial vector up to max_p.
struct CurrentToPBestRandomP {
    double max_p = 0;
    double archive = 0;
};
constexpr auto describe(json::Tag<CurrentToPBestRandomP>) {
    return json::record("struct CurrentToPBestRandomP",
                        json::field<&CurrentToPBestRandomP::max_p>("max_p"),
                        json::field<&CurrentToPBestRandomP::archive>("archive"));
}

// A struct of its own and not an alias, so that read and describe are found in this namespace. The
// text {"p": 0.1, "archive": 1} fits CurrentToPBest and {"max_p": 0.2, "archive": 1} fits
// CurrentToPBestRandomP; both have archive, so p or max_p decides.
struct DeStrategy : std::variant<DeStrategyName, CurrentToPBest, CurrentToPBestRandomP> {
    using variant::variant;
};
constexpr auto describe(json::Tag<DeStrategy>) { return json::untagged<DeStrategy>("DeStrategy"); }

// ---- Control of F and CR -------------------------------------------------------

struct Fixed {
    double f = 0;
    double cr = 0;
};
constexpr auto describe(json::Tag<Fixed>) {
    return json::record("struct Fixed", json::field<&Fixed::f>("f"), json::field<&Fixed::cr>("cr"));
}

struct Dither {
    double min_f = 0;
    double max_f = 0;
    double cr = 0;
};
constexpr auto describe(json::Tag<Dither>) {
    return json::record("struct Dither", json::field<&Dither::min_f>("min_f"),
                        json::field<&Dither::max_f>("max_f"), json::field<&Dither::cr>("cr"));
}

struct Jade {
    double c = 0;
};
constexpr auto describe(json::Tag<Jade>) {
    return json::record("struct Jade", json::field<&Jade::c>("c"));
}

struct Shade {
    std::uint64_t memory = 0;
};
constexpr auto describe(json::Tag<Shade>) {
    // json::Usize reads the number in place of the reader of std::uint64_t.
    return json::record("struct Shade", json::field<&Shade::memory, json::Usize>("memory"));
}

// No two alternatives have the same set of keys: f and cr; min_f, max_f and cr; c; memory. A new
// alternative needs keys that set it apart, since no tag names it.
struct DeControl : std::variant<Fixed, Dither, Jade, Shade> {
    using variant::variant;
};
constexpr auto describe(json::Tag<DeControl>) { return json::untagged<DeControl>("DeControl"); }

// ---- Restarts ------------------------------------------------------------------

enum class DeRestartsName { never };
constexpr auto describe(json::Tag<DeRestartsName>) { return json::names<DeRestartsName>("never"); }

struct OnStagnation {
    double tolerance = 0;
    std::uint64_t patience = 0;
};
constexpr auto describe(json::Tag<OnStagnation>) {
    return json::record("struct OnStagnation", json::field<&OnStagnation::tolerance>("tolerance"),
                        json::field<&OnStagnation::patience>("patience"));
}

// A text gives either the name "never" or an object with tolerance and patience.
struct DeRestarts : std::variant<DeRestartsName, OnStagnation> {
    using variant::variant;
};
constexpr auto describe(json::Tag<DeRestarts>) { return json::untagged<DeRestarts>("DeRestarts"); }

// ---- The record ------------------------------------------------------------------

struct De {
    // Optional, so that a zero in the text stays apart from a missing key.
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> l_shade;
    std::optional<DeStrategy> strategy;
    std::optional<DeControl> control;
    // Empty is not the same as never: the first says that nothing was given, the second is a
    // choice made in the text.
    std::optional<DeRestarts> restarts;
    std::optional<bool> parallel_breeding;
};
// population_size goes through json::Usize, while seed and l_shade take the reader of their member
// type.
constexpr auto describe(json::Tag<De>) {
    return json::record(
        "struct De", json::field<&De::population_size, json::Usize>("population_size"),
        json::field<&De::seed>("seed"), json::field<&De::l_shade>("l_shade"),
        json::field<&De::strategy>("strategy"), json::field<&De::control>("control"),
        json::field<&De::restarts>("restarts"),
        json::field<&De::parallel_breeding>("parallel_breeding"));
}

json::Status read(const json::Cursor& c, DeRepair& out);
json::Status read(const json::Cursor& c, DeStrategy& out);
json::Status read(const json::Cursor& c, DeControl& out);
json::Status read(const json::Cursor& c, DeRestarts& out);
json::Status read(const json::Cursor& c, De& out);

// The live control's setters read these from their own JSON text.
std::expected<DeStrategy, json::ReadError> parse_de_strategy(std::string_view text);
std::expected<DeControl, json::ReadError> parse_de_control(std::string_view text);

}  // namespace brenvald::config
