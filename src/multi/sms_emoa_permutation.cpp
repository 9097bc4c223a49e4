// SMS-EMOA over permutations.
#include "multi/sms_emoa_impl.hpp"

// Permutations take the order-based crossover and mutation here, matching their entry in
// BRENVALD_SPEA2_KINDS.
BRENVALD_INSTANTIATE_SMS_EMOA(brenvald::genome::permutation::Permutation,
                              brenvald::op::OrderCrossovers,
                              brenvald::op::OrderMutation)
