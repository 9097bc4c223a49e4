// `run` on permutations.
#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

// Explicit instantiation: the code of with_operators for permutations is generated in this
// translation unit.
template Finished with_operators(const PermutationKind&, Built<genome::permutation::Permutation>,
                                 cfg::Algorithm, Context&);

}  // namespace brenvald::assemble
