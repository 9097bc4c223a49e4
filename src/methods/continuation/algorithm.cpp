/*
 * Instantiates the continuation and its builder explicitly for the three gradient methods, so that
 * both templates are compiled in full for each of them here.
 */
#include "methods/continuation/algorithm.hpp"

#include "methods/first_order/algorithm.hpp"
#include "methods/lbfgsb/algorithm.hpp"
#include "methods/mma/algorithm.hpp"

namespace brenvald::algorithm::continuation {

// One row per gradient method.
#define BRENVALD_CONTINUATION(I)    \
    template class Continuation<I>; \
    template class ContinuationBuilder<I>;
BRENVALD_CONTINUATION(first_order::FirstOrder)
BRENVALD_CONTINUATION(lbfgsb::Lbfgsb)
BRENVALD_CONTINUATION(mma::Mma)
#undef BRENVALD_CONTINUATION

}  // namespace brenvald::algorithm::continuation
