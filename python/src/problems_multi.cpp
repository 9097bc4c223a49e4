#include "problems_multi.hpp"

#include "error.hpp"

namespace binding {

namespace {
[[noreturn]] void unreachable() {
    throw brenvald::Bug("multi-objective settings are read before they are built");
}
}  // namespace

nb::object multi_evaluate(const problems::MultiConfig&, const ArrayData&) { unreachable(); }
nb::object multi_constraints(const problems::MultiConfig&, std::span<const double>) {
    unreachable();
}
void multi_info(const problems::MultiConfig&, nb::dict&) { unreachable(); }
nb::object multi_front(const problems::MultiConfig&, std::uint64_t) { unreachable(); }

}  // namespace binding
