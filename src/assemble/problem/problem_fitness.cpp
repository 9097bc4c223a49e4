/*
 * Adapts the built-in problems to the engine's fitness interface: genomes go in, and the value and
 * violation come back as a ready value. The problems are held by reference, so each must outlive
 * its adapter. Real genomes also have a batch path and a path that takes extra slots.
 */
#include "assemble/problem/problem_fitness.hpp"

#include <type_traits>

#include "error.hpp"

namespace brenvald::assemble::problems {

using brenvald::engine::Value;

template <class G>
Value ProblemFitness<G>::evaluate(const G& genome) const {
    const auto e = problem_.evaluate_genes(genome.genes);
    return Value::ready(e.value, e.violation);
}

template <class G>
Value ProblemFitness<G>::evaluate_with(const G& genome,
                                       const brenvald::engine::extras::Extras& slots) const {
    // Self-adaptive genomes ignore the slots and are evaluated plainly, so no extras are written
    // for them.
    if constexpr (std::is_same_v<G, brenvald::genome::real::Reals>) {
        const auto e = problem_.evaluate_with(genome, slots);
        return Value::ready(e.value, e.violation);
    } else {
        return evaluate(genome);
    }
}

template <class G>
std::vector<Value> ProblemFitness<G>::evaluate_batch(std::span<const G* const> genomes) const {
    const std::size_t genes = problem_.genes();
    std::vector<double> rows;
    rows.reserve(genomes.size() * genes);
    // Genomes are laid end to end: with 3 genes, genome 2 fills rows[6] to rows[8]. The size check
    // keeps one short genome from shifting those after it.
    for (const G* g : genomes) {
        brenvald::expect(g->genes.size() == genes, "a problem's genomes have its gene count");
        rows.insert(rows.end(), g->genes.begin(), g->genes.end());
    }
    std::vector<brenvald::problems::Evaluation> out(genomes.size());
    problem_.evaluate_rows(rows, genes, out);
    std::vector<Value> values;
    values.reserve(out.size());
    for (const auto& e : out) values.push_back(Value::ready(e.value, e.violation));
    return values;
}

Value IntegerProblemFitness::evaluate(const brenvald::genome::integer::Integers& genome) const {
    const auto e = problem_.evaluate(genome);
    return Value::ready(e.value, e.violation);
}

Value BitsProblemFitness::evaluate(const brenvald::genome::binary::Bits& genome) const {
    const auto e = problem_.evaluate(genome);
    return Value::ready(e.value, e.violation);
}

template class ProblemFitness<brenvald::genome::real::Reals>;
template class ProblemFitness<brenvald::genome::adaptive::AdaptiveReals>;

}  // namespace brenvald::assemble::problems
