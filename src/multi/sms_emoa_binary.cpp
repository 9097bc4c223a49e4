// SMS-EMOA over bit strings.
#include "multi/sms_emoa_impl.hpp"

// Instantiates the same set of templates for bit strings with bit-flip mutation.
BRENVALD_INSTANTIATE_SMS_EMOA(brenvald::genome::binary::Binary,
                              brenvald::op::ListCrossover,
                              brenvald::op::mutate::BitFlip)
