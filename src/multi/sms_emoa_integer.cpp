// SMS-EMOA over integer vectors.
#include "multi/sms_emoa_impl.hpp"

// Pairs integer genomes with list crossover and uniform mutation, the triple BRENVALD_SPEA2_KINDS
// also uses.
BRENVALD_INSTANTIATE_SMS_EMOA(brenvald::genome::integer::Integer,
                              brenvald::op::ListCrossover,
                              brenvald::op::mutate::UniformMutation)
