#include "algorithm/continuation.hpp"

#include "algorithm/first_order.hpp"
#include "algorithm/lbfgsb.hpp"
#include "algorithm/mma.hpp"

namespace brenvald::algorithm::continuation {

// The first-order row; the other gradient methods add theirs beside it.
template class Continuation<first_order::FirstOrder>;
template class ContinuationBuilder<first_order::FirstOrder>;
template class Continuation<lbfgsb::Lbfgsb>;
template class ContinuationBuilder<lbfgsb::Lbfgsb>;
template class Continuation<mma::Mma>;
template class ContinuationBuilder<mma::Mma>;

}  // namespace brenvald::algorithm::continuation
