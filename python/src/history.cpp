// The history a run records itself: a row per generation into growing columns.
#include "history.hpp"

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "arguments.hpp"
#include "interrupt.hpp"
#include "multi/indicator.hpp"
#include "serial/encoding.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace binding::history {

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
// As bv.indicator: the hypervolume of four or more objectives from this many points
// is worth a worker thread.
constexpr std::size_t LONG_HYPERVOLUME_ROWS = 64;

class Spares;
Spares& spares();

// Column buffers whose arrays were freed, kept for the next run's columns. The
// allocator gives memory freed at the top of its heap back to the system, so
// that each run of a loop would write its rows into fresh pages, a fault at
// each 4 KB (512 rows) of each column, which costs more than the rows
// themselves where a generation takes under a microsecond. A buffer is its
// capacity in words, a word of padding, then the values; it is held by the
// raw allocator, which needs no interpreter and which tracemalloc counts.
class Spares {
  public:
    static constexpr std::size_t HEADER = 2;

    Spares() {
        blocks_.reserve(MOST_BUFFERS);
        // A fork leaves the buffers whole: held across it, the lock is free in both.
        ::pthread_atfork([] { spares().mutex_.lock(); }, [] { spares().mutex_.unlock(); },
                         [] { spares().mutex_.unlock(); });
    }

    // The values of a buffer of at least `n` words (at most twice as many).
    std::uint64_t* take(std::size_t n) {
        {
            std::lock_guard lock(mutex_);
            std::size_t best = blocks_.size();
            for (std::size_t i = 0; i < blocks_.size(); ++i) {
                const std::uint64_t c = blocks_[i][0];
                if (c >= n && c / 2 <= n && (best == blocks_.size() || c < blocks_[best][0])) {
                    best = i;
                }
            }
            if (best != blocks_.size()) {
                std::uint64_t* block = blocks_[best];
                held_ -= block[0];
                blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(best));
                return block + HEADER;
            }
        }
        auto* block =
            static_cast<std::uint64_t*>(PyMem_RawMalloc((n + HEADER) * sizeof(std::uint64_t)));
        if (block == nullptr) throw std::bad_alloc();
        block[0] = n;
        return block + HEADER;
    }

    // Kept for a later column, the oldest kept freed to make room: the last
    // run's buffers are those the next run of a loop can use.
    void give(std::uint64_t* values) {
        std::uint64_t* block = values - HEADER;
        if (block[0] > LARGEST_KEPT) {
            PyMem_RawFree(block);
            return;
        }
        std::lock_guard lock(mutex_);
        while (!blocks_.empty() &&
               (held_ + block[0] > MOST_HELD || blocks_.size() == MOST_BUFFERS)) {
            held_ -= blocks_.front()[0];
            PyMem_RawFree(blocks_.front());
            blocks_.erase(blocks_.begin());
        }
        held_ += block[0];
        blocks_.push_back(block);
    }

  private:
    // 4 MB in all: the columns of a few runs of 20,000 rows.
    static constexpr std::size_t MOST_HELD = std::size_t{1} << 19;
    static constexpr std::size_t LARGEST_KEPT = std::size_t{1} << 18;
    static constexpr std::size_t MOST_BUFFERS = 64;

    std::mutex mutex_;
    std::vector<std::uint64_t*> blocks_;  // the oldest first
    std::size_t held_ = 0;                // words
};

// Never destroyed: an array may outlive the module's statics at exit.
Spares& spares() {
    static Spares& s = *new Spares;
    return s;
}

void release_column(void* values) { spares().give(static_cast<std::uint64_t*>(values)); }

}  // namespace

void Column::Free::operator()(std::uint64_t* p) const { spares().give(p); }

void Column::grow() {
    const std::size_t n = chunks_.empty() ? first_ : CHUNK;
    // Uninitialised: each value is written before it is read.
    std::uint64_t* data = spares().take(n);
    // Reached when the last chunk is full (or there is none).
    if (!chunks_.empty()) filled_ += chunks_.back().size;
    chunks_.push_back(Chunk{std::unique_ptr<std::uint64_t, Free>(data), n});
    begin_ = next_ = data;
    end_ = data + n;
}

// Each word of `words` as its seconds, in place, two at a time: the division
// of the nanoseconds, most of a row's conversion, takes one instruction for
// two, and each quotient is rounded as alone, so each value has the bits of
// the duration's own conversion. The two counts become doubles exactly by
// their bits under 2^52's (the seconds of a run are below 2^34), as vectors:
// a conversion instruction of one value would wait for the last division.
void Column::to_seconds(std::uint64_t* words, std::size_t n) {
    using Two = double __attribute__((vector_size(16)));
    using Words = std::uint64_t __attribute__((vector_size(16)));
    constexpr std::uint64_t NANOS = (std::uint64_t{1} << NANO_BITS) - 1;
    constexpr std::uint64_t UNIT_52 = 0x4330000000000000;  // 2^52's bits
    constexpr double TWO_52 = 4503599627370496.0;
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        Words w;
        std::memcpy(&w, words + i, sizeof w);
        const Two secs = reinterpret_cast<Two>((w >> NANO_BITS) | UNIT_52) - TWO_52;
        const Two nanos = reinterpret_cast<Two>((w & NANOS) | UNIT_52) - TWO_52;
        const Two v = secs + nanos / 1e9;
        std::memcpy(words + i, &v, sizeof v);
        if (w[0] == NO_TIME) words[i] = std::bit_cast<std::uint64_t>(NAN_VALUE);
        if (w[1] == NO_TIME) words[i + 1] = std::bit_cast<std::uint64_t>(NAN_VALUE);
    }
    for (; i < n; ++i) words[i] = std::bit_cast<std::uint64_t>(seconds(words[i]));
}

