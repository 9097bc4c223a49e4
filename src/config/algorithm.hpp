#pragma once
// The algorithm settings: the "algorithm" value of the settings root, tagged
// by "type", with its twenty variants in their fixed order (the numeric tag
// of a nested algorithm is the index in this order). Each variant's record
// lives in the header named after its algorithm
// (config/multi_objective.hpp for the five multi-objective ones).
#include <variant>

#include "config/bo.hpp"
#include "config/cmaes.hpp"
#include "config/continuation.hpp"
#include "config/de.hpp"
#include "config/es.hpp"
#include "config/first_order.hpp"
#include "config/ga.hpp"
#include "config/io.hpp"
#include "config/islands.hpp"
#include "config/lbfgsb.hpp"
#include "config/local_search.hpp"
#include "config/mma.hpp"
#include "config/multi_objective.hpp"
#include "config/neat.hpp"
#include "config/nelder_mead.hpp"
#include "config/open_es.hpp"
#include "config/pso.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// Ga, Neat, De and Bo carry a record of their own type; the others declare
// their keys on the variant itself (namespace algorithm). In both forms the
// keys stand beside "type".
struct Algorithm
    : std::variant<Ga, Neat, De, algorithm::Es, algorithm::Islands, algorithm::Cmaes,
                   algorithm::Pso, algorithm::OpenEs, algorithm::LocalSearch, algorithm::FirstOrder,
                   Bo, algorithm::NelderMead, algorithm::Mma, algorithm::Lbfgsb,
                   algorithm::Continuation, algorithm::Nsga2, algorithm::Nsga3, algorithm::Spea2,
                   algorithm::Moead, algorithm::SmsEmoa> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Algorithm);

}  // namespace brenvald::config
