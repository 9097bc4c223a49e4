// `run` on real vectors: every algorithm of the system can run on them; the
// population methods are here, the rest in gradient.cpp and real_multi.cpp.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "methods/continuation/builder.hpp"
#include "assemble/registered.hpp"
#include "assemble/run/dispatch.hpp"
#include "methods/islands/de.hpp"

namespace brenvald::assemble {

namespace {

// Islands of differential evolution: every entry built in order, the first
// refusal ending the walk.
Finished run_de_islands(const genome::real::Real& rep, cfg::algorithm::Islands settings,
                        Context& ctx) {
    std::vector<algorithm::de::De> islands;
    islands.reserve(settings.islands.size());
    for (const cfg::Algorithm& entry : settings.islands) {
        auto built = unlocked(ctx, [&] {
            // std::get throws on an entry that is not De, so the caller must have checked all
            // entries first, as real_algorithm does.
            return builders::build_de(rep, std::get<cfg::De>(entry), ctx.objectives.size(),
                                      direction(ctx));
        });
        if (!built) return refuse(std::move(built.error()));
        islands.push_back(std::move(*built));
    }
    auto model = builders::build_islands(std::move(islands), settings);
    if (!model) return refuse(std::move(model.error()));
    return generational(std::move(*model), ctx,
                             control::IslandsSettings<control::DeSettings>{});
}

}  // namespace

// The algorithm's type picks its arm at compile time and the first matching test wins, so the
// order of the arms matters for a record that meets two of them. A refused representation returns
// before the algorithm is looked at.
Finished real_algorithm(Built<genome::real::Real> rep, cfg::Algorithm settings, Context& ctx) {
    if (!rep) return refuse(std::move(rep.error()));
    return std::visit(
        [&](auto& s) -> Finished {
            using S = std::remove_cvref_t<decltype(s)>;
            if constexpr (SharedArm<S>) {
                return shared_arm(REAL, std::move(*rep), s, ctx);
            } else if constexpr (std::is_same_v<S, cfg::algorithm::Islands>) {
                // One entry of another kind sends the whole model to the genetic-algorithm path:
                // De and De go to run_de_islands, De and Ga to run_ga_islands. An empty list
                // leaves all_de true, so it reaches build_islands with no islands.
                bool all_de = true;
                for (const auto& entry : s.islands) {
                    all_de = all_de && std::holds_alternative<cfg::De>(entry);
                }
                if (all_de) return run_de_islands(*rep, std::move(s), ctx);
                return run_ga_islands(REAL, *rep, std::move(s), ctx, {});
            } else if constexpr (GradientRecord<S>) {
                return real_gradient(s, std::move(*rep), ctx);
            } else if constexpr (MultiRecord<S>) {
                return real_multi(s, std::move(*rep), ctx);
            } else if constexpr (std::is_same_v<S, cfg::Bo>) {
                return run_bo(std::move(*rep), s, ctx);
            } else if constexpr (builders::ContinuousRecord<S>) {
                using C = builders::Continuous<S>;
                return run_continuous<typename C::Settings>(C::build, std::move(*rep), s, ctx);
            } else {
                // The condition depends on S, so it is tested only when an algorithm reaches this
                // branch: one added to the variant without an arm stops the build instead of
                // failing during a run.
                static_assert(unhandled<S>, "every algorithm runs on real vectors");
            }
        },
        static_cast<cfg::Algorithm::variant&>(settings));
}

}  // namespace brenvald::assemble
