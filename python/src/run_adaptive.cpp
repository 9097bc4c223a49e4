// `run` on self-adaptive real vectors.
#include "run_dispatch.hpp"

namespace binding::dispatch {

template Returned with_operators(const AdaptiveKind&, Made<genome::adaptive::AdaptiveReal>,
                                 cfg::Algorithm, Context&);

}  // namespace binding::dispatch
