// The engine over bit strings.
#include "engine/engine_impl.hpp"
#include "genome/binary.hpp"

namespace brenvald::engine::info {

void feed(GenomeHasher& h, const genome::binary::Bits& g) {
    h.write(g.words().size());
    for (std::uint64_t w : g.words()) h.write(w);
    h.write(g.len());
}

}  // namespace brenvald::engine::info

BRENVALD_INSTANTIATE_ENGINE(brenvald::genome::binary::Bits)
