// `run` on integer vectors: the algorithms with operators, and Bo.
#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

template Finished with_operators(const IntegerKind&, Built<genome::integer::Integer>,
                                 cfg::Algorithm, Context&);
template Finished run_bo(genome::integer::Integer, const cfg::Bo&, Context&);

}  // namespace brenvald::assemble