double Column::seconds(std::uint64_t w) {
    if (w == NO_TIME) return NAN_VALUE;
    const brenvald::engine::Duration d{w >> NANO_BITS,
                                       static_cast<std::uint32_t>(w & ((1u << NANO_BITS) - 1))};
    return d.seconds();
}

nb::object Column::take() {
    const std::size_t size = this->size();
    std::uint64_t* data = nullptr;
    if (chunks_.size() == 1) {
        // The one chunk becomes the array's own buffer, cut to its values.
        data = chunks_.front().data.release();
        std::uint64_t* block = data - Spares::HEADER;
        const std::size_t keep = size > 0 ? size : 1;
        if (keep < block[0]) {
            const std::size_t bytes = (keep + Spares::HEADER) * sizeof(std::uint64_t);
            if (void* cut = PyMem_RawRealloc(block, bytes)) {
                block = static_cast<std::uint64_t*>(cut);
                block[0] = keep;
                data = block + Spares::HEADER;
            }
        }
    } else {
        data = spares().take(size > 0 ? size : 1);
        std::uint64_t* to = data;
        std::size_t left = size;
        for (auto& chunk : chunks_) {
            const std::size_t n = left < chunk.size ? left : chunk.size;
            std::memcpy(to, chunk.data.get(), n * sizeof(std::uint64_t));
            to += n;
            left -= n;
            chunk.data.reset();
        }
    }
    if (kind_ == Kind::Time) to_seconds(data, size);
    chunks_.clear();
    begin_ = next_ = end_ = nullptr;
    filled_ = 0;
    // Counts below 2^63, as every count of a run is.
    return vector_over(data, size, kind_ == Kind::Count, &release_column);
}

void Recorder::expect(std::size_t rows) {
    for (Column* c : all()) c->expect(rows);
    seconds_.expect(rows);
}

Recorder::Recorder(std::vector<brenvald::fitness::Objective> senses, std::vector<double> reference)
    : senses_(std::move(senses)), reference_(std::move(reference)), ideal_(senses_.size()) {}

void Recorder::multi(std::uint64_t generation, std::uint64_t evaluations,
                     const brenvald::engine::Duration& elapsed, std::size_t front_size,
                     std::span<const double> feasible) {
    const std::size_t m = senses_.size();
    const std::size_t rows = m == 0 ? 0 : feasible.size() / m;
    // The hypervolume first: a Ctrl-C there leaves no part of the row.
    double volume = 0.0;
    if (!reference_.empty()) {
        namespace ind = brenvald::multi::indicator;
        if (rows >= LONG_HYPERVOLUME_ROWS && m >= 4) {
            // Seconds, maybe: on a worker while this thread answers Ctrl-C.
            run_interruptible([&](const Cancel& cancel) {
                volume = ind::hypervolume(feasible, reference_, senses_, &cancel);
            });
        } else if (rows > 0) {
            volume = ind::hypervolume(feasible, reference_, senses_);
        }
        hypervolume_.push_back(volume);
    }
    generation_.push_word(generation);
    evaluations_.push_word(evaluations);
    seconds_.push_word(Column::time_word(elapsed));
    front_size_.push_word(front_size);
    for (std::size_t j = 0; j < m; ++j) {
        double ideal = NAN_VALUE;
        const bool largest = senses_[j] == brenvald::fitness::Objective::Maximize;
        for (std::size_t i = 0; i < rows; ++i) {
            const double v = feasible[i * m + j];
            if (i == 0 || (largest ? v > ideal : v < ideal)) ideal = v;
        }
        ideal_[j].push_back(ideal);
    }
}

// The columns in the order a checkpoint keeps them: all but the seconds, which
// would make two runs' files differ.
std::vector<Column*> Recorder::all() {
    std::vector<Column*> out{&generation_, &evaluations_};
    if (senses_.empty()) {
        out.push_back(&best_);
        out.push_back(&violation_);
        return out;
    }
    out.push_back(&front_size_);
    for (auto& c : ideal_) out.push_back(&c);
    if (!reference_.empty()) out.push_back(&hypervolume_);
    return out;
}

std::vector<const Column*> Recorder::all() const {
    std::vector<const Column*> out;
    for (Column* c : const_cast<Recorder*>(this)->all()) out.push_back(c);
    return out;
}

