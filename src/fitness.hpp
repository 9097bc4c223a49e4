#pragma once
// Objective directions.
#include <cstdint>

namespace brenvald::fitness {

// Saved as its variant index: the order is part of the checkpoint format.
enum class Objective : std::uint8_t { Maximize = 0, Minimize = 1 };

}  // namespace brenvald::fitness
