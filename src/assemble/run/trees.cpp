// Runs of trees: the representation from the genome settings, the native
// fitness checked against it, then a genetic algorithm or islands of them.
#include "assemble/errors.hpp"
#include "methods/ga/tree_builder.hpp"
#include "methods/islands/builder.hpp"
#include "assemble/multi_objective/families.hpp"
#include "assemble/run/driver.hpp"
#include "assemble/run/multi_driver.hpp"
#include "assemble/tree/operators.hpp"
#include "assemble/tree/tree_fitness.hpp"
#include "assemble/tree/trees.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble {

namespace {

namespace cfg = config;
using text::fill;
using TreeGa = algorithm::ga::TreeGa;
using builders::build_tree_ga;
using control::TREE_GA_SETTINGS;

// The fitness's set, objective count and directions against the run's.
std::optional<std::string> check(const trees::TreeFitness& f, const trees::Set& set,
                                 std::span<const Objective> objectives) {
    // Compares the sets themselves and not their pointers, so a set built separately passes if it
    // is equal.
    if (!(*f.primitives == set)) {
        return fill("{} evaluates trees of its own primitive set: build the Gp from its primitives",
                    f.name);
    }
    // A sized fitness needs two objectives and an unsized one needs one. WithSize under a single
    // objective gets the first message, a plain fitness under two gets the second.
    if (objectives.size() != (f.sized ? 2u : 1u)) {
        if (f.sized) {
            return fill(
                "WithSize({}) has 2 objectives, the error and the size: use Nsga2 with 2 objectives",
                f.name);
        }
        return fill("{} has one objective: use a single-objective algorithm, or WithSize", f.name);
    }
    // The count is right by now, so what is left is the direction: a single maximized objective is
    // enough to refuse the run.
    for (Objective o : objectives) {
        if (o != Objective::Minimize) {
            if (f.sized) {
                return fill(
                    "WithSize({}) minimizes the error and the size: pass objectives=[\"minimize\", "
                    "\"minimize\"]",
                    f.name);
            }
            return fill("{} minimizes its error: pass objective=\"minimize\"", f.name);
        }
    }
    return std::nullopt;
}

}  // namespace

// The steps are ordered so that a refused genome or a fitness that doesn't match returns before
// the host is told of the primitives. The algorithm is looked at after that, so a refusal of it
// comes when the host already has them.
Finished run_trees(cfg::Gp genome, cfg::Algorithm algorithm, Context& ctx) {
    auto rep = trees::build_gp(std::move(genome));
    if (!rep) return refuse(std::move(rep.error()));
    if (const trees::TreeFitness* native = ctx.tree_fitness) {
        if (auto refused = check(*native, rep->primitives(), ctx.objectives)) {
            return refuse(std::move(*refused));
        }
        // Hands over the fitness's own set, which the check has just found equal to the genome's.
        ctx.host.primitives(native->primitives);
    } else {
        // The representation is local to this function, so the host is given a shared copy of its
        // set that doesn't depend on it.
        ctx.host.primitives(std::make_shared<const trees::Set>(rep->primitives()));
    }
    return std::visit(
        [&](auto& s) -> Finished {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (std::is_same_v<S, cfg::Ga>) {
                auto built = unlocked(
                    ctx, [&] { return build_tree_ga(*rep, std::move(s), ctx.objectives); });
                if (!built) return refuse(std::move(built.error()));
                return generational(std::move(*built), ctx, TREE_GA_SETTINGS);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Islands>) {
                std::vector<TreeGa> islands;
                islands.reserve(s.islands.size());
                for (cfg::Algorithm& entry : s.islands) {
                    auto* record = std::get_if<cfg::Ga>(&entry);
                    // Entries are tested as the loop reaches them: with Ga then De, the first
                    // island is built and then dropped when the second is refused.
                    if (record == nullptr) return refuse("the islands of trees are Ga");
                    auto built = unlocked(ctx, [&] {
                        return build_tree_ga(*rep, std::move(*record), ctx.objectives);
                    });
                    if (!built) return refuse(std::move(built.error()));
                    islands.push_back(std::move(*built));
                }
                // The entries' records have been moved from by now, but build_islands reads only
                // the migration settings of `s`, which are untouched.
                auto model = brenvald::assemble::builders::build_islands(std::move(islands), s);
                if (!model) return refuse(std::move(model.error()));
                return generational(std::move(*model), ctx,
                                    control::IslandsSettings<control::TreeGaSettings>{
                                        TREE_GA_SETTINGS});
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Nsga2>) {
                // Narrower than the 2 to 6 objectives that objective_count allows, and tested
                // before any operator is made.
                if (ctx.objectives.size() != 2) {
                    return refuse(fill(
                        "trees run with Nsga2 of 2 objectives, e.g. the error and the size, not {}",
                        ctx.objectives.size()));
                }
                // Crossover is converted before mutation, so when both are refused the message is
                // the crossover's.
                auto crossover = trees::tree_crossover(s.variation.crossover);
                if (!crossover) return refuse(std::move(crossover.error()));
                auto mutation = trees::tree_mutate(s.variation.mutate);
                if (!mutation) return refuse(std::move(mutation.error()));
                using Builder = brenvald::assemble::builders::MultiBuilder<cfg::algorithm::Nsga2>;
                auto built = unlocked(ctx, [&] {
                    // Both operators are moved out here, so this function can be called only once.
                    return Builder::build<trees::Gp, gp::TreeCrossover, gp::TreeMutate>(
                        s, *rep, std::move(*crossover), std::move(*mutation), ctx.objectives);
                });
                if (!built) return refuse(std::move(built.error()));
                return run_multi_algorithm(std::move(*built), ctx, Builder::family);
            } else {
                // A refusal during the run and not a build error, as in real_algorithm, because
                // trees take only some of the algorithms.
                return refuse("trees run with Ga, Islands of Ga, or Nsga2 of 2 objectives");
            }
        },
        static_cast<cfg::Algorithm::variant&>(algorithm));
}

}  // namespace brenvald::assemble
