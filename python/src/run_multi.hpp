#pragma once
// The multi-objective run driver: the stop condition, resuming, the built-in
// problem or the Python fitness, the engine run detached on the calling
// thread (its long native steps on a worker while this thread answers
// Ctrl-C), and the result dictionary.
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "assemble/multi_builders.hpp"
#include "multi/algorithm.hpp"
#include "run_driver.hpp"

namespace binding::run {

template <class G>
using MultiSaveHook =
    std::move_only_function<brenvald::Status(const brenvald::multi::algorithm::MultiAlgorithm<G>&)>;

// Runs `algorithm` under `stop` to its end and returns the result dictionary.
// The recorded Python exception wins over an engine error; a checkpoint
// error is an OSError (carrying the finished result as `result` when the run
// had one), any other engine error the message. `cancel` (when given) is
// handed the run's abort flag, so that a long generation step ends soon
// after Ctrl-C.
template <class G>
Returned drive_multi(std::unique_ptr<brenvald::multi::algorithm::MultiAlgorithm<G>> algorithm,
                     Context& ctx, brenvald::engine::stop::Stop stop, MultiSaveHook<G> save);

// The generic driver for one algorithm type: stop settings first, then
// resuming (family names the checkpoint configuration), then the run with
// the save hook when the run has a checkpoint path.
template <class A>
Returned run_multi_algorithm(A algorithm, Context& ctx, std::string_view family) {
    using G = typename A::Genome;
    auto stop = stop_condition(ctx.stop, false);
    if (!stop) return std::unexpected(std::move(stop.error()));
    if (auto r = resume_multi<A>(ctx.checkpoints, family, algorithm); !r) {
        return std::unexpected(std::move(r.error()));
    }
    if constexpr (requires { algorithm.set_cancel(ctx.shared.abort.get()); }) {
        algorithm.set_cancel(ctx.shared.abort.get());
    }
    MultiSaveHook<G> save;
    if (ctx.checkpoints.path) {
        save = [&ctx, family](
                   const brenvald::multi::algorithm::MultiAlgorithm<G>& a) -> brenvald::Status {
            // A run that failed in Python keeps its last good checkpoint.
            if (ctx.shared.has_error()) return {};
            return save_multi<A>(ctx.checkpoints, family, static_cast<const A&>(a));
        };
    }
    return drive_multi<G>(std::make_unique<A>(std::move(algorithm)), ctx, std::move(*stop),
                          std::move(save));
}

}  // namespace binding::run
