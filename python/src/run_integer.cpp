// `run` on integer vectors: the algorithms with operators, and Bo.
#include "run_dispatch.hpp"

namespace binding::dispatch {

template Returned with_operators(const IntegerKind&, Made<genome::integer::Integer>,
                                 cfg::Algorithm, Context&);
template Returned run_bo(genome::integer::Integer, const cfg::Bo&, Context&);

}  // namespace binding::dispatch
