// The parts of the shared record steps that do not depend on the genome kind.
#include "multi/record.hpp"

namespace brenvald::multi::record {

bool rising_below(std::span<const std::size_t> positions, std::size_t bound) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] >= bound) return false;
        if (i > 0 && positions[i] <= positions[i - 1]) return false;
    }
    return true;
}

bool cycle_sound(const Cycle& c) {
    if (c.population != c.n) return false;
    if (c.last_improvement > c.generation) return false;
    if (c.children != (c.initialized && c.asked ? c.bred : 0)) return false;
    if (!rising_below(c.pending, c.bound)) return false;
    if (!c.initialized && c.asked) {
        if (c.pending.size() != c.n) return false;
        for (std::size_t i = 0; i < c.n; ++i) {
            if (c.pending[i] != i) return false;
        }
    }
    return true;
}

}  // namespace brenvald::multi::record
