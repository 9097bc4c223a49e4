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

}  // namespace brenvald::multi::record
