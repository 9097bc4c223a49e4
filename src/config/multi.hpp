/*
 * Defines one settings record per multi-objective algorithm, each next to the table that gives its
 * fields their JSON names. The five records share a seed and a Variation, and differ in how the
 * population is sized and in their extra parameters. Moead also holds an optional Decomposition, a
 * tagged union with its own tables. The readers declared at the end fill a record from a cursor
 * and report the outcome as a json::Status.
 */
#pragma once
// Settings of the five multi-objective algorithms ("nsga2", "nsga3", "spea2",
// "moead", "sms_emoa") and MOEA/D's decomposition.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/operators.hpp"
#include "gp/tree.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace decomposition {

// Has no parameters, so its table below lists no fields; being the active alternative is all it
// says.
struct Tchebycheff {};
struct Pbi {
    double theta = 0;
};

constexpr auto describe(json::Tag<Tchebycheff>) {
    return json::record("struct variant Decomposition::Tchebycheff");
}
constexpr auto describe(json::Tag<Pbi>) {
    return json::record("struct variant Decomposition::Pbi", json::field<&Pbi::theta>("theta"));
}

}  // namespace decomposition

// A type of its own rather than an alias of std::variant, so that describe and read can be
// overloaded for it in this namespace. The inherited constructors let it be built straight from an
// alternative, and a default-constructed one holds Tchebycheff.
struct Decomposition : std::variant<decomposition::Tchebycheff, decomposition::Pbi> {
    using variant::variant;
};
// Tags go by position: "pbi" is second, as Pbi is in the variant.
constexpr auto describe(json::Tag<Decomposition>) {
    return json::tagged<Decomposition>("Decomposition", "tchebycheff", "pbi");
}

json::Status read(const json::Cursor& c, Decomposition& out);

namespace algorithm {

struct Nsga2 {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Variation variation;
    // Trees of a "gp" genome run, read as trees.
    std::optional<std::vector<gp::tree::Tree>> initial_genomes;
};
// A member missing from this list has no JSON name, so a new member of the struct needs an entry
// here too. json::Usize marks the population size as a usize; the seed keeps the plain 64-bit
// reader.
constexpr auto describe(json::Tag<Nsga2>) {
    return json::record("struct variant Algorithm::Nsga2",
                        json::field<&Nsga2::population_size, json::Usize>("population_size"),
                        json::field<&Nsga2::seed>("seed"),
                        json::field<&Nsga2::variation>("variation"),
                        json::field<&Nsga2::initial_genomes>("initial_genomes"));
}

struct Nsga3 {
    std::vector<std::vector<double>> reference_directions;
    // Optional here, unlike in Nsga2, Spea2 and SmsEmoa, where the size is a plain number that
    // starts at 0. An empty value therefore stays distinct from a given 0.
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    Variation variation;
};
constexpr auto describe(json::Tag<Nsga3>) {
    return json::record("struct variant Algorithm::Nsga3",
                        json::field<&Nsga3::reference_directions>("reference_directions"),
                        json::field<&Nsga3::population_size, json::Usize>("population_size"),
                        json::field<&Nsga3::seed>("seed"),
                        json::field<&Nsga3::variation>("variation"));
}

struct Spea2 {
    std::uint64_t population_size = 0;
    std::optional<std::uint64_t> seed;
    Variation variation;
};
constexpr auto describe(json::Tag<Spea2>) {
    return json::record("struct variant Algorithm::Spea2",
                        json::field<&Spea2::population_size, json::Usize>("population_size"),
                        json::field<&Spea2::seed>("seed"),
                        json::field<&Spea2::variation>("variation"));
}

// The number of weight vectors is the population size.
struct Moead {
    // One inner vector per weight vector, so 100 inner vectors mean a population of 100. That is
    // why this record has no population_size member.
    std::vector<std::vector<double>> weights;
    std::optional<std::uint64_t> neighbors;
    std::optional<double> neighbor_mating;
    std::optional<std::uint64_t> max_replacements;
    std::optional<Decomposition> decomposition;
    std::optional<std::uint64_t> seed;
    Variation variation;
};
// The two counts, neighbors and max_replacements, go through json::Usize, while neighbor_mating is
// a double and uses the reader of its own type.
constexpr auto describe(json::Tag<Moead>) {
    return json::record("struct variant Algorithm::Moead", json::field<&Moead::weights>("weights"),
                        json::field<&Moead::neighbors, json::Usize>("neighbors"),
                        json::field<&Moead::neighbor_mating>("neighbor_mating"),
                        json::field<&Moead::max_replacements, json::Usize>("max_replacements"),
                        json::field<&Moead::decomposition>("decomposition"),
                        json::field<&Moead::seed>("seed"),
                        json::field<&Moead::variation>("variation"));
}

struct SmsEmoa {
    std::uint64_t population_size = 0;
    // A count that may be left empty, in which case the record itself holds no substitute.
    std::optional<std::uint64_t> offspring;
    std::optional<std::uint64_t> seed;
    Variation variation;
};
constexpr auto describe(json::Tag<SmsEmoa>) {
    return json::record("struct variant Algorithm::SmsEmoa",
                        json::field<&SmsEmoa::population_size, json::Usize>("population_size"),
                        json::field<&SmsEmoa::offspring, json::Usize>("offspring"),
                        json::field<&SmsEmoa::seed>("seed"),
                        json::field<&SmsEmoa::variation>("variation"));
}

// These overloads sit in the namespace of their records, where argument-dependent lookup finds
// them from generic JSON code.
json::Status read(const json::Cursor& c, Nsga2& out);
json::Status read(const json::Cursor& c, Nsga3& out);
json::Status read(const json::Cursor& c, Spea2& out);
json::Status read(const json::Cursor& c, Moead& out);
json::Status read(const json::Cursor& c, SmsEmoa& out);

}  // namespace algorithm

}  // namespace brenvald::config
