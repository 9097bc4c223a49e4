#include "methods/mma/builder.hpp"

#include <cmath>
#include <utility>

#include "assemble/continuous_builders.hpp"

namespace brenvald::assemble::builders {

namespace cfg = brenvald::config;

Built<brenvald::algorithm::mma::Mma> build_mma(brenvald::genome::real::Real real,
                                               const cfg::algorithm::Mma& s, std::size_t objectives,
                                               brenvald::fitness::Objective direction) {
    namespace mma = brenvald::algorithm::mma;
    if (auto m = one_objective(objectives)) return std::unexpected(std::move(*m));
    constexpr mma::Settings d{};
    mma::MmaBuilder b(std::move(real), direction);
    std::move(b)
        .method(s.method == cfg::MmaMethod::gcmma ? mma::Method::Gcmma : mma::Method::Mma)
        .asymptote_initial(s.asymptote_initial.value_or(d.asymptote_initial))
        .asymptote_decrease(s.asymptote_decrease.value_or(d.asymptote_decrease))
        .asymptote_increase(s.asymptote_increase.value_or(d.asymptote_increase))
        .move_limit(s.move_limit.value_or(d.move_limit))
        .constraint_cost(s.constraint_cost.value_or(d.constraint_cost))
        .kkt_tolerance(s.kkt_tolerance.value_or(d.kkt_tolerance))
        .step_tolerance(s.step_tolerance.value_or(d.step_tolerance))
        .restoration(s.restoration.value_or(d.restoration))
        .parallel_sums(s.parallel_sums.value_or(d.parallel_sums));
    // The seed and the relaxed constraints pass unchanged there.
    return finished<brenvald::algorithm::mma::Mma>(s, b);
}

}  // namespace brenvald::assemble::builders

namespace brenvald::assemble::control {

std::expected<Value, std::string> MmaSettings::get(const brenvald::algorithm::mma::Mma& a,
                                                   std::string_view name) const {
    if (name == "converged") {
        if (!a.converged()) return Value{nullptr};
        return Value{std::string(brenvald::algorithm::mma::convergence_name(*a.converged()))};
    }
    if (name == "iterations") return Value{std::uint64_t{a.iterations()}};
    if (name == "inner_iterations") return Value{std::uint64_t{a.inner_iterations()}};
    if (name == "kkt_residual") {
        if (!std::isfinite(a.kkt_residual())) return Value{nullptr};
        return Value{a.kkt_residual()};
    }
    if (name == "multipliers") {
        Value::Array out;
        out.reserve(a.multipliers().size());
        for (double m : a.multipliers()) out.push_back(Value{m});
        return Value{std::move(out)};
    }
    return std::unexpected(no_setting(name));
}

std::expected<void, std::string> MmaSettings::set(brenvald::algorithm::mma::Mma&,
                                                  std::string_view name, std::string_view) const {
    return std::unexpected(no_setting(name));
}

}  // namespace brenvald::assemble::control
