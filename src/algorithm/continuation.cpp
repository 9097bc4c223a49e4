/*
 * Explicitly instantiates the Continuation and ContinuationBuilder templates for FirstOrder,
 * Lbfgsb and Mma, so that the code of their members is emitted in this translation unit.
 */
#include "algorithm/continuation.hpp"

#include "algorithm/first_order.hpp"
#include "algorithm/lbfgsb.hpp"
#include "algorithm/mma.hpp"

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
