// SMS-EMOA over self-adaptive real vectors.
#include "multi/sms_emoa_impl.hpp"

// Instantiates the record, builder, settings function and codecs for self-adaptive genomes, list
// crossover and mutation.
BRENVALD_INSTANTIATE_SMS_EMOA(brenvald::genome::adaptive::AdaptiveReal,
                              brenvald::op::ListCrossover,
                              brenvald::op::mutate::SelfAdaptiveMutation)
