#pragma once
// Settings of the staged continuation ("continuation"). Any algorithm reads
// as the inner method; the builder decides what it takes.
#include <cstdint>
#include <optional>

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

json::Status read(const json::Cursor& c, Continuation& out);
void write(json::Writer& w, const Continuation& in);

}  // namespace algorithm

}  // namespace brenvald::config
