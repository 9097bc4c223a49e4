// `run` on bit strings.
#include "run_dispatch.hpp"

namespace binding::dispatch {

template Returned with_operators(const BinaryKind&, Made<genome::binary::Binary>, cfg::Algorithm,
                                 Context&);

}  // namespace binding::dispatch
