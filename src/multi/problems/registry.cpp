/*
 * Builds one problem per catalogue entry listed for m, sweeping the whole catalogue once for each
 * part, so the parts set the outer order and the catalogue the inner one.
 */
#include "multi/problems/registry.hpp"

#include "multi/problems/catalogue.hpp"
#include "multi/problems/dtlz.hpp"

namespace brenvald::multi::problems {

std::vector<OwnedMulti> all(std::size_t m) {
    dtlz::expect_objectives(m);
    std::vector<OwnedMulti> out;
    for (const Listing part : {Listing::first, Listing::engineering, Listing::scalable, Listing::constrained}) {
        for (const Entry& e : catalogue()) {
            if (e.part == part && e.listed_for(m)) out.push_back(e.make(e.defaults(m), m));
        }
    }
    return out;
}

}  // namespace brenvald::multi::problems
