#pragma once
// Library errors as the Python user reads them: internal setting names are
// replaced by the names the Python API spells. Needs no Python; raising is
// the binding's (errors.hpp).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace brenvald::assemble::errors {

// The Python-facing name of an internal setting name; unknown names, and the
// owned names without an owner, are returned unchanged.
std::string python(std::string_view setting, std::optional<std::string_view> owner = std::nullopt);

// The refusal of a run of `objectives` objectives by a single-objective
// algorithm; none for one.
std::optional<std::string> one_objective(std::size_t objectives);

// The message the binding raises (as ValueError) for a library error.
std::string message(brenvald::Error e, std::optional<std::string_view> owner = std::nullopt);

// The message of a builder's refusal: that of `message`, except that an
// invalid initial genome names the setting `initial_genomes`.
std::string built(brenvald::Error e);

struct SettingName {
    std::string_view internal;
    std::string_view python;
};

// Renders the errors of one operator type whose settings the name table
// would name for another operator: the two given settings first, then
// everything else as `message` without an owner.
class SettingNamed {
  public:
    constexpr SettingNamed(SettingName first, SettingName second)
        : first_(first), second_(second) {}

    std::string operator()(brenvald::Error e) const;

  private:
    SettingName first_;
    SettingName second_;
};

constexpr SettingNamed setting_named(SettingName first, SettingName second) {
    return SettingNamed(first, second);
}

// The operator types whose setting names need their own rendering.
inline constexpr SettingNamed POINT_MUTATION = setting_named(
    {"point_mutation_rate", "PointMutation.rate"}, {"point_mutation_count", "PointMutation.count"});
inline constexpr SettingNamed LEXICOGRAPHIC_TOURNAMENT =
    setting_named({"tournament_size", "LexicographicTournament.size"},
                  {"bucket_ratio", "LexicographicTournament.bucket_ratio"});
inline constexpr SettingNamed DE_CROSSOVER =
    setting_named({"f", "DifferentialEvolutionCrossover.f"},
                  {"cr", "DifferentialEvolutionCrossover.cr"});

}  // namespace brenvald::assemble::errors
