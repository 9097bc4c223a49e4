// The engine over trees.
#include <bit>

#include "engine/engine_impl.hpp"
#include "gp/tree.hpp"

namespace brenvald::engine::info {

void feed(GenomeHasher& h, const gp::tree::Tree& t) {
    h.write(t.nodes.size());
    for (const auto& n : t.nodes) {
        // The leading 1 or 0 keeps a constant apart from a primitive. Values go in as bits, so
        // +0.0 and -0.0 feed different words.
        if (n.constant) {
            h.write(1);
            h.write(n.ty);
            h.write(std::bit_cast<std::uint64_t>(n.value));
        } else {
            h.write(0);
            h.write(n.index);
        }
    }
}

}  // namespace brenvald::engine::info

BRENVALD_INSTANTIATE_ENGINE(brenvald::gp::tree::Tree)
