// `run` on self-adaptive real vectors.
#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

template Finished with_operators(const AdaptiveKind&, Made<genome::adaptive::AdaptiveReal>,
                                 cfg::Algorithm, Context&);

}  // namespace brenvald::assemble
