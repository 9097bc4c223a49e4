#pragma once
// The genome kinds the engines run, declared for the headers that only name
// them: the vectors of genome/, NEAT's networks and GP's trees.

namespace brenvald::genome::real {
struct Reals;
}
namespace brenvald::genome::integer {
struct Integers;
}
namespace brenvald::genome::binary {
class Bits;
}
namespace brenvald::genome::permutation {
class Order;
}
namespace brenvald::genome::adaptive {
struct AdaptiveReals;
}
namespace brenvald::neat::network {
struct Network;
}
namespace brenvald::gp::tree {
struct Tree;
}
