#pragma once
// The history of a run, a row per generation, recorded by the run itself
// (history=True): no call into Python and no copy of the population per
// generation, only the row's numbers appended to growing columns.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assemble/checkpoints.hpp"
#include "fitness.hpp"

namespace binding::history {

namespace nb = nanobind;

// A column that grows in chunks: no reallocation doubles it while the run goes
// on, and each chunk is freed as soon as it is copied out. A value is a store
// and a bump: a row comes every generation, and a generation of some methods
// takes well under a microsecond. The first chunk holds the rows expected, up
// to a bound, so that a run of one chunk hands it over as its array, uncopied.
class Column {
  public:
    void push_back(double v) {
        if (next_ == end_) [[unlikely]] grow();
        *next_++ = v;
        ++size_;
    }
    std::size_t size() const { return size_; }
    // Rows expected in all, before the first value.
    void expect(std::size_t rows) {
        if (chunks_.empty()) first_ = rows == 0 ? 1 : rows < LARGEST_FIRST ? rows : LARGEST_FIRST;
    }
    // The values in order, each to `f`.
    template <class F>
    void each(F&& f) const {
        std::size_t left = size_;
        for (const auto& chunk : chunks_) {
            const std::size_t n = left < chunk.size ? left : chunk.size;
            for (std::size_t i = 0; i < n; ++i) f(chunk.data.get()[i]);
            left -= n;
        }
    }
    // The values as a new float64 array; the column is empty after. Needs the thread attached.
    nb::object take();

  private:
    static constexpr std::size_t CHUNK = 4096;
    // A first chunk of 2 MB at most.
    static constexpr std::size_t LARGEST_FIRST = std::size_t{1} << 18;
    struct Free {
        void operator()(double* p) const;
    };
    struct Chunk {
        std::unique_ptr<double, Free> data;
        std::size_t size;
    };
    void grow();

    std::vector<Chunk> chunks_;
    double* next_ = nullptr;  // the next value's place in the last chunk
    double* end_ = nullptr;   // the last chunk's end
    std::size_t size_ = 0;
    std::size_t first_ = CHUNK;
};

// Kept in the run's checkpoints too, so that a resumed run's history holds
// the rows of the run that saved it.
class Recorder final : public brenvald::assemble::builders::HostRecord {
  public:
    // One objective: the counters, the best value and its violation.
    Recorder() = default;
    // Several objectives, with their senses; a reference point (one value
    // per objective) adds the hypervolume of the feasible front.
    Recorder(std::vector<brenvald::fitness::Objective> senses, std::vector<double> reference);

    // A row of one objective: `best` absent or NaN while none is valid.
    void single(std::uint64_t generation, std::uint64_t evaluations, double seconds,
                const std::optional<brenvald::fitness::Fitness>& best);
    // A row of several objectives: the front's size and its feasible points,
    // m values each. Needs the thread attached: a long hypervolume answers
    // Ctrl-C, raising nb::python_error, and the row is then not recorded.
    void multi(std::uint64_t generation, std::uint64_t evaluations, double seconds,
               std::size_t front_size, std::span<const double> feasible);

    std::size_t objectives() const { return senses_.empty() ? 1 : senses_.size(); }
    // Rows expected in all (a run of so many generations records one more), before the first.
    void expect(std::size_t rows);
    // Whether a row may take long enough to need the thread attached (a
    // hypervolume of four or more objectives), so that Ctrl-C reaches it.
    bool may_take_long() const { return !reference_.empty() && senses_.size() >= 4; }

    // The rows so far, for a checkpoint: all but their seconds, so that the
    // file is the same whenever the run is made.
    void write(std::vector<std::uint8_t>& out) const override;
    // The rows a checkpoint kept (their seconds NaN), ahead of those this run
    // records; a file's rows of another reference point (or none) are left
    // out, as they carry no hypervolume against this one. Refuses rows that
    // don't fit.
    std::expected<void, std::string> read(std::span<const std::uint8_t> bytes) override;

    // The columns by name, float64 arrays (the counters too), taken out of the
    // recorder. Needs the thread attached.
    nb::dict columns();

  private:
    std::vector<brenvald::fitness::Objective> senses_;
    std::vector<double> reference_;
    Column generation_, evaluations_, seconds_;
    Column best_, violation_;  // one objective
    Column front_size_, hypervolume_;
    std::vector<Column> ideal_;  // a column per objective
    // The columns a checkpoint keeps, in its order.
    std::vector<Column*> all();
    std::vector<const Column*> all() const;
};

}  // namespace binding::history
