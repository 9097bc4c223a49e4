// `run` on bit strings.
#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

template Finished with_operators(const BinaryKind&, Built<genome::binary::Binary>, cfg::Algorithm,
                                 Context&);

}  // namespace brenvald::assemble