namespace {

constexpr std::uint64_t RECORD_FORMAT = 1;
// The counters are whole numbers a double holds exactly.
constexpr double LARGEST_COUNT = 9007199254740992.0;  // 2^53

bool whole_count(double v) { return v >= 0.0 && v <= LARGEST_COUNT && std::floor(v) == v; }

}  // namespace

// The format, the objective count (0 for one), the reference point when the
// history has one, the row count and the column count, then each column's
// values in turn (all the columns but the seconds).
void Recorder::write(std::vector<std::uint8_t>& out) const {
    brenvald::serial::Writer w(out);
    w.u64(RECORD_FORMAT);
    w.index(senses_.size());
    w.tag(!reference_.empty());
    for (double v : reference_) w.f64(v);
    const auto columns = all();
    w.index(generation_.size());
    w.index(columns.size());
    for (const Column* c : columns) c->each([&](double v) { w.f64(v); });
}

std::expected<void, std::string> Recorder::read(std::span<const std::uint8_t> bytes) {
    using brenvald::text::fill;
    using brenvald::text::plain;
    auto refused = [](std::string why) {
        return std::unexpected("its history rows " + std::move(why));
    };
    brenvald::serial::Reader r(bytes);
    auto format = r.u64();
    if (!format || *format != RECORD_FORMAT) return refused("are of an unknown format");
    auto m = r.index();
    if (!m) return refused("are cut short");
    // One objective is written as 0: a count of 1 comes from no run, and would be
    // shown as the one objective it is not.
    if (*m == 1) return refused("are of an unknown format");
    if (*m != senses_.size()) {
        return refused(fill("have {} objectives, but the run has {}", *m == 0 ? 1 : *m,
                            objectives()));
    }
    auto has_reference = r.tag();
    if (!has_reference) return refused("are cut short");
    std::vector<double> reference;
    if (*has_reference) {
        if (*m == 0) return refused("have a reference point for one objective");
        for (std::size_t j = 0; j < *m; ++j) {
            auto v = r.f64();
            if (!v) return refused("are cut short");
            reference.push_back(*v);
        }
    }
    auto rows = r.index();
    auto width = r.index();
    if (!rows || !width) return refused("are cut short");
    const std::size_t saved_width = *width;
    const std::size_t expected = 2 + (*m == 0 ? 2 : 1 + *m + (*has_reference ? 1 : 0));
    if (saved_width != expected) {
        return refused(fill("have {} columns, not {}", saved_width, expected));
    }
    // Every value is there before any is kept.
    if (*rows > r.remaining() / 8 / saved_width || *rows * saved_width * 8 != r.remaining()) {
        return refused(fill("declare {} rows of {} columns, but {} bytes follow", *rows,
                            saved_width, r.remaining()));
    }
    // Rows of another reference point carry no hypervolume against this one.
    // Compared byte for byte; two empty points have no data to compare.
    const bool same_reference =
        reference.size() == reference_.size() &&
        (reference.empty() ||
         std::memcmp(reference.data(), reference_.data(), reference.size() * sizeof(double)) == 0);
    if (!same_reference || *rows == 0) return {};
    std::vector<std::vector<double>> read(saved_width);
    for (auto& column : read) {
        column.reserve(*rows);
        for (std::size_t i = 0; i < *rows; ++i) column.push_back(*r.f64());
    }
    for (std::size_t i = 0; i < *rows; ++i) {
        const double generation = read[0][i], evaluations = read[1][i];
        // The counters never go back (a staged run repeats a generation at a stage).
        if (!whole_count(generation) || (i > 0 && generation < read[0][i - 1])) {
            return refused(fill("name generation {} in row {}", plain(generation), i));
        }
        if (!whole_count(evaluations) || (i > 0 && evaluations < read[1][i - 1])) {
            return refused(fill("count {} evaluations in row {}", plain(evaluations), i));
        }
        if (*m != 0 && !whole_count(read[2][i])) {
            return refused(fill("have a front of {} in row {}", plain(read[2][i]), i));
        }
    }
    auto columns = all();
    for (std::size_t k = 0; k < saved_width; ++k) {
        // The counters, checked whole above, as counts.
        const bool count = k < 2 || (*m != 0 && k == 2);
        for (double v : read[k]) {
            if (count) {
                columns[k]->push_word(static_cast<std::uint64_t>(v));
            } else {
                columns[k]->push_back(v);
            }
        }
    }
    // The saved run's seconds are not kept.
    for (std::size_t i = 0; i < *rows; ++i) seconds_.push_word(Column::NO_TIME);
    return {};
}

nb::dict Recorder::columns() {
    nb::dict d;
    d["generation"] = generation_.take();
    d["evaluations"] = evaluations_.take();
    d["seconds"] = seconds_.take();
    if (senses_.empty()) {
        d["best_fitness"] = best_.take();
        d["violation"] = violation_.take();
        return d;
    }
    d["front_size"] = front_size_.take();
    for (std::size_t j = 0; j < ideal_.size(); ++j) {
        d[nb::str(("ideal_" + std::to_string(j)).c_str())] = ideal_[j].take();
    }
    if (!reference_.empty()) d["hypervolume"] = hypervolume_.take();
    return d;
}

}  // namespace binding::history
