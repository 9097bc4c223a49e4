#pragma once
// The multi-objective run driver: the stop condition, resuming, the built-in
// problem or the host's fitness, the engine run through the host (its long
// native steps through the host's step runner), and the run's end.
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "assemble/multi_objective/builders.hpp"
#include "assemble/run/driver.hpp"
#include "multi/algorithm.hpp"

namespace brenvald::assemble {

template <class G>
using MultiSaveHook =
    std::move_only_function<Status(const multi::algorithm::MultiAlgorithm<G>&)>;

// Runs `algorithm` under `stop` to its end.
template <class G>
Finished drive_multi(std::unique_ptr<multi::algorithm::MultiAlgorithm<G>> algorithm,
                     Context& ctx, engine::stop::Stop stop, MultiSaveHook<G> save);

// The generic driver for one algorithm type: stop settings first, then
// resuming (family names the checkpoint configuration), then the run with
// the save hook when the run has a checkpoint path.
template <class A>
Finished run_multi_algorithm(A algorithm, Context& ctx, std::string_view family) {
    using G = typename A::Genome;
    auto stop = brenvald::assemble::builders::stop_condition(ctx.stop, false);
    if (!stop) return refuse(std::move(stop.error()));
    if (auto r = unlocked(ctx,
                          [&] {
                              return brenvald::assemble::builders::resume_multi<A>(
                                  ctx.checkpoints, family, algorithm);
                          });
        !r) {
        return refuse(std::move(r.error()));
    }
    if constexpr (requires { algorithm.set_cancel(ctx.abort.get()); }) {
        algorithm.set_cancel(ctx.abort.get());
    }
    MultiSaveHook<G> save;
    if (ctx.checkpoints.path) {
        save = [&ctx, family](const multi::algorithm::MultiAlgorithm<G>& a) -> Status {
            // A run whose host failed keeps its last good checkpoint.
            if (ctx.host.failed()) return {};
            return brenvald::assemble::builders::save_multi<A>(ctx.checkpoints, family,
                                                               static_cast<const A&>(a));
        };
    }
    return drive_multi<G>(std::make_unique<A>(std::move(algorithm)), ctx, std::move(*stop),
                          std::move(save));
}

}  // namespace brenvald::assemble
