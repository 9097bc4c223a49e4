// The pole-balancing task constants of the module.
#include "problems/control.hpp"
#include "registry.hpp"

namespace binding {

void register_tasks(Registry& reg) {
    namespace control = brenvald::problems::control;
    reg.constant("SUCCESS_STEPS", control::SUCCESS_STEPS);
    reg.constant("DAMPING_STEPS", control::DAMPING_STEPS);
    reg.constant("GENERALIZATION_THRESHOLD", control::GENERALIZATION_THRESHOLD);
}

}  // namespace binding
