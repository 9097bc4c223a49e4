/*
 * Turns library errors into messages that use the Python API's setting names. `message` is the
 * common path: it takes the setting from the error, has `python` look it up in two tables and
 * fills a sentence around it, while errors of other kinds keep their own text. `built` and
 * `SettingNamed` first catch the cases that need another name and pass the rest on to `message`.
 * `one_objective` stands apart: it words its refusal from the algorithm registry.
 */
#include "assemble/errors.hpp"

#include <utility>
#include <vector>

#include "config/entry.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::errors {

namespace {

// One table entry. In the table of owned names the second field is a template whose {} takes the
// owner, so it must go through `fill` before use.
struct Row {
    std::string_view internal;
    std::string_view python;
};

// Names that read the same whatever the owner.
constexpr Row NAMES[] = {
    {"c", "control.c"},
    {"f", "control.f"},
    {"cr", "control.cr"},
    {"memory", "control.memory"},
    {"p", "strategy.p"},
    {"max_p", "strategy.max_p"},
    {"archive", "strategy.archive"},
    {"linear_reduction", "l_shade"},
    {"real", "Real.bounds"},
    {"theta", "Pbi.theta"},
    {"tenure", "Tabu.tenure"},
    {"cooling", "Annealing.cooling"},
    {"initial_temperature", "Annealing.initial_temperature"},
    {"min_step", "SelfAdaptiveMutation.min_step"},
    {"learning_rate", "SelfAdaptiveMutation.learning_rate"},
    {"topology", "ring"},
    {"sbx_eta", "SimulatedBinaryCrossover.eta"},
    {"blend_alpha", "BlendCrossover.alpha"},
    {"crossover_points", "PointCrossover.points"},
    {"swap_count", "SwapMutation.count"},
    {"bit_flip_rate", "BitFlip.rate"},
    {"bit_flip_count", "BitFlip.count"},
    {"gaussian_sigma", "GaussianMutation.sigma"},
    {"gaussian_mutation_rate", "GaussianMutation.rate"},
    {"gaussian_mutation_count", "GaussianMutation.count"},
    {"uniform_mutation_rate", "UniformMutation.rate"},
    {"uniform_mutation_count", "UniformMutation.count"},
    {"polynomial_eta", "PolynomialMutation.eta"},
    {"polynomial_mutation_rate", "PolynomialMutation.rate"},
    {"polynomial_mutation_count", "PolynomialMutation.count"},
    {"rank_pressure", "Rank.pressure"},
    {"tournament_size", "Tournament.size"},
    {"truncation_fraction", "Truncation.fraction"},
};

// Names that become a field of the owner's class when an owner is given.
constexpr Row OWNED[] = {
    {"len", "{}.length"},
    {"bounds", "{}.bounds"},
    {"initial_step", "{}.initial_step"},
};

// The classes of the algorithms of several objectives: "A, B or C".
std::string several_objective_classes() {
    using brenvald::config::registry::Objectives;
    std::vector<std::string_view> names;
    for (const auto& e : brenvald::config::registry::table()) {
        if (e.objectives == Objectives::several) names.push_back(e.class_name);
    }
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The separator goes before each name but the first, and the last one gets " or ": two
        // names read "A or B", with no comma.
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

std::string invalid_setting(std::string_view name, std::string_view reason) {
    return brenvald::text::fill("invalid setting `{}`: {}", name, reason);
}

// Every non-overlapping "lambda", left to right, becomes "offspring".
std::string lambda_as_offspring(std::string_view reason) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = reason.find("lambda", from)) != std::string_view::npos;) {
        out.append(reason.substr(from, at - from));
        out.append("offspring");
        // Skips the six characters of "lambda", so "mu < lambda" becomes "mu < offspring" and the
        // search goes on after the match.
        from = at + 6;
    }
    out.append(reason.substr(from));
    return out;
}

}  // namespace

// The general table is searched first and ignores the owner. With owner "Real", `len` becomes
// "Real.length"; with no owner it comes back as `len`.
std::string python(std::string_view setting, std::optional<std::string_view> owner) {
    for (const auto& row : NAMES) {
        if (row.internal == setting) return std::string(row.python);
    }
    if (owner) {
        for (const auto& row : OWNED) {
            if (row.internal == setting) return brenvald::text::fill(row.python, *owner);
        }
    }
    return std::string(setting);
}

std::optional<std::string> one_objective(std::size_t objectives) {
    if (objectives == 1) return std::nullopt;
    // Built once, at the first refusal, and kept for later ones; a run with one objective returns
    // above without reading the registry. A count of 0 is refused too.
    static const std::string several = several_objective_classes();
    return brenvald::text::fill(
        "this algorithm optimizes one objective, not {}; use {} for several", objectives,
        several);
}

std::string message(brenvald::Error e, std::optional<std::string_view> owner) {
    using namespace brenvald::error;
    if (const auto* m = e.get_if<MissingSetting>()) {
        return brenvald::text::fill("`{}` is needed", python(m->setting, owner));
    }
    if (const auto* s = e.get_if<InvalidSetting>()) {
        // Only this setting has its reason rewritten; for the others just the name changes.
        if (s->setting == "scheme") {
            return invalid_setting("scheme", lambda_as_offspring(s->reason));
        }
        return invalid_setting(python(s->setting, owner), s->reason);
    }
    return e.text();
}

std::string built(brenvald::Error e) {
    // `g` points into `e`, so `e` may be moved only once this branch is past.
    if (const auto* g = e.get_if<brenvald::error::InvalidGenome>()) {
        return invalid_setting("initial_genomes", g->reason);
    }
    return message(std::move(e));
}

std::string SettingNamed::operator()(brenvald::Error e) const {
    // These two names are tested before the table, which would name another operator:
    // `tournament_size` is "Tournament.size" there but "LexicographicTournament.size" in
    // LEXICOGRAPHIC_TOURNAMENT. Only invalid settings are renamed here; a missing one goes through
    // the table.
    if (const auto* s = e.get_if<brenvald::error::InvalidSetting>()) {
        if (s->setting == first_.internal) return invalid_setting(first_.python, s->reason);
        if (s->setting == second_.internal) return invalid_setting(second_.python, s->reason);
    }
    return message(std::move(e));
}

}  // namespace brenvald::assemble::errors
