#pragma once
// The `Running` handle a control receives, and the lending of the run's
// algorithm into its slot for the length of one control call.
#include <nanobind/nanobind.h>

#include <memory>

#include "engine/algorithm.hpp"
#include "assemble/control.hpp"
#include "error.hpp"
#include "registry.hpp"

namespace binding::control {

namespace nb = nanobind;

// Calls the control with the algorithm lent to the run's slot.
template <class G>
class Lender {
  public:
    virtual ~Lender() = default;
    // `control(*args)` while the slot holds `algorithm`; the slot is empty
    // again on return. A new reference, or nullptr with the error pending.
    virtual PyObject* call(brenvald::algorithm::Algorithm<G>& algorithm, PyObject* control,
                           PyObject* args) = 0;
};

template <class A, class S>
class SlotLender final : public Lender<typename A::Genome> {
  public:
    explicit SlotLender(std::shared_ptr<Slot<A, S>> slot) : slot_(std::move(slot)) {}

    PyObject* call(brenvald::algorithm::Algorithm<typename A::Genome>& algorithm, PyObject* control,
                   PyObject* args) override {
        auto* held = dynamic_cast<A*>(&algorithm);
        if (held == nullptr) throw brenvald::Bug("the control runs the algorithm its slot was made for");
        Lend<A, S> lent(*slot_, *held);
        return PyObject_Call(control, args, nullptr);
    }

  private:
    std::shared_ptr<Slot<A, S>> slot_;
};

// A new `Running` over the slot. Needs the thread attached.
nb::object running(std::shared_ptr<AnySlot> slot);

}  // namespace binding::control

namespace binding {
void register_running(Registry& reg);
}  // namespace binding
