/*
 * One macro list of settings feeds the struct's members, its passed settings and the field table
 * in record.cpp, so a setting is added or removed in one place. Every entry is a std::optional,
 * which keeps a setting left out distinct from one given as zero, false or an empty list.
 */
#pragma once
// Settings of L-BFGS-B ("lbfgsb").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"
#include "methods/first_order/record.hpp"

namespace brenvald::config::algorithm {

// clang-format off
#define BRENVALD_LBFGSB_FIELDS(field, passed)                         \
    field(std::optional<std::uint64_t>, memory, json::Usize)          \
    field(std::optional<GradientSource>, gradients)                   \
    field(std::optional<double>, difference_step)                     \
    field(std::optional<double>, gradient_tolerance)                  \
    field(std::optional<double>, function_tolerance)                  \
    field(std::optional<std::uint64_t>, max_line_search, json::Usize) \
    field(std::optional<std::uint64_t>, restarts)                     \
    field(std::optional<bool>, keep_pairs)                            \
    field(std::optional<std::vector<double>>, initial_genome)         \
    passed(std::optional<std::uint64_t>, seed)
// clang-format on

struct Lbfgsb {
    BRENVALD_RECORD_MEMBERS(BRENVALD_LBFGSB_FIELDS)
};
// The list goes in whole; seed alone is wrapped in passed, so a macro can treat it apart.
BRENVALD_PASSED_SETTINGS(Lbfgsb, BRENVALD_LBFGSB_FIELDS);

BRENVALD_SETTINGS_IO(Lbfgsb);

}  // namespace brenvald::config::algorithm
