#pragma once
// `_Exchange`: an AskTell's batch fitness that needs no Python on the run's
// thread. The run's thread writes a batch of vector genomes into the
// exchange's buffer, detached, and waits (awake a while, then asleep) for
// the values; the caller's thread takes the batch as a new NumPy array and
// hands the values back, checked and copied here. Only a round told the
// scores alone (and violations) goes this way; the package keeps every other
// round on its Python channel.
#include <nanobind/nanobind.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "engine/hand_over.hpp"
#include "engine/value.hpp"
#include "multi/fitness_function.hpp"
#include "spin.hpp"

namespace binding::fitness {
class Shared;
}

namespace binding {

namespace nb = nanobind;

class Exchange {
  public:
    // `abandoned`: the exception type the run's fitness raises once the
    // caller has let the exchange go (it ends the run unsaved).
    explicit Exchange(nb::object abandoned);

    // The run's side, called detached or attached (never holding the
    // interpreter while it waits): the values of the batch, or invalid ones
    // after recording the failure that ends the run.
    template <class G>
    std::vector<brenvald::engine::Value> values(fitness::Shared& shared,
                                                std::span<const G* const> genomes);
    template <class G>
    std::vector<brenvald::multi::engine::MultiValue> multi_values(fitness::Shared& shared,
                                                                  std::span<const G* const> genomes,
                                                                  std::size_t objectives);

    // The caller's side, attached.
    // Until the run has posted a batch (true) or ended (false); Ctrl-C raises.
    bool wait();
    // The posted batch, as a new array of the genome kind's element type.
    nb::object genomes();
    // Whether the batch `genomes` gave last still waits for its answer: a
    // Ctrl-C can land as a hand-over returns, before the package notes it.
    bool asked() const { return asked_; }
    // Whether `genomes` (the array `genomes` gave, or a view of it) still holds
    // the posted batch bit for bit: the caller refuses a tell of edited genomes.
    bool unchanged(nb::handle genomes) const;
    // Hands a float64 array of the batch's shape over as its scores; false
    // (nothing done) for any other form, which the package reads first.
    bool tell(nb::handle values);
    // Hands over the scores (float64, a value or a row of them per genome)
    // and the violations (float64, one per genome, or None) the package read.
    void answer(nb::handle scores, nb::handle violations);
    // Ends the run with `error`, raised from its fitness. Both do nothing
    // when no batch is posted (the run stopped waiting at the exit).
    void refuse(nb::object error);
    // The run has ended: a wait returns false from now on.
    void end();
    // The caller has let go: the run's fitness raises `abandoned`.
    void abandon();

  private:
    // `dropped`: the caller let go while the run waited.
    enum State : int { running, posted, answered, refused, dropped, ended };

    // Writes the batch into the buffer; false after recording the refusal of
    // genomes of different lengths.
    template <class G>
    bool fill(fitness::Shared& shared, std::span<const G* const> genomes);
    // Posts the batch written into the buffer and waits for its answer; true
    // with the scores in place, else the failure is recorded.
    bool post_and_wait(fitness::Shared& shared, std::size_t rows, std::size_t objectives);
    // Moves the state on and wakes the other side; the caller's hand-over.
    void hand(State to);
    void stamp(std::size_t side);

    nb::object abandoned_;
    nb::object error_;  // the refusal; touched attached only
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<int> state_{running};
    std::atomic<bool> let_go_{false};

    // The batch: rows x cols elements of the NumPy type `element_`.
    std::vector<std::byte> genes_;
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    int element_ = 0;
    std::size_t element_size_ = 0;
    std::size_t objectives_ = 1;
    // The answer: rows x objectives scores, and a violation a row when told.
    std::vector<double> scores_;
    std::vector<double> violations_;
    bool violated_ = false;
    // The caller has handed a batch's answer over since its last wait.
    bool handed_ = false;
    // The caller has taken the posted batch and not yet answered it.
    bool asked_ = false;

    // Each side's awake wait (0 the caller, 1 the run), as the relay's.
    std::array<brenvald::engine::hand_over::Policy, 2> policies_;
    std::array<std::atomic<std::int64_t>, 2> handed_at_{};
    Turns turns_;
};

}  // namespace binding
