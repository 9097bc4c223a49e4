// The parts of breeding that do not depend on the genome kind.
#include "multi/breed.hpp"


#include <algorithm>
#include <bit>
#include <limits>

#include "error.hpp"
#include "parallel.hpp"

namespace brenvald::multi::breed {

// Sizing for 5 entries gives bit_ceil(10) = 16 slots and mask 15; the power of two lets `& mask_`
// wrap a probe.
void DigestTable::reset(std::size_t entries) {
    if (entries == 0) {
        slots_.clear();
        mask_ = 0;
        return;
    }
    // At most half full, so that probes stay short.
    const std::size_t room = std::bit_ceil(std::max<std::size_t>(entries, 4) * 2);
    slots_.assign(room, Slot{0, none});
    mask_ = room - 1;
}

std::uint64_t DigestTable::find(std::uint64_t key) const {
    if (slots_.empty()) return none;
    // Ends only at a match or an empty slot, so inserts must stay within the `entries` given to
    // reset.
    for (std::size_t i = Identity{}(key)&mask_;; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.index == none) return none;
        if (s.key == key) return s.index;
    }
}

bool DigestTable::insert(std::uint64_t key, std::uint64_t index) {
    // Storing `none` as an index would leave the slot looking empty, so it is refused.
    if (slots_.empty() || index == none) throw Bug("digest table: insert without room");
    for (std::size_t i = Identity{}(key)&mask_;; i = (i + 1) & mask_) {
        Slot& s = slots_[i];
        if (s.index == none) {
            s = Slot{key, index};
            return true;
        }
        if (s.key == key) return false;
    }
}

void for_each_range(std::size_t n, Ref<void(std::size_t, std::size_t)> fn) {
    parallel::for_each_shared(n, fn);
}

bool lately_shared(Ref<void(std::size_t, std::size_t)> fn) {
    return parallel::lately_shared(fn.site());
}

std::size_t pairs_for(std::size_t wanted, std::uint64_t judged, std::uint64_t rejected,
                      bool shared) {
    const std::size_t pairs = wanted / 2 + wanted % 2;
    if (rejected == 0 || judged == 0 || !shared) return pairs;
    // At most one in two rejected; a quarter more than the share foretells.
    const double share = std::min(0.5, static_cast<double>(rejected) / static_cast<double>(judged));
    // With 100 wanted and 50 of 200 rejected, share is 0.25 and extra about 41.7, giving 50 + 20 +
    // 1 = 71 pairs.
    const double extra = static_cast<double>(wanted) * share / (1.0 - share) * 1.25;
    return pairs + static_cast<std::size_t>(extra / 2.0) + 1;
}

FilterMode filter_mode(bool eliminate_duplicates, std::size_t population, std::size_t count) {
    if (!eliminate_duplicates) return FilterMode::off;
    if (count <= 8 && population <= linear_scan_limit) return FilterMode::linear;
    // Only this mode makes breed compute digests, so the others leave `known->children` empty.
    return FilterMode::table;
}

// breed spends one unit per rejected duplicate; at 0 it accepts duplicates, so its loop ends even
// when variation yields nothing new.
std::uint64_t rejection_budget(std::size_t count) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    // Dividing first keeps the product from wrapping.
    return count > most / 100 ? most : std::uint64_t{count} * 100;
}

}  // namespace brenvald::multi::breed
