#pragma once
// The history of a run, a row per generation, recorded by the run itself
// (history=True): no call into Python and no copy of the population per
// generation, only the row's numbers appended to growing columns.
#include <nanobind/nanobind.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assemble/checkpoints.hpp"
#include "engine/progress.hpp"
#include "fitness.hpp"

namespace binding::history {

namespace nb = nanobind;

// A column that grows in chunks: no reallocation doubles it while the run goes
// on, and each chunk is freed as soon as it is copied out. A value is a 64-bit
// word stored as it comes, a store and a bump: a row comes every generation,
// and a generation of some methods takes well under a microsecond, so the
// conversions (a count to a number, a duration to seconds) wait for the end.
// The first chunk holds the rows expected, up to a bound, so that a run of one
// chunk hands it over as its array, converted in place, uncopied. The chunks
// come from the buffers of columns whose arrays were freed, where there are.
class Column {
  public:
    enum class Kind : std::uint8_t {
        Number,  // a double's bits
        Count,   // an unsigned count, an int64 array at the end
        Time,    // a packed duration (`time_word`), seconds at the end
    };
    explicit Column(Kind kind = Kind::Number) : kind_(kind) {}

    // The line a few values on is asked for with each value: a store that waits
    // for its line (the columns are written once, a value at a time) holds up
    // the run's own stores behind it.
    [[gnu::always_inline]] void push_word(std::uint64_t w) {
        if (next_ == end_) [[unlikely]] grow();
        __builtin_prefetch(next_ + AHEAD, 1, 3);
        *next_++ = w;
    }
    [[gnu::always_inline]] void push_back(double v) { push_word(std::bit_cast<std::uint64_t>(v)); }

    // A duration as one word: the seconds above the 30 bits of the nanoseconds
    // (below 2^30), so that the seconds it gives are those of the duration's own
    // conversion. The seconds of a run reach 2^34 in no run.
    static std::uint64_t time_word(const brenvald::engine::Duration& d) {
        return d.secs << NANO_BITS | d.nanos;
    }
    // A time of no value (NaN seconds).
    static constexpr std::uint64_t NO_TIME = ~std::uint64_t{0};

    std::size_t size() const {
        return chunks_.empty() ? 0 : filled_ + static_cast<std::size_t>(next_ - begin_);
    }
    // Rows expected in all, before the first value.
    void expect(std::size_t rows) {
        if (chunks_.empty()) first_ = rows == 0 ? 1 : rows < LARGEST_FIRST ? rows : LARGEST_FIRST;
    }
    // The values in order as numbers (the counts and the seconds converted), each to `f`.
    template <class F>
    void each(F&& f) const {
        std::size_t left = size();
        for (const auto& chunk : chunks_) {
            const std::size_t n = left < chunk.size ? left : chunk.size;
            for (std::size_t i = 0; i < n; ++i) f(number(chunk.data.get()[i]));
            left -= n;
        }
    }
    // The values as a new array, int64 for counts, float64 for the others; the
    // column is empty after. Needs the thread attached.
    nb::object take();

  private:
    static constexpr std::size_t CHUNK = 4096;
    // A first chunk of 2 MB at most.
    static constexpr std::size_t LARGEST_FIRST = std::size_t{1} << 18;
    static constexpr unsigned NANO_BITS = 30;
    // Four lines ahead (a prefetch past a chunk's end is harmless).
    static constexpr std::size_t AHEAD = 32;
    struct Free {
        void operator()(std::uint64_t* p) const;
    };
    struct Chunk {
        std::unique_ptr<std::uint64_t, Free> data;
        std::size_t size;
    };
    [[gnu::noinline, gnu::cold]] void grow();
    // A word as the number it stands for.
    double number(std::uint64_t w) const {
        switch (kind_) {
            case Kind::Count: return static_cast<double>(w);
            case Kind::Time: return seconds(w);
            case Kind::Number: break;
        }
        return std::bit_cast<double>(w);
    }
    static double seconds(std::uint64_t w);
    static void to_seconds(std::uint64_t* words, std::size_t n);

    std::vector<Chunk> chunks_;
    std::uint64_t* begin_ = nullptr;  // the last chunk's first value
    std::uint64_t* next_ = nullptr;   // the next value's place in the last chunk
    std::uint64_t* end_ = nullptr;    // the last chunk's end
    std::size_t filled_ = 0;          // the values in the chunks before the last
    std::size_t first_ = CHUNK;
    Kind kind_;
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

    // A row of one objective: `best` absent or NaN while none is valid. Inline:
    // it is the whole cost of a history of a method whose generation is short.
    [[gnu::always_inline]] void single(std::uint64_t generation, std::uint64_t evaluations,
                                       const brenvald::engine::Duration& elapsed,
                                       const std::optional<brenvald::fitness::Fitness>& best) {
        const bool valid = best && best->value() == best->value();
        generation_.push_word(generation);
        evaluations_.push_word(evaluations);
        seconds_.push_word(Column::time_word(elapsed));
        best_.push_back(valid ? best->value() : NOTHING);
        violation_.push_back(valid ? best->violation() : NOTHING);
    }
    // A row of several objectives: the front's size and its feasible points,
    // m values each. Needs the thread attached: a long hypervolume answers
    // Ctrl-C, raising nb::python_error, and the row is then not recorded.
    void multi(std::uint64_t generation, std::uint64_t evaluations,
               const brenvald::engine::Duration& elapsed, std::size_t front_size,
               std::span<const double> feasible);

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

    // The columns by name, int64 arrays for the counters and float64 ones for
    // the rest, taken out of the recorder. Needs the thread attached.
    nb::dict columns();

  private:
    std::vector<brenvald::fitness::Objective> senses_;
    std::vector<double> reference_;
    static constexpr double NOTHING = std::numeric_limits<double>::quiet_NaN();
    Column generation_{Column::Kind::Count}, evaluations_{Column::Kind::Count};
    Column seconds_{Column::Kind::Time};
    Column best_, violation_;  // one objective
    Column front_size_{Column::Kind::Count}, hypervolume_;
    std::vector<Column> ideal_;  // a column per objective
    // The columns a checkpoint keeps, in its order.
    std::vector<Column*> all();
    std::vector<const Column*> all() const;
};

}  // namespace binding::history
