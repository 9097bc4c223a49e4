#pragma once
// What a fitness function supplies beside the value, what an algorithm's next
// ask wants, and the records that carry gradients, constraint values and
// constraint Jacobians between the fitness function, the engine and the
// algorithm.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fitness.hpp"

namespace brenvald::engine {

// What a fitness function provides per genome.
struct Provided {
    std::uint64_t constraints = 0;  // m inequality constraint values g_j(x) <= 0
    bool gradient = false;
    bool jacobian = false;
    friend bool operator==(const Provided&, const Provided&) = default;
};

// What an algorithm's next ask wants beyond the value.
struct Wants {
    bool gradient = false;
    bool constraint_values = false;
    bool jacobian = false;
    bool any() const { return gradient || constraint_values || jacobian; }
    friend bool operator==(const Wants&, const Wants&) = default;
};

}  // namespace brenvald::engine

namespace brenvald::engine::extras {

using Slice = std::optional<std::span<double>>;
using ConstSlice = std::optional<std::span<const double>>;

// One genome's output slots; an absent slot is not wanted and must not be
// written. Jacobian: m rows of n, entry (j, i) = dg_j/dx_i at j*n + i.
struct Extras {
    Slice gradient;           // n values
    Slice constraint_values;  // m values
    Slice jacobian;           // m*n values
};

// The extras of a whole batch: row k of each buffer belongs to genome k.
struct BatchExtras {
    Slice gradients;
    Slice constraint_values;
    Slice jacobian;
    std::size_t genes = 0;        // n
    std::size_t constraints = 0;  // m

    // Row k of each present buffer; absent when the buffer is absent or the
    // row does not lie wholly inside it. Never fails.
    Extras get(std::size_t k) const;
};

// What `tell_evaluations` receives; borrows the engine's buffers.
struct Evaluations {
    std::span<const fitness::Fitness> values;
    ConstSlice gradients;          // genes values per candidate, when wanted
    ConstSlice constraint_values;  // constraints values per candidate, when wanted
    ConstSlice jacobian;           // genes*constraints values per candidate, when wanted
    std::uint64_t genes = 0;
    std::uint64_t constraints = 0;

    // Candidate i's block of the Jacobian; absent without a Jacobian, for i
    // not below the number of values, or when the block reaches past the buffer.
    ConstSlice constraint_jacobian(std::size_t i) const;
    // Candidate i's gradient and constraint values, likewise.
    ConstSlice gradient(std::size_t i) const;
    ConstSlice constraint_values_of(std::size_t i) const;
};

// Row k of length `len` of `buffer`, computed with overflow checks; absent
// when it does not lie wholly inside.
template <class T>
std::optional<std::span<T>> row(std::optional<std::span<T>> buffer, std::size_t k,
                                std::size_t len) {
    if (!buffer) return std::nullopt;
    std::size_t start = 0;
    if (__builtin_mul_overflow(k, len, &start)) return std::nullopt;
    if (start > buffer->size() || len > buffer->size() - start) return std::nullopt;
    return buffer->subspan(start, len);
}

}  // namespace brenvald::engine::extras
