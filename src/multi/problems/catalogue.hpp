#pragma once
// One row per built-in multi-objective problem: its type name, the settings
// it takes, its objective count, where the listing `all` puts it and how it is
// built. The listing and the problem descriptions both read these rows, so a
// new problem is one more row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "multi/problems/problem.hpp"

namespace brenvald::multi::problems {

// What a problem is built from; each problem reads only the settings it takes
// and an absent value takes the problem's default.
struct Settings {
    std::uint64_t objectives = 0;
    std::optional<std::uint64_t> variables;
    std::optional<std::uint64_t> position;
    std::uint64_t distance = 0;
    std::uint64_t first_bits = 0;
    std::uint64_t substrings = 0;
    std::optional<double> factor;
    std::optional<double> radius;
    std::optional<double> a;
    std::optional<double> b;
    std::optional<std::array<double, 3>> difficulty;
};

// The settings a problem takes.
enum class Params : std::uint8_t { none, variables, zdt5, sized, scaled, radial, dc, das, wfg };

// The family whose rules the settings follow.
enum class Family : std::uint8_t {
    zdt, dtlz, dtlz_constrained, wfg, classic, engineering, ctp, cdtlz, mw, dc, das
};

// Where the listing puts a problem: by group, then by row.
enum class Listing : std::uint8_t { first, engineering, scalable, constrained, unlisted };

// Whether a front may take long whatever the point count (a search over
// growing lattices): never, from three objectives on, or always.
enum class FrontCost : std::uint8_t { bounded, searched_from_three, searched };

struct Entry {
    std::string_view tag;    // the type name of a description
    std::string_view label;  // the name the settings' messages use
    Family family;
    Params params;
    std::uint8_t objectives;  // the fixed count, or 0: the settings' count
    // Bit m: listed for m objectives; for a scalable problem also the counts
    // it has published defaults for.
    std::uint8_t listed;
    Listing part;
    std::uint64_t fewest;  // the fewest variables of a fixed-count problem
    std::uint64_t size;    // the listing's variables (WFG: distance parameters)
    FrontCost front;
    // Nothing for ZDT5, which is on bit strings.
    OwnedMulti (*make)(const Settings& s, std::size_t m);

    bool listed_for(std::uint64_t m) const { return m < 8 && ((listed >> m) & 1U) != 0; }
    // The settings the listing builds it with for m objectives.
    Settings defaults(std::size_t m) const;
};

inline constexpr std::size_t CATALOGUE_SIZE = 94;

// WFG's position parameters when none are given: 4 for two objectives, 2 (M - 1)
// beyond.
constexpr std::uint64_t wfg_position(std::uint64_t m) { return m == 2 ? 4 : 2 * (m - 1); }

// The rows in the order of the type positions.
const std::array<Entry, CATALOGUE_SIZE>& catalogue();

// The row of a type name, if it is one.
const Entry* entry_named(std::string_view tag);

}  // namespace brenvald::multi::problems
