#pragma once
// Settings of the staged continuation ("continuation"). Any algorithm reads
// as the inner method; the builder decides what it takes.
#include <cstdint>
#include <optional>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

struct Algorithm;

// What passes from one stage of a continuation to the next.
enum class Keep { state, point };

namespace algorithm {

struct Continuation {
    json::Box<Algorithm> algorithm;  // the inner method, run in stages
    std::uint64_t stages = 0;
    std::optional<std::uint64_t> generations;  // budget of each stage
    std::optional<Keep> keep;
};

BRENVALD_SETTINGS_IO(Continuation);

}  // namespace algorithm

}  // namespace brenvald::config
