#pragma once
// The algorithm settings: the "algorithm" value of the settings root, tagged
// by "type", with its twenty variants in their fixed order (the numeric tag
// of a nested algorithm is the index in this order).
//
// PLACEHOLDER RECORDS: each variant below declares its real keys in their
// real order, so unknown keys, duplicates, the array form and nesting are
// already read as they will be; but every value except the nested algorithms
// is kept as raw JSON and every key is optional. The algorithm settings
// readers replace each record with its typed one (required keys, value
// types, nested records), keeping the names and the variant order.
#include <optional>
#include <variant>
#include <vector>

#include "json/read.hpp"

namespace brenvald::config {

struct Algorithm;

// Variants that carry a settings record of their own type.

struct Ga {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> select;
    std::optional<json::Raw> crossover;
    std::optional<json::Raw> mutate;
    std::optional<json::Raw> crossover_rate;
    std::optional<json::Raw> mutation_rate;
    std::optional<json::Raw> scheme;
    std::optional<json::Raw> parallel_breeding;
    std::optional<json::Raw> initial_genomes;
};
constexpr auto describe(json::Tag<Ga>) {
    return json::record(
        "struct Ga", json::field<&Ga::population_size>("population_size"),
        json::field<&Ga::seed>("seed"), json::field<&Ga::select>("select"),
        json::field<&Ga::crossover>("crossover"), json::field<&Ga::mutate>("mutate"),
        json::field<&Ga::crossover_rate>("crossover_rate"),
        json::field<&Ga::mutation_rate>("mutation_rate"), json::field<&Ga::scheme>("scheme"),
        json::field<&Ga::parallel_breeding>("parallel_breeding"),
        json::field<&Ga::initial_genomes>("initial_genomes"));
}

struct Neat {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> compatibility;
    std::optional<json::Raw> weight_mutation;
    std::optional<json::Raw> weight_deviations;
    std::optional<json::Raw> structural_mutation;
    std::optional<json::Raw> reproduction;
    std::optional<json::Raw> selection;
    std::optional<json::Raw> stagnation;
    std::optional<json::Raw> activation;
    std::optional<json::Raw> feed_forward;
    std::optional<json::Raw> initial;
    std::optional<json::Raw> sharing;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<Neat>) {
    return json::record(
        "struct Neat", json::field<&Neat::population_size>("population_size"),
        json::field<&Neat::compatibility>("compatibility"),
        json::field<&Neat::weight_mutation>("weight_mutation"),
        json::field<&Neat::weight_deviations>("weight_deviations"),
        json::field<&Neat::structural_mutation>("structural_mutation"),
        json::field<&Neat::reproduction>("reproduction"),
        json::field<&Neat::selection>("selection"), json::field<&Neat::stagnation>("stagnation"),
        json::field<&Neat::activation>("activation"),
        json::field<&Neat::feed_forward>("feed_forward"), json::field<&Neat::initial>("initial"),
        json::field<&Neat::sharing>("sharing"), json::field<&Neat::seed>("seed"));
}

struct De {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> l_shade;
    std::optional<json::Raw> strategy;
    std::optional<json::Raw> control;
    std::optional<json::Raw> restarts;
    std::optional<json::Raw> parallel_breeding;
};
constexpr auto describe(json::Tag<De>) {
    return json::record("struct De", json::field<&De::population_size>("population_size"),
                        json::field<&De::seed>("seed"), json::field<&De::l_shade>("l_shade"),
                        json::field<&De::strategy>("strategy"),
                        json::field<&De::control>("control"),
                        json::field<&De::restarts>("restarts"),
                        json::field<&De::parallel_breeding>("parallel_breeding"));
}

struct Bo {
    std::optional<json::Raw> initial_points;
    std::optional<json::Raw> initial_genomes;
    std::optional<json::Raw> acquisition;
    std::optional<json::Raw> kernel;
    std::optional<json::Raw> noise;
    std::optional<json::Raw> output;
    std::optional<json::Raw> raw_samples;
    std::optional<json::Raw> acquisition_starts;
    std::optional<json::Raw> hyperparameter_starts;
    std::optional<json::Raw> batch;
    std::optional<json::Raw> fantasy;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<Bo>) {
    return json::record("struct Bo", json::field<&Bo::initial_points>("initial_points"),
                        json::field<&Bo::initial_genomes>("initial_genomes"),
                        json::field<&Bo::acquisition>("acquisition"),
                        json::field<&Bo::kernel>("kernel"), json::field<&Bo::noise>("noise"),
                        json::field<&Bo::output>("output"),
                        json::field<&Bo::raw_samples>("raw_samples"),
                        json::field<&Bo::acquisition_starts>("acquisition_starts"),
                        json::field<&Bo::hyperparameter_starts>("hyperparameter_starts"),
                        json::field<&Bo::batch>("batch"), json::field<&Bo::fantasy>("fantasy"),
                        json::field<&Bo::seed>("seed"));
}

// Variants whose keys are declared on the variant itself.
namespace algorithm {

struct Es {
    std::optional<json::Raw> parents;
    std::optional<json::Raw> offspring;
    std::optional<json::Raw> recombination;
    std::optional<json::Raw> rho;
    std::optional<json::Raw> selection;
    std::optional<json::Raw> step_sizes;
    std::optional<json::Raw> initial_step;
    std::optional<json::Raw> parallel_breeding;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<Es>) {
    return json::record(
        "struct variant Algorithm::Es", json::field<&Es::parents>("parents"),
        json::field<&Es::offspring>("offspring"), json::field<&Es::recombination>("recombination"),
        json::field<&Es::rho>("rho"), json::field<&Es::selection>("selection"),
        json::field<&Es::step_sizes>("step_sizes"), json::field<&Es::initial_step>("initial_step"),
        json::field<&Es::parallel_breeding>("parallel_breeding"), json::field<&Es::seed>("seed"));
}

struct Islands {
    std::vector<Algorithm> islands;
    std::optional<json::Raw> topology;
    std::optional<json::Raw> interval;
    std::optional<json::Raw> migrants;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<Islands>) {
    return json::record(
        "struct variant Algorithm::Islands", json::field<&Islands::islands>("islands"),
        json::field<&Islands::topology>("topology"), json::field<&Islands::interval>("interval"),
        json::field<&Islands::migrants>("migrants"), json::field<&Islands::seed>("seed"));
}

struct Cmaes {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> restarts;
    std::optional<json::Raw> initial_step;
    std::optional<json::Raw> covariance;
    std::optional<json::Raw> min_step;
};
constexpr auto describe(json::Tag<Cmaes>) {
    return json::record(
        "struct variant Algorithm::Cmaes", json::field<&Cmaes::population_size>("population_size"),
        json::field<&Cmaes::seed>("seed"), json::field<&Cmaes::restarts>("restarts"),
        json::field<&Cmaes::initial_step>("initial_step"),
        json::field<&Cmaes::covariance>("covariance"), json::field<&Cmaes::min_step>("min_step"));
}

struct Pso {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> ring;
};
constexpr auto describe(json::Tag<Pso>) {
    return json::record("struct variant Algorithm::Pso",
                        json::field<&Pso::population_size>("population_size"),
                        json::field<&Pso::seed>("seed"), json::field<&Pso::ring>("ring"));
}

struct OpenEs {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> sigma;
    std::optional<json::Raw> optimizer;
    std::optional<json::Raw> weight_decay;
    std::optional<json::Raw> evaluate_mean;
    std::optional<json::Raw> initial_mean;
    std::optional<json::Raw> parallel_breeding;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<OpenEs>) {
    return json::record("struct variant Algorithm::OpenEs",
                        json::field<&OpenEs::population_size>("population_size"),
                        json::field<&OpenEs::sigma>("sigma"),
                        json::field<&OpenEs::optimizer>("optimizer"),
                        json::field<&OpenEs::weight_decay>("weight_decay"),
                        json::field<&OpenEs::evaluate_mean>("evaluate_mean"),
                        json::field<&OpenEs::initial_mean>("initial_mean"),
                        json::field<&OpenEs::parallel_breeding>("parallel_breeding"),
                        json::field<&OpenEs::seed>("seed"));
}

struct LocalSearch {
    std::optional<json::Raw> seed;
    std::optional<json::Raw> neighbor;
    std::optional<json::Raw> neighbors;
    std::optional<json::Raw> acceptance;
    std::optional<json::Raw> restart;
};
constexpr auto describe(json::Tag<LocalSearch>) {
    return json::record("struct variant Algorithm::LocalSearch",
                        json::field<&LocalSearch::seed>("seed"),
                        json::field<&LocalSearch::neighbor>("neighbor"),
                        json::field<&LocalSearch::neighbors>("neighbors"),
                        json::field<&LocalSearch::acceptance>("acceptance"),
                        json::field<&LocalSearch::restart>("restart"));
}

struct FirstOrder {
    std::optional<json::Raw> step;
    std::optional<json::Raw> gradients;
    std::optional<json::Raw> difference_step;
    std::optional<json::Raw> gradient_tolerance;
    std::optional<json::Raw> step_tolerance;
    std::optional<json::Raw> restarts;
    std::optional<json::Raw> initial_genome;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<FirstOrder>) {
    return json::record("struct variant Algorithm::FirstOrder",
                        json::field<&FirstOrder::step>("step"),
                        json::field<&FirstOrder::gradients>("gradients"),
                        json::field<&FirstOrder::difference_step>("difference_step"),
                        json::field<&FirstOrder::gradient_tolerance>("gradient_tolerance"),
                        json::field<&FirstOrder::step_tolerance>("step_tolerance"),
                        json::field<&FirstOrder::restarts>("restarts"),
                        json::field<&FirstOrder::initial_genome>("initial_genome"),
                        json::field<&FirstOrder::seed>("seed"));
}

struct NelderMead {
    std::optional<json::Raw> coefficients;
    std::optional<json::Raw> initial_step;
    std::optional<json::Raw> initial_step_absolute;
    std::optional<json::Raw> tolerance;
    std::optional<json::Raw> restarts;
    std::optional<json::Raw> speculative;
    std::optional<json::Raw> initial_genome;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<NelderMead>) {
    return json::record("struct variant Algorithm::NelderMead",
                        json::field<&NelderMead::coefficients>("coefficients"),
                        json::field<&NelderMead::initial_step>("initial_step"),
                        json::field<&NelderMead::initial_step_absolute>("initial_step_absolute"),
                        json::field<&NelderMead::tolerance>("tolerance"),
                        json::field<&NelderMead::restarts>("restarts"),
                        json::field<&NelderMead::speculative>("speculative"),
                        json::field<&NelderMead::initial_genome>("initial_genome"),
                        json::field<&NelderMead::seed>("seed"));
}

struct Mma {
    std::optional<json::Raw> method;
    std::optional<json::Raw> asymptote_initial;
    std::optional<json::Raw> asymptote_decrease;
    std::optional<json::Raw> asymptote_increase;
    std::optional<json::Raw> move_limit;
    std::optional<json::Raw> constraint_cost;
    std::optional<json::Raw> kkt_tolerance;
    std::optional<json::Raw> step_tolerance;
    std::optional<json::Raw> restoration;
    std::optional<json::Raw> parallel_sums;
    std::optional<json::Raw> initial_genome;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<Mma>) {
    return json::record("struct variant Algorithm::Mma", json::field<&Mma::method>("method"),
                        json::field<&Mma::asymptote_initial>("asymptote_initial"),
                        json::field<&Mma::asymptote_decrease>("asymptote_decrease"),
                        json::field<&Mma::asymptote_increase>("asymptote_increase"),
                        json::field<&Mma::move_limit>("move_limit"),
                        json::field<&Mma::constraint_cost>("constraint_cost"),
                        json::field<&Mma::kkt_tolerance>("kkt_tolerance"),
                        json::field<&Mma::step_tolerance>("step_tolerance"),
                        json::field<&Mma::restoration>("restoration"),
                        json::field<&Mma::parallel_sums>("parallel_sums"),
                        json::field<&Mma::initial_genome>("initial_genome"),
                        json::field<&Mma::seed>("seed"));
}

struct Lbfgsb {
    std::optional<json::Raw> memory;
    std::optional<json::Raw> gradients;
    std::optional<json::Raw> difference_step;
    std::optional<json::Raw> gradient_tolerance;
    std::optional<json::Raw> function_tolerance;
    std::optional<json::Raw> max_line_search;
    std::optional<json::Raw> restarts;
    std::optional<json::Raw> keep_pairs;
    std::optional<json::Raw> initial_genome;
    std::optional<json::Raw> seed;
};
constexpr auto describe(json::Tag<Lbfgsb>) {
    return json::record(
        "struct variant Algorithm::Lbfgsb", json::field<&Lbfgsb::memory>("memory"),
        json::field<&Lbfgsb::gradients>("gradients"),
        json::field<&Lbfgsb::difference_step>("difference_step"),
        json::field<&Lbfgsb::gradient_tolerance>("gradient_tolerance"),
        json::field<&Lbfgsb::function_tolerance>("function_tolerance"),
        json::field<&Lbfgsb::max_line_search>("max_line_search"),
        json::field<&Lbfgsb::restarts>("restarts"), json::field<&Lbfgsb::keep_pairs>("keep_pairs"),
        json::field<&Lbfgsb::initial_genome>("initial_genome"), json::field<&Lbfgsb::seed>("seed"));
}

struct Continuation {
    json::Box<Algorithm> algorithm;
    std::optional<json::Raw> stages;
    std::optional<json::Raw> generations;
    std::optional<json::Raw> keep;
};
constexpr auto describe(json::Tag<Continuation>) {
    return json::record("struct variant Algorithm::Continuation",
                        json::field<&Continuation::algorithm>("algorithm"),
                        json::field<&Continuation::stages>("stages"),
                        json::field<&Continuation::generations>("generations"),
                        json::field<&Continuation::keep>("keep"));
}

struct Nsga2 {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> variation;
    std::optional<json::Raw> initial_genomes;
};
constexpr auto describe(json::Tag<Nsga2>) {
    return json::record(
        "struct variant Algorithm::Nsga2", json::field<&Nsga2::population_size>("population_size"),
        json::field<&Nsga2::seed>("seed"), json::field<&Nsga2::variation>("variation"),
        json::field<&Nsga2::initial_genomes>("initial_genomes"));
}

struct Nsga3 {
    std::optional<json::Raw> reference_directions;
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> variation;
};
constexpr auto describe(json::Tag<Nsga3>) {
    return json::record("struct variant Algorithm::Nsga3",
                        json::field<&Nsga3::reference_directions>("reference_directions"),
                        json::field<&Nsga3::population_size>("population_size"),
                        json::field<&Nsga3::seed>("seed"),
                        json::field<&Nsga3::variation>("variation"));
}

struct Spea2 {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> variation;
};
constexpr auto describe(json::Tag<Spea2>) {
    return json::record(
        "struct variant Algorithm::Spea2", json::field<&Spea2::population_size>("population_size"),
        json::field<&Spea2::seed>("seed"), json::field<&Spea2::variation>("variation"));
}

struct Moead {
    std::optional<json::Raw> weights;
    std::optional<json::Raw> neighbors;
    std::optional<json::Raw> neighbor_mating;
    std::optional<json::Raw> max_replacements;
    std::optional<json::Raw> decomposition;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> variation;
};
constexpr auto describe(json::Tag<Moead>) {
    return json::record("struct variant Algorithm::Moead", json::field<&Moead::weights>("weights"),
                        json::field<&Moead::neighbors>("neighbors"),
                        json::field<&Moead::neighbor_mating>("neighbor_mating"),
                        json::field<&Moead::max_replacements>("max_replacements"),
                        json::field<&Moead::decomposition>("decomposition"),
                        json::field<&Moead::seed>("seed"),
                        json::field<&Moead::variation>("variation"));
}

struct SmsEmoa {
    std::optional<json::Raw> population_size;
    std::optional<json::Raw> offspring;
    std::optional<json::Raw> seed;
    std::optional<json::Raw> variation;
};
constexpr auto describe(json::Tag<SmsEmoa>) {
    return json::record("struct variant Algorithm::SmsEmoa",
                        json::field<&SmsEmoa::population_size>("population_size"),
                        json::field<&SmsEmoa::offspring>("offspring"),
                        json::field<&SmsEmoa::seed>("seed"),
                        json::field<&SmsEmoa::variation>("variation"));
}

}  // namespace algorithm

struct Algorithm
    : std::variant<Ga, Neat, De, algorithm::Es, algorithm::Islands, algorithm::Cmaes,
                   algorithm::Pso, algorithm::OpenEs, algorithm::LocalSearch, algorithm::FirstOrder,
                   Bo, algorithm::NelderMead, algorithm::Mma, algorithm::Lbfgsb,
                   algorithm::Continuation, algorithm::Nsga2, algorithm::Nsga3, algorithm::Spea2,
                   algorithm::Moead, algorithm::SmsEmoa> {
    using variant::variant;
};

constexpr auto describe(json::Tag<Algorithm>) {
    return json::tagged<Algorithm>("Algorithm", "ga", "neat", "de", "es", "islands", "cmaes", "pso",
                                   "open_es", "local_search", "first_order", "bo", "nelder_mead",
                                   "mma", "lbfgsb", "continuation", "nsga2", "nsga3", "spea2",
                                   "moead", "sms_emoa")
        .with_tag_expected("field identifier");
}

json::Status read(const json::Cursor& c, Algorithm& out);

}  // namespace brenvald::config
