#pragma once
// Settings of particle swarm optimisation ("pso").
#include <cstdint>
#include <optional>

#include "json/read.hpp"

namespace brenvald::config::algorithm {

// No key is required. Inertia, accelerations and maximum velocity are the
// builder's, not settings of this record.
struct Pso {
    std::optional<std::uint64_t> population_size;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> ring;
};

json::Status read(const json::Cursor& c, Pso& out);
void write(json::Writer& w, const Pso& in);

}  // namespace brenvald::config::algorithm
