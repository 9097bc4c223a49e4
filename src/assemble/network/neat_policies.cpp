/*
 * Holds the printed form of the NEAT drivers, compiled here for both evaluator kinds, and the
 * check of the action map's two numbers.
 */
#include "assemble/network/neat_policies.hpp"

#include <cmath>

#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::neat {

template <class E>
std::string NeatDriver<E>::repr() const {
    constexpr const char* kind = std::is_same_v<E, FeedForward> ? "feed-forward" : "recurrent";
    return brenvald::text::fill("<policy of a {} NEAT network, actions {} × output + {}>", kind,
                                brenvald::text::plain(scale_), brenvald::text::plain(offset_));
}

// Pairs with the header's `extern template` lines; `repr` has its body only here, so another
// evaluator needs a line in both places.
template class NeatDriver<FeedForward>;
template class NeatDriver<Recurrent>;

std::optional<Message> scale_message(double scale, double offset) {
    // One NaN or infinity refuses the pair, and the message shows both numbers.
    if (std::isfinite(scale) && std::isfinite(offset)) return std::nullopt;
    return brenvald::text::fill("scale and offset are finite numbers, not {} and {}",
                                brenvald::text::plain(scale), brenvald::text::plain(offset));
}

}  // namespace brenvald::assemble::neat
