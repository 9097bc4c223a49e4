/*
 * Turns a Nelder-Mead settings record into a built algorithm and answers queries by name on an
 * existing one. build_nelder_mead checks the objective count, feeds the optional settings into a
 * builder, with defaults for those left out, and hands the builder to finished. The control
 * adapter reads its values straight from the algorithm and refuses every write.
 */
#include "methods/nelder_mead/builder.hpp"

#include <utility>
#include <variant>

#include "assemble/continuous_builders.hpp"
#include "overloaded.hpp"

namespace brenvald::assemble::builders {

namespace cfg = brenvald::config;
namespace nm = brenvald::algorithm::nelder_mead;

Built<nm::NelderMead> build_nelder_mead(brenvald::genome::real::Real real,
                                       const cfg::algorithm::NelderMead& s, std::size_t objectives,
                                       brenvald::fitness::Objective direction) {
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    nm::NelderMeadBuilder b(std::move(real), direction);
    // An absolute step wins when both are given: initial_step 0.2 with initial_step_absolute 3
    // yields Absolute{3}, while neither yields Fraction{0.1}. std::move(b) is only a cast for the
    // rvalue-qualified setters, so b stays in use below.
    if (s.initial_step_absolute) {
        std::move(b).initial_step(nm::initial_step::Absolute{*s.initial_step_absolute});
    } else {
        std::move(b).initial_step(
            nm::initial_step::Fraction{s.initial_step.value_or(nm::INITIAL_STEP)});
    }
    if (s.coefficients) {
        // The cast hands std::visit the variant base itself, and both lambdas return
        // nm::Coefficients because std::visit needs one result type.
        std::move(b).coefficients(std::visit(
            brenvald::overloaded{[](cfg::NelderMeadCoefficientsName n) {
                                     return n == cfg::NelderMeadCoefficientsName::standard
                                                ? nm::Coefficients(nm::coefficients::Standard{})
                                                : nm::Coefficients(nm::coefficients::Adaptive{});
                                 },
                                 [](const cfg::CustomCoefficients& c) {
                                     // Filled by position: the order must match the members of
                                     // Custom, or doubles swap with no compile error.
                                     return nm::Coefficients(nm::coefficients::Custom{
                                         c.reflection, c.expansion, c.contraction, c.shrink});
                                 }},
            static_cast<const cfg::NelderMeadCoefficients::variant&>(*s.coefficients)));
    }
    std::move(b)
        .tolerance(s.tolerance.value_or(nm::TOLERANCE))
        .restarts(brenvald::algorithm::local::restarts_of(s.restarts))
        .speculative(s.speculative.value_or(false));
    return finished<nm::NelderMead>(s, b);
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

std::expected<Value, std::string> NelderMeadSettings::get(
    const brenvald::algorithm::nelder_mead::NelderMead& a, std::string_view name) const {
    if (name == "size") return Value{a.size()};
    if (name == "converged") return Value{a.converged()};
    if (name == "iterations") return Value{std::uint64_t{a.iterations()}};
    if (name == "restart_count") return Value{std::uint64_t{a.restart_count()}};
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> NelderMeadSettings::set(
    brenvald::algorithm::nelder_mead::NelderMead&, std::string_view name, std::string_view) const {
    // Even the names that get knows are refused, with the same error as an unknown one.
    return std::unexpected(no_setting(name));
}

}  // namespace brenvald::assemble::control
