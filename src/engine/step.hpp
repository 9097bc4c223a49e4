#pragma once
// How an engine runs the algorithm's own work (an ask, a tell), which never
// calls back into the caller's code: in place unless a runner is set. A
// binding's runner may move the steps to a worker while the calling thread
// answers signals; a step's results are the same on any thread.
#include <functional>

#include "fn_ref.hpp"

namespace brenvald::engine {

// Runs the step to its end; an exception of the step passes through.
using StepRunner = std::move_only_function<void(FnRef<void()>)>;

inline void run_step(StepRunner& runner, FnRef<void()> work) {
    if (runner) {
        runner(work);
    } else {
        work();
    }
}

}  // namespace brenvald::engine
