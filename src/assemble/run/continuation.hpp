#pragma once
// The continuation driver: builds the library's continuation over a built
// gradient method with the host's stage callbacks, resumes it (giving a
// restored one this run's callbacks), runs it through the single-objective
// driver and keeps its stages in the run's end.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "methods/continuation/algorithm.hpp"
#include "assemble/errors.hpp"
#include "methods/continuation/builder.hpp"
#include "assemble/run/driver.hpp"
#include "methods/continuation/record.hpp"

namespace brenvald::assemble {

// `ended` gives what ended the inner method, kept for each stage it finished.
template <class I, class S>
Finished continuation(I inner, const config::algorithm::Continuation& settings, Context& ctx,
                      S adapter, std::optional<MethodEnd> (*ended)(const I&)) {
    namespace cn = algorithm::continuation;
    using Cont = cn::Continuation<I>;
    Host& host = ctx.host;
    if (!host.has_on_stage()) return refuse("a Continuation needs on_stage");
    cn::ContinuationBuilder<I> b(std::move(inner));
    std::move(b).stages(settings.stages).on_stage([&host](std::uint64_t index, I&) {
        return host.on_stage(index);
    });
    pass_settings(settings, b);
    if (settings.keep) {
        std::move(b).keep(*settings.keep == config::Keep::point ? cn::Keep::Point
                                                                : cn::Keep::State);
    }
    // Read here, as the next stage clears the inner method's criterion.
    auto ends = std::make_shared<std::vector<std::pair<std::uint64_t, MethodEnd>>>();
    std::move(b).on_stage_finished(
        [&host, ends, ended, told = host.has_on_stage_finished()](const cn::Stage& s, const I& a) {
            if (s.end == cn::StageEnd::Finished) {
                if (auto m = ended(a)) {
                    if (const auto& f = a.population().individuals.front().fitness) {
                        m->end_score = f->value();
                        m->end_violation = f->violation();
                    }
                    ends->emplace_back(s.index, std::move(*m));
                }
            }
            if (told) host.on_stage_finished(s, a.population().individuals.front().genome);
        });
    auto built = std::move(b).build();
    if (!built) return refuse(brenvald::assemble::errors::message(std::move(built.error())));

    Cont algorithm = *built;
    if (auto r = brenvald::assemble::builders::resume<Cont>(ctx.checkpoints, algorithm); !r) {
        return refuse(std::move(r.error()));
    }
    algorithm.set_closures_of(*built);
    using Adapter = brenvald::assemble::control::ContinuationSettings<S>;
    auto lender = lender_of<Cont>(ctx, Adapter{std::move(adapter)});
    AtEnd<Reals> stages = [ends](SingleEnd<Reals>& end, const algorithm::Algorithm<Reals>& a) {
        end.stages = static_cast<const Cont&>(a).records();
        end.stage_ends = std::move(*ends);
    };
    return run_single<Reals>(std::make_unique<Cont>(std::move(algorithm)), ctx, std::move(lender),
                             save_hook<Cont>(ctx), std::move(stages));
}

}  // namespace brenvald::assemble
