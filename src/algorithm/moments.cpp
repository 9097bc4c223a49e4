/*
 * Starts the memory at t = 0: zeroed estimates, and powers of 1 because beta^0 is 1.
 */
#include "algorithm/moments.hpp"

namespace brenvald::algorithm::first_order {

Moments Moments::with(std::size_t first_len, std::size_t second_len) {
    return Moments{std::vector<double>(first_len, 0.0), std::vector<double>(second_len, 0.0), 1.0,
                   1.0};
}

}  // namespace brenvald::algorithm::first_order
