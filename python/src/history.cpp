// The history a run records itself: a row per generation into growing columns.
#include "history.hpp"

#include <cstring>
#include <limits>
#include <utility>

#include "arguments.hpp"
#include "interrupt.hpp"
#include "multi/indicator.hpp"

namespace binding::history {

namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
// As bv.indicator: the hypervolume of four or more objectives from this many points
// is worth a worker thread.
constexpr std::size_t LONG_HYPERVOLUME_ROWS = 64;

}  // namespace

nb::object Column::take() {
    double* data = nullptr;
    nb::object out = new_float64_vector(size_, data);
    for (auto& chunk : chunks_) {
        if (!chunk.empty()) std::memcpy(data, chunk.data(), chunk.size() * sizeof(double));
        data += chunk.size();
        std::vector<double>().swap(chunk);
    }
    chunks_.clear();
    size_ = 0;
    return out;
}

Recorder::Recorder(std::vector<brenvald::fitness::Objective> senses, std::vector<double> reference)
    : senses_(std::move(senses)), reference_(std::move(reference)), ideal_(senses_.size()) {}

void Recorder::single(std::uint64_t generation, std::uint64_t evaluations, double seconds,
                      const std::optional<brenvald::fitness::Fitness>& best) {
    const bool valid = best && best->value() == best->value();
    generation_.push_back(static_cast<double>(generation));
    evaluations_.push_back(static_cast<double>(evaluations));
    seconds_.push_back(seconds);
    best_.push_back(valid ? best->value() : NAN_VALUE);
    violation_.push_back(valid ? best->violation() : NAN_VALUE);
}

void Recorder::multi(std::uint64_t generation, std::uint64_t evaluations, double seconds,
                     std::size_t front_size, std::span<const double> feasible) {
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
    generation_.push_back(static_cast<double>(generation));
    evaluations_.push_back(static_cast<double>(evaluations));
    seconds_.push_back(seconds);
    front_size_.push_back(static_cast<double>(front_size));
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
