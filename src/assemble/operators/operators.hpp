#pragma once
// The run-time choice of operators from settings records: each constructor
// checks the record for one genome kind and returns the operator, or the
// message that the caller raises as ValueError. The operators and their
// rules are the library's (each operator's `make`); this adds the kind of
// genome a record may serve and the names the Python user reads. The
// genetic algorithm, local search, the islands of genetic algorithms and the
// multi-objective methods all build theirs here.
#include <expected>
#include <string>
#include <string_view>

#include "assemble/built.hpp"
#include "config/operators.hpp"
#include "operator/choice.hpp"

namespace brenvald::assemble::operators {

using brenvald::op::AnySelect;
using brenvald::op::InnerSelect;
using brenvald::op::ListCrossover;
using brenvald::op::OrderCrossovers;
using brenvald::op::OrderMutation;
using brenvald::op::RealCrossover;
using brenvald::op::RealMutation;

// The settings records (brenvald::config).
namespace settings = brenvald::config;

// ---- selection ------------------------------------------------------------------------

// Any of the nine selections; the first failing check gives the message.
Built<AnySelect> any_select(settings::Select s);

// ---- crossover --------------------------------------------------------------------------

// Real vectors: uniform, point, none, simulated binary, blend, arithmetic.
Built<RealCrossover> real_crossover(const settings::Crossover& c);

// Bit strings, integer and self-adaptive real vectors; `kind` is "binary",
// "integer" or "adaptive real", for the refusal.
Built<ListCrossover> list_crossover(const settings::Crossover& c, std::string_view kind);

// Permutations: order, partially mapped, cycle, edge recombination, none.
Built<OrderCrossovers> order_crossovers(const settings::Crossover& c);

// ---- mutation ---------------------------------------------------------------------------

// Real vectors: uniform, Gaussian, polynomial.
Built<RealMutation> real_mutation(settings::Mutate m);

// Bit strings: bit_flip.
Built<brenvald::op::mutate::BitFlip> bit_flip(settings::Mutate m);

// Integer vectors: uniform.
Built<brenvald::op::mutate::UniformMutation> integer_mutation(settings::Mutate m);

// Self-adaptive real vectors: self_adaptive (min_step lowered to 10, 1e-12 when absent).
Built<brenvald::op::mutate::SelfAdaptiveMutation> self_adaptive(settings::Mutate m);

// Permutations: swap (count >= 1), inversion, insertion, scramble.
Built<OrderMutation> order_mutation(settings::Mutate m);

// The differential-evolution crossover of MOEA/D ("differential_evolution"
// records) is built next to MOEA/D, whose crossover type it is.

}  // namespace brenvald::assemble::operators
