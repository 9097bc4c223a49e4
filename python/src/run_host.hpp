#pragma once
// The Python side of a run from its settings: the host hooks that call into
// Python (the fitness callable, on_generation, control, on_stage and
// on_stage_finished), the worker that runs long work while the calling
// thread answers signals, the run detached from the interpreter, and the
// run's end made into the result dictionary or the exception `run` raises.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>

#include "assemble/run/host.hpp"
#include "call_state.hpp"

namespace binding::host {

namespace nb = nanobind;
namespace assemble = brenvald::assemble;

class PythonHost;

template <class G>
class PyGenome final : public assemble::GenomeHost<G> {
  public:
    explicit PyGenome(PythonHost& host) : host_(host) {}

    std::unique_ptr<brenvald::engine::FitnessFunction<G>> fitness() override;
    std::unique_ptr<brenvald::multi::engine::MultiFitnessFunction<G>> multi_fitness(
        std::size_t objectives) override;
    void observe(const brenvald::engine::GenerationView<G>& view) override;
    void observe(const brenvald::multi::engine::MultiSnapshot<G>& view,
                 std::size_t objectives) override;
    void record(const brenvald::multi::engine::MultiSnapshot<G>& view,
                std::size_t objectives) override;
    brenvald::Status control(assemble::Lender<G>& lender,
                             brenvald::algorithm::Algorithm<G>& algorithm,
                             const brenvald::engine::Progress& progress) override;

  private:
    PythonHost& host_;
};

extern template class PyGenome<assemble::Reals>;
extern template class PyGenome<assemble::AdaptiveReals>;
extern template class PyGenome<assemble::Integers>;
extern template class PyGenome<assemble::Order>;
extern template class PyGenome<assemble::Bits>;
extern template class PyGenome<assemble::Network>;
extern template class PyGenome<assemble::Tree>;

class PythonHost final : public assemble::Host {
  public:
    // `control`, `on_stage` and `on_stage_finished` empty when absent.
    PythonHost(fitness::Shared& shared, nb::object control, nb::object on_stage,
               nb::object on_stage_finished);

    bool failed() const override { return shared_.has_error(); }
    bool has_control() const override { return control_.is_valid(); }
    void attach_control(std::shared_ptr<brenvald::assemble::control::AnySlot> slot) override;
    bool calls_back() const override;
    bool records_apart() const override;
    void run_engine(brenvald::FnRef<void()> run, bool apart) override;
    brenvald::engine::StepRunner step_runner() override;
    void poll() override;
    void unlocked(brenvald::FnRef<void()> work) override;
    void offload(assemble::Work work) override;
    bool has_on_stage() const override { return on_stage_.is_valid(); }
    brenvald::Status on_stage(std::uint64_t index) override;
    bool has_on_stage_finished() const override { return on_stage_finished_.is_valid(); }
    void on_stage_finished(const brenvald::algorithm::continuation::Stage& stage,
                           const assemble::Reals& point) override;
    void primitives(std::shared_ptr<const brenvald::assemble::trees::Set> set) override;

    // The result dictionary of the run's end, or the exception it raises: a
    // stage callable's exception first, then the run's recorded Python
    // exception, then an engine error (a checkpoint error as an OSError
    // carrying the finished result as `result` when the run had one); an
    // engine error's message comes back for `run` to raise as ValueError.
    std::expected<nb::object, std::string> result(assemble::Ended ended);
    // Raises a stage callable's exception, when one was recorded.
    void raise_stage_error();

    fitness::Shared& shared() { return shared_; }
    PyObject* control() const { return control_.ptr(); }
    // The control is not called after the generation the run stops at (the
    // one-at-a-time ask and tell waits in it for the next call).
    bool control_until_stop = false;
    // `on_generation` of one objective gets the best's violation too (the progress line's).
    bool best_violation = false;
    // The result keeps `_not_finite`, the evaluations whose score or gradient was not finite,
    // and `_method_end`, what ended a gradient method: (criterion, size, tolerance, restarts,
    // surrendered, gradient).
    bool not_finite = false;
    PyObject* running() const { return running_.ptr(); }

  protected:
    assemble::GenomeHost<assemble::Reals>& genome_host(
        std::type_identity<assemble::Reals>) override;
    assemble::GenomeHost<assemble::AdaptiveReals>& genome_host(
        std::type_identity<assemble::AdaptiveReals>) override;
    assemble::GenomeHost<assemble::Integers>& genome_host(
        std::type_identity<assemble::Integers>) override;
    assemble::GenomeHost<assemble::Order>& genome_host(
        std::type_identity<assemble::Order>) override;
    assemble::GenomeHost<assemble::Bits>& genome_host(std::type_identity<assemble::Bits>) override;
    assemble::GenomeHost<assemble::Network>& genome_host(
        std::type_identity<assemble::Network>) override;
    assemble::GenomeHost<assemble::Tree>& genome_host(std::type_identity<assemble::Tree>) override;

  private:
    fitness::Shared& shared_;
    nb::object control_;
    nb::object running_;
    nb::object on_stage_;
    nb::object on_stage_finished_;
    // A stage callable's exception, waiting for the end of the run.
    mutable std::mutex stage_mutex_;
    nb::object stage_error_;
    std::tuple<PyGenome<assemble::Reals>, PyGenome<assemble::AdaptiveReals>,
               PyGenome<assemble::Integers>, PyGenome<assemble::Order>, PyGenome<assemble::Bits>,
               PyGenome<assemble::Network>, PyGenome<assemble::Tree>>
        genomes_;

    bool stage_failed() const;
    void store_stage_error(nb::object e);
};

}  // namespace binding::host
