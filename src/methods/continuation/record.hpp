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

// clang-format off
#define BRENVALD_CONTINUATION_FIELDS(field, passed)                              \
    field(json::Box<Algorithm>, algorithm) /* the inner method, run in stages */ \
    field(std::uint64_t, stages, json::Usize)                                    \
    passed(std::optional<std::uint64_t>, generations) /* budget of each stage */ \
    field(std::optional<Keep>, keep)
// clang-format on

struct Continuation {
    BRENVALD_RECORD_MEMBERS(BRENVALD_CONTINUATION_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Continuation, BRENVALD_CONTINUATION_FIELDS);

BRENVALD_SETTINGS_IO(Continuation);

}  // namespace algorithm

}  // namespace brenvald::config
