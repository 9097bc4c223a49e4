#pragma once
// The genetic algorithm in a run, on every genome kind: its builder from the
// settings, its operators made by the kind's constructors, and its control
// adapter.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "methods/ga/algorithm.hpp"
#include "assemble/built.hpp"
#include "assemble/control.hpp"
#include "assemble/initial.hpp"
#include "assemble/operators/operators.hpp"
#include "assemble/stop_and_objectives.hpp"
#include "methods/ga/record.hpp"
#include "config/operators.hpp"
#include "fitness.hpp"

namespace brenvald::assemble::builders {

brenvald::algorithm::ga::Scheme scheme_of(const brenvald::config::Scheme& s);

// The genetic algorithm's builder for one genome kind, its operators made by
// `crossover` and `mutation` (callables from a settings record to the
// operator or a message). Checks in order: initial genomes (each made a
// genome of the kind), selection, crossover, mutation, the objective count;
// values are left to `build`.
template <class R, class C, class M, class CrossoverFn, class MutationFn>
Checked<brenvald::algorithm::ga::GaBuilder<R, C, M>> ga_builder(
    R representation, brenvald::config::Ga settings, std::span<const Objective> objectives,
    CrossoverFn&& crossover, MutationFn&& mutation) {
    namespace ga = brenvald::algorithm::ga;
    using Builder = ga::GaBuilder<R, C, M>;
    std::optional<std::vector<typename R::Genome>> given;
    if (settings.initial_genomes) {
        auto g = given_genomes(representation, *settings.initial_genomes);
        if (!g) return std::unexpected(std::move(g.error()));
        given = std::move(*g);
    }
    Builder builder(std::move(representation));
    if (given) std::move(builder).initial_genomes(std::move(*given));
    std::move(builder).population_size(settings.population_size);
    auto select = operators::any_select(settings.select);
    if (!select) return std::unexpected(std::move(select.error()));
    auto cross = crossover(settings.crossover);
    if (!cross) return std::unexpected(std::move(cross.error()));
    auto mutate = mutation(settings.mutate);
    if (!mutate) return std::unexpected(std::move(mutate.error()));
    auto direction = single_objective(objectives);
    if (!direction) return std::unexpected(std::move(direction.error()));
    // The setters change the builder in place; assigning their result back
    // would move the builder into itself.
    std::move(builder)
        .select(std::move(*select))
        .crossover(std::move(*cross))
        .mutate(std::move(*mutate))
        .objective(*direction)
        .crossover_rate(settings.crossover_rate.value_or(ga::CROSSOVER_RATE))
        .mutation_rate(settings.mutation_rate.value_or(ga::MUTATION_RATE))
        .scheme(settings.scheme ? scheme_of(*settings.scheme)
                                : ga::Scheme(ga::scheme::Generational{ga::ELITISM}))
        .parallel_breeding(settings.parallel_breeding.value_or(false))
        .eliminate_duplicates(settings.eliminate_duplicates.value_or(false))
        .shuffled_tournaments(settings.shuffled_tournaments.value_or(false));
    pass_settings(settings, builder);
    return builder;
}

// The built genetic algorithm, or the message of the first refusal.
template <class R, class C, class M, class CrossoverFn, class MutationFn>
Checked<brenvald::algorithm::ga::Ga<R, C, M>> build_ga(R representation,
                                                       brenvald::config::Ga settings,
                                                       std::span<const Objective> objectives,
                                                       CrossoverFn&& crossover,
                                                       MutationFn&& mutation) {
    auto builder = ga_builder<R, C, M>(std::move(representation), std::move(settings), objectives,
                                       crossover, mutation);
    if (!builder) return std::unexpected(std::move(builder.error()));
    return rendered(std::move(*builder).build());
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

// The genetic algorithm: select, crossover and mutation (set only), the two
// rates (get and set). The builders are the run construction's own.
template <class C, class M>
struct GaSettings {
    Built<C> (*make_crossover)(const brenvald::config::Crossover&);
    Built<M> (*make_mutation)(brenvald::config::Mutate);

    template <class R>
    std::expected<Value, std::string> get(const brenvald::algorithm::ga::Ga<R, C, M>& ga,
                                          std::string_view name) const {
        if (name == "crossover_rate") return Value{ga.crossover_rate()};
        if (name == "mutation_rate") return Value{ga.mutation_rate()};
        return std::unexpected(no_setting(name));
    }

    template <class R>
    std::expected<void, std::string> set(brenvald::algorithm::ga::Ga<R, C, M>& ga,
                                         std::string_view name, std::string_view text) const {
        namespace cfg = brenvald::config;
        if (name == "select") {
            return replace<cfg::Select>(name, text, operators::any_select,
                                        [&](brenvald::op::AnySelect s) {
                                            ga.set_select(std::move(s));
                                            return std::expected<void, std::string>();
                                        });
        }
        if (name == "crossover") {
            return replace<cfg::Crossover>(name, text, make_crossover, [&](C c) {
                return reported(ga.set_crossover(std::move(c)));
            });
        }
        if (name == "mutation") {
            return replace<cfg::Mutate>(name, text, make_mutation, [&](M m) {
                ga.set_mutate(std::move(m));
                return std::expected<void, std::string>();
            });
        }
        if (name == "crossover_rate" || name == "mutation_rate") {
            auto rate = parse<double>(name, text);
            if (!rate) return std::unexpected(std::move(rate.error()));
            return reported(name == "crossover_rate" ? ga.set_crossover_rate(*rate)
                                                     : ga.set_mutation_rate(*rate));
        }
        return std::unexpected(no_setting(name));
    }
};

}  // namespace brenvald::assemble::control
