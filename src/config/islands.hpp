#pragma once
// The settings of the two algorithms made of other algorithms: the island
// model ("islands") and the staged continuation ("continuation"). Any
// algorithm reads as an island or an inner method; the builders decide what
// they take.
#include <cstdint>
#include <optional>
#include <vector>

#include "json/read.hpp"

namespace brenvald::config {

struct Algorithm;

// Which islands exchange migrants.
enum class Topology { ring, fully_connected, random, isolated };

// What passes from one stage of a continuation to the next.
enum class Keep { state, point };

namespace algorithm {

struct Islands {
    std::vector<Algorithm> islands;  // one per island, in island order
    std::optional<Topology> topology;
    std::optional<std::uint64_t> interval;
    std::optional<std::uint64_t> migrants;
    std::optional<std::uint64_t> seed;  // the model's migration draws only
};

struct Continuation {
    json::Box<Algorithm> algorithm;  // the inner method, run in stages
    std::uint64_t stages = 0;
    std::optional<std::uint64_t> generations;  // budget of each stage
    std::optional<Keep> keep;
};

json::Status read(const json::Cursor& c, Islands& out);
void write(json::Writer& w, const Islands& in);
json::Status read(const json::Cursor& c, Continuation& out);
void write(json::Writer& w, const Continuation& in);

}  // namespace algorithm

}  // namespace brenvald::config
