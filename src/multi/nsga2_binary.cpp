// NSGA-II over bit strings.
#include "multi/nsga2_impl.hpp"

// Emits the record, builder, settings function and both codecs for Binary genomes.
BRENVALD_INSTANTIATE_NSGA2(brenvald::genome::binary::Binary,
                           brenvald::op::ListCrossover,
                           brenvald::op::mutate::BitFlip)
