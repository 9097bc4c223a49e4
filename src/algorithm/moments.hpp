#pragma once
// Per-gene first and second moment estimates with the running powers of the
// two decay rates: the memory of momentum and Adam-style step rules.
#include <cstddef>
#include <vector>

#include "serial/codec.hpp"

namespace brenvald::algorithm::first_order {

struct Moments {
    // The momentum velocity, or Adam's first moment.
    std::vector<double> first;
    // Adam's second moment.
    std::vector<double> second;
    // beta1^t and beta2^t.
    double beta1_power = 1.0;
    double beta2_power = 1.0;

    // Zero vectors of the two lengths, both powers 1.
    static Moments with(std::size_t first_len, std::size_t second_len);

    static constexpr auto saved_fields() {
        return serial::fields(&Moments::first, &Moments::second, &Moments::beta1_power,
                              &Moments::beta2_power);
    }
    friend bool operator==(const Moments&, const Moments&) = default;
};

}  // namespace brenvald::algorithm::first_order
