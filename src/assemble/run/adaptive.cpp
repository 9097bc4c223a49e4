// `run` on self-adaptive real vectors.
#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

template Finished with_operators(const AdaptiveKind&, Built<genome::adaptive::AdaptiveReal>,
                                 cfg::Algorithm, Context&);

}  // namespace brenvald::assemble
