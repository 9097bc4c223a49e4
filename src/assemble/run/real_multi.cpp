// `run` on real vectors, the multi-objective algorithms.
#include <utility>
#include <variant>

#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

namespace {

// MOEA/D's differential-evolution child on real vectors: its F and CR
// messages name the crossover's own settings.
Made<multi::moead::DifferentialEvolutionCrossover> de_crossover(const cfg::Crossover& c) {
    namespace moead = multi::moead;
    const auto& v = std::get<cfg::crossover::DifferentialEvolution>(c);
    auto x = moead::DifferentialEvolutionCrossover::make(v.f, v.cr);
    if (!x) return refuse(errors::DE_CROSSOVER(std::move(x.error())));
    if (v.repair == cfg::DeRepair::random) return x->with_repair(moead::Repair::random);
    return std::move(*x);
}
using RealDeKind = Kind<genome::real::Real, multi::moead::DifferentialEvolutionCrossover,
                        op::RealMutation>;
constexpr RealDeKind REAL_DE{de_crossover, operators::real_mutation};

}  // namespace

template <MultiRecord T>
Finished real_multi(T& record, genome::real::Real rep, Context& ctx) {
    if constexpr (std::is_same_v<T, cfg::algorithm::Moead>) {
        if (std::holds_alternative<cfg::crossover::DifferentialEvolution>(
                record.variation.crossover)) {
            return run_multi(REAL_DE, record, std::move(rep), ctx);
        }
    }
    return run_multi(REAL, record, std::move(rep), ctx);
}

template Finished real_multi(cfg::algorithm::Nsga2&, genome::real::Real, Context&);
template Finished real_multi(cfg::algorithm::Nsga3&, genome::real::Real, Context&);
template Finished real_multi(cfg::algorithm::Spea2&, genome::real::Real, Context&);
template Finished real_multi(cfg::algorithm::Moead&, genome::real::Real, Context&);
template Finished real_multi(cfg::algorithm::SmsEmoa&, genome::real::Real, Context&);

}  // namespace brenvald::assemble
