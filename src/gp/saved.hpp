#pragma once
// Saved forms of trees, of the tree representation with its primitive set,
// and of the tree operators, as checkpoints hold them. Every reader rebuilds
// through the checking constructors, so a checkpoint brings in nothing those
// would refuse.
#include "gp/op.hpp"
#include "gp/operators.hpp"
#include "serial/codec.hpp"

namespace brenvald::serial {

#define BRENVALD_GP_CODEC(T)                      \
    template <>                                   \
    struct Codec<T> {                             \
        static void write(Writer& w, const T& v); \
        static Decoded<T> read(Reader& r);        \
    }

// The node count, then per node 0 + u32 index or 1 + u16 type + f64 value.
BRENVALD_GP_CODEC(gp::tree::Tree);
// The variant (0 Math, 1 Logic, 2 User), then the held value.
BRENVALD_GP_CODEC(gp::Op);
// The set's types, primitives, constants and root, then the init method, its
// depths, max_depth and max_size; rebuilt and checked on reading.
BRENVALD_GP_CODEC(gp::OpGp);
// max_depth, at most 2^24.
BRENVALD_GP_CODEC(gp::operators::SubtreeMutation);
// The variant index, then the kind's fields.
BRENVALD_GP_CODEC(gp::mutations::TreeMutation);
// The mutations, then the weights; validated again.
BRENVALD_GP_CODEC(gp::mutations::Mutations);
// 0 subtree + internal_rate (in [0, 1]), 1 one-point, 2 none.
BRENVALD_GP_CODEC(gp::TreeCrossover);
// 0 + one mutation, 1 + a mix.
BRENVALD_GP_CODEC(gp::TreeMutate);

#undef BRENVALD_GP_CODEC

}  // namespace brenvald::serial
