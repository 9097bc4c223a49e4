// `run` on permutations.
#include "run_dispatch.hpp"

namespace binding::dispatch {

template Returned with_operators(const PermutationKind&, Made<genome::permutation::Permutation>,
                                 cfg::Algorithm, Context&);

}  // namespace binding::dispatch
