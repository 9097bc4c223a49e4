// SMS-EMOA over real vectors.
#include "multi/sms_emoa_impl.hpp"

// Arguments run genome kind, crossover, mutation, the same order as SPEA2's R, X, Mu.
BRENVALD_INSTANTIATE_SMS_EMOA(brenvald::genome::real::Real,
                              brenvald::op::RealCrossover,
                              brenvald::op::RealMutation)
