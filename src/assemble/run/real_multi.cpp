// `run` on real vectors, the multi-objective algorithms.
#include <utility>
#include <variant>

#include "assemble/run/dispatch.hpp"

namespace brenvald::assemble {

namespace {

// MOEA/D's differential-evolution child on real vectors: its F and CR
// messages name the crossover's own settings.
Built<multi::moead::DifferentialEvolutionCrossover> de_crossover(const cfg::Crossover& c) {
    namespace moead = multi::moead;
    // Precondition: the crossover holds DifferentialEvolution, else std::get throws. real_multi
    // tests this before it picks REAL_DE.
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
    // The record type is settled at compile time, the crossover only at run time: Moead with any
    // other crossover falls through to the ordinary real operators below.
    if constexpr (std::is_same_v<T, cfg::algorithm::Moead>) {
        if (std::holds_alternative<cfg::crossover::DifferentialEvolution>(
                record.variation.crossover)) {
            return run_multi(REAL_DE, record, std::move(rep), ctx);
        }
    }
    return run_multi(REAL, record, std::move(rep), ctx);
}

#define BRENVALD_REAL_MULTI_single(Record)
#define BRENVALD_REAL_MULTI_several(Record) \
    template Finished real_multi(cfg::Record&, genome::real::Real, Context&);
// Pastes the table's objectives word onto the macro name: `single` expands to nothing and
// `several` to an explicit instantiation, so a multi-objective record added to the table gets its
// real_multi without an edit here.
#define BRENVALD_REAL_MULTI(Record, Class, name, objectives, ...) \
    BRENVALD_REAL_MULTI_##objectives(Record)
BRENVALD_ALGORITHMS(BRENVALD_REAL_MULTI)

}  // namespace brenvald::assemble
