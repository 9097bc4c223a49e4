/*
 * Walks the catalogue in order and has each entry with a maker build a fresh problem, which the
 * caller then owns.
 */
#include "problems/registry.hpp"

#include "problems/catalogue.hpp"
#include "problems/cec2006.hpp"

namespace brenvald::problems {

std::vector<Owned> all() {
    std::vector<Owned> out;
    out.reserve(88);
    for (const Entry& e : catalogue()) {
        if (e.make == nullptr) continue;
        out.push_back(e.make(Sizes{static_cast<std::size_t>(e.listed), false,
                                   cec2006::DEFAULT_TOLERANCE}));
    }
    return out;
}

}  // namespace brenvald::problems
