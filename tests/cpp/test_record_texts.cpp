// Every method's record, at its defaults and with every field set, reads and
// writes the texts its hand-written field table did: the texts below were
// written by those tables. Reading a written text back writes it again.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/algorithm.hpp"
#include "config_support.hpp"

namespace test_record_texts {

using namespace brenvald;

// A macro rather than a constant, because the nsga2, nsga3, spea2, moead and sms_emoa cases splice
// it between raw literals and only adjacent string literals are joined by the language. It sets
// just the crossover and the mutation, so their written texts must show crossover_rate,
// mutation_rate and eliminate_duplicates as null, and the integers 15 and 20 as 15.0 and 20.0.
#define VARIATION \
    R"({"crossover": {"type": "simulated_binary", "eta": 15}, "mutate": {"type": "polynomial", "eta": 20}})"

// One method's expectations. The record is compared with at_defaults alone; text and written form
// a separate chain that starts from parsing, so the record plays no part in them. text is
// deliberately looser than written: it has spaces, whole numbers where the field is a double, and
// may leave out nested fields, all of which the writer settles into one compact form.
struct Case {
    // A view, not a copy: it stays valid because the names passed in are string literals, which
    // live for the whole program.
    std::string_view name;
    config::Algorithm record;  // at its defaults
    std::string at_defaults;   // what it writes
    std::string text;          // every field set
    std::string written;       // what that reads as, written
};

// Taking config::Algorithm by value lets each call pass the method's own struct, such as Ga{}, and
// have it converted on the way in. The return is positional, and three neighbouring members are
// strings, so swapping two of them here or at a call would still compile and show up only as
// failing comparisons.
Case case_of(std::string_view name, config::Algorithm record, std::string at_defaults,
             std::string text, std::string written) {
    return {name, std::move(record), std::move(at_defaults), std::move(text), std::move(written)};
}

// Builds the whole table afresh on each call and hands it over by value. The four using
// declarations sit at block scope, so they win over same-named types that the using directives
// make visible, and Bo, De, Ga and Neat here mean the ones in config. A new method needs its own
// entry here, as the test sees only what this list holds.
std::vector<Case> cases() {
    using namespace config::algorithm;
    using config::Bo;
    using config::De;
    using config::Ga;
    using config::Neat;
    std::vector<Case> all;
    // Two kinds of unset field meet here. Most are written as null, but eliminate_duplicates and
    // shuffled_tournaments are missing from the default text and appear, last, once they are set.
    // population_size and the tournament size are plain numbers, so their defaults are 0 and not
    // null. The gaussian mutation is given without a count, which comes back as null between rate
    // and sigma.
    all.push_back(case_of(
        "ga", Ga{},
        R"({"type":"ga","population_size":0,"seed":null,"select":{"type":"tournament","size":0},"crossover":{"type":"uniform"},"mutate":{"type":"bit_flip","rate":null,"count":null},"crossover_rate":null,"mutation_rate":null,"scheme":null,"parallel_breeding":null,"initial_genomes":null})",
        R"({"type": "ga", "population_size": 12, "seed": 3, "select": {"type": "tournament", "size": 3}, "crossover": {"type": "uniform"}, "mutate": {"type": "gaussian", "rate": 0.1, "sigma": 0.2}, "crossover_rate": 0.8, "mutation_rate": 0.3, "scheme": {"type": "steady_state", "replacements": 3}, "parallel_breeding": true, "initial_genomes": [[0.5, -1]], "eliminate_duplicates": true, "shuffled_tournaments": false})",
        R"({"type":"ga","population_size":12,"seed":3,"select":{"type":"tournament","size":3},"crossover":{"type":"uniform"},"mutate":{"type":"gaussian","rate":0.1,"count":null,"sigma":0.2},"crossover_rate":0.8,"mutation_rate":0.3,"scheme":{"type":"steady_state","replacements":3},"parallel_breeding":true,"initial_genomes":[[0.5,-1.0]],"eliminate_duplicates":true,"shuffled_tournaments":false})"));
    // Grouped settings are arrays whose elements keep their own types: compatibility [1, 1, 0.4,
    // 3] comes back as [1.0,1.0,0.4,3.0], while selection [5, 0.2] keeps its 5 whole. The initial
    // genomes are network objects here, not rows of numbers, and are left out of the default text
    // when unset.
    all.push_back(case_of(
        "neat", Neat{},
        R"({"type":"neat","population_size":null,"compatibility":null,"weight_mutation":null,"weight_deviations":null,"structural_mutation":null,"reproduction":null,"selection":null,"stagnation":null,"activation":null,"feed_forward":null,"initial":null,"sharing":null,"seed":null})", R"({"type": "neat", "population_size": 12, "compatibility": [1, 1, 0.4, 3], "weight_mutation": [0.8, 0.1], "weight_deviations": [0.5, 1], "structural_mutation": [0.03, 0.05], "reproduction": [0.25, 0.001, 0.75], "selection": [5, 0.2], "stagnation": 15, "activation": "tanh", "feed_forward": true, "initial": "unconnected", "sharing": "raw", "seed": 3, "initial_genomes": [{"inputs":1,"outputs":1,"nodes":[{"id":0,"kind":"Input","activation":"Identity"},{"id":1,"kind":"Bias","activation":"Identity"},{"id":2,"kind":"Output","activation":"SteepSigmoid"}],"connections":[{"innovation":0,"from":0,"to":2,"weight":0.5,"enabled":true}]}]})", R"({"type":"neat","population_size":12,"compatibility":[1.0,1.0,0.4,3.0],"weight_mutation":[0.8,0.1],"weight_deviations":[0.5,1.0],"structural_mutation":[0.03,0.05],"reproduction":[0.25,0.001,0.75],"selection":[5,0.2],"stagnation":15,"activation":"tanh","feed_forward":true,"initial":"unconnected","sharing":"raw","seed":3,"initial_genomes":[{"inputs":1,"outputs":1,"nodes":[{"id":0,"kind":"Input","activation":"Identity"},{"id":1,"kind":"Bias","activation":"Identity"},{"id":2,"kind":"Output","activation":"SteepSigmoid"}],"connections":[{"innovation":0,"from":0,"to":2,"weight":0.5,"enabled":true}]}]})"));
    // A set false differs from an unset field: asynchronous is written as false here, yet is
    // absent from the default text together with initial_genomes, evaluation_budget and
    // collapse_restart. Small numbers keep their exponent, so 1e-9 must not turn into a decimal
    // fraction.
    all.push_back(case_of(
        "de", De{},
        R"({"type":"de","population_size":null,"seed":null,"l_shade":null,"strategy":null,"control":null,"restarts":null,"parallel_breeding":null})",
        R"({"type": "de", "population_size": 12, "seed": 3, "l_shade": 40, "strategy": {"p": 0.1, "archive": 1.5}, "control": {"min_f": 0.4, "max_f": 0.9, "cr": 0.7}, "restarts": {"tolerance": 1e-9, "patience": 7}, "parallel_breeding": true, "initial_genomes": [[0.5, -1]], "evaluation_budget": 900, "asynchronous": false, "collapse_restart": 0.25})",
        R"({"type":"de","population_size":12,"seed":3,"l_shade":40,"strategy":{"p":0.1,"archive":1.5},"control":{"min_f":0.4,"max_f":0.9,"cr":0.7},"restarts":{"tolerance":1e-9,"patience":7},"parallel_breeding":true,"initial_genomes":[[0.5,-1.0]],"evaluation_budget":900,"asynchronous":false,"collapse_restart":0.25})"));
    // parents and offspring default to 0 while the other settings default to null. The choices
    // given by name, such as "dominant" and "plus", must be read and written with the same
    // spelling.
    all.push_back(case_of(
        "es", Es{},
        R"({"type":"es","parents":0,"offspring":0,"recombination":null,"rho":null,"selection":null,"step_sizes":null,"initial_step":null,"parallel_breeding":null,"seed":null})",
        R"({"type": "es", "parents": 3, "offspring": 9, "recombination": "dominant", "rho": 2, "selection": "plus", "step_sizes": "one", "initial_step": 0.4, "parallel_breeding": true, "seed": 3, "initial_genomes": [[0.5, -1]]})",
        R"({"type":"es","parents":3,"offspring":9,"recombination":"dominant","rho":2,"selection":"plus","step_sizes":"one","initial_step":0.4,"parallel_breeding":true,"seed":3,"initial_genomes":[[0.5,-1.0]]})"));
    // The nested methods are given in short form and written in full: {"type": "pso", "seed": 3}
    // gains null for population_size and ring, and the bare cmaes gains all six of its nulls.
    // Their order in the list is kept, and fields that a method omits when unset, such as
    // initial_genomes of pso, stay omitted inside the list too.
    all.push_back(case_of(
        "islands", Islands{},
        R"({"type":"islands","islands":[],"topology":null,"interval":null,"migrants":null,"seed":null})",
        R"({"type": "islands", "islands": [{"type": "pso", "seed": 3}, {"type": "cmaes"}], "topology": "random", "interval": 5, "migrants": 1, "seed": 3})",
        R"({"type":"islands","islands":[{"type":"pso","population_size":null,"seed":3,"ring":null},{"type":"cmaes","population_size":null,"seed":null,"restarts":null,"initial_step":null,"covariance":null,"min_step":null}],"topology":"random","interval":5,"migrants":1,"seed":3})"));
    // initial_mean and score_initial_mean are omitted when unset, unlike the initial_mean of
    // open_es, which is written as null. Whether an unset field shows is thus settled per method
    // and field, not by the field's name.
    all.push_back(case_of(
        "cmaes", Cmaes{},
        R"({"type":"cmaes","population_size":null,"seed":null,"restarts":null,"initial_step":null,"covariance":null,"min_step":null})",
        R"({"type": "cmaes", "population_size": 12, "seed": 3, "restarts": "bipop", "initial_step": 0.4, "covariance": "diagonal", "min_step": 1e-9, "initial_mean": [0.5, -1], "score_initial_mean": true})",
        R"({"type":"cmaes","population_size":12,"seed":3,"restarts":"bipop","initial_step":0.4,"covariance":"diagonal","min_step":1e-9,"initial_mean":[0.5,-1.0],"score_initial_mean":true})"));
    // The shortest record: three nullable fields, plus initial_genomes, which appears only when
    // set. The islands and continuation cases embed this same text, so a change to how pso is
    // written breaks those cases as well.
    all.push_back(case_of(
        "pso", Pso{}, R"({"type":"pso","population_size":null,"seed":null,"ring":null})",
        R"({"type": "pso", "population_size": 12, "seed": 3, "ring": 2, "initial_genomes": [[0.5, -1]]})",
        R"({"type":"pso","population_size":12,"seed":3,"ring":2,"initial_genomes":[[0.5,-1.0]]})"));
    // Every field shows in the default text, with initial_mean as null. The optimizer object is
    // given complete, so nothing is filled in and only the spacing changes in it.
    all.push_back(case_of(
        "open_es", OpenEs{},
        R"({"type":"open_es","population_size":0,"sigma":null,"optimizer":null,"weight_decay":null,"evaluate_mean":null,"initial_mean":null,"parallel_breeding":null,"seed":null})",
        R"({"type": "open_es", "population_size": 12, "sigma": 0.2, "optimizer": {"type": "adam", "learning_rate": 0.01, "beta1": 0.9, "beta2": 0.999}, "weight_decay": 0.01, "evaluate_mean": true, "initial_mean": [0.5, -1], "parallel_breeding": true, "seed": 3})",
        R"({"type":"open_es","population_size":12,"sigma":0.2,"optimizer":{"type":"adam","learning_rate":0.01,"beta1":0.9,"beta2":0.999},"weight_decay":0.01,"evaluate_mean":true,"initial_mean":[0.5,-1.0],"parallel_breeding":true,"seed":3})"));
    // The neighbor operator takes the same form as the mutation of ga, including the null count
    // added to a gaussian one. The restart pair [20, 3] stays whole, but initial_temperature is a
    // double, so 2 is written as 2.0. initial_genome, a single row, is omitted when unset.
    all.push_back(case_of(
        "local_search", LocalSearch{},
        R"({"type":"local_search","seed":null,"neighbor":{"type":"bit_flip","rate":null,"count":null},"neighbors":null,"acceptance":null,"restart":null})",
        R"({"type": "local_search", "seed": 3, "neighbor": {"type": "gaussian", "rate": 0.1, "sigma": 0.2}, "neighbors": 6, "acceptance": {"type": "annealing", "initial_temperature": 2, "cooling": 0.9}, "restart": [20, 3], "initial_genome": [0.5, -1]})",
        R"({"type":"local_search","seed":3,"neighbor":{"type":"gaussian","rate":0.1,"count":null,"sigma":0.2},"neighbors":6,"acceptance":{"type":"annealing","initial_temperature":2.0,"cooling":0.9},"restart":[20,3],"initial_genome":[0.5,-1.0]})"));
    // The default step is a real value, not null: a gradient step whose learning rate is written
    // as 0.0, which marks it as a double. The full text switches to adamw, so the step's own
    // fields change with its type. Here an unset initial_genome is written as null, where
    // local_search leaves it out.
    all.push_back(case_of(
        "first_order", FirstOrder{},
        R"({"type":"first_order","step":{"type":"gradient","learning_rate":0.0},"gradients":null,"difference_step":null,"gradient_tolerance":null,"step_tolerance":null,"restarts":null,"initial_genome":null,"seed":null})",
        R"({"type": "first_order", "step": {"type": "adamw", "learning_rate": 0.01, "beta1": 0.8, "beta2": 0.99, "epsilon": 1e-7, "weight_decay": 0.1}, "gradients": "central", "difference_step": 1e-5, "gradient_tolerance": 1e-8, "step_tolerance": 1e-10, "restarts": 2, "initial_genome": [0.5, -1], "seed": 3})",
        R"({"type":"first_order","step":{"type":"adamw","learning_rate":0.01,"beta1":0.8,"beta2":0.99,"epsilon":1e-7,"weight_decay":0.1},"gradients":"central","difference_step":1e-5,"gradient_tolerance":1e-8,"step_tolerance":1e-10,"restarts":2,"initial_genome":[0.5,-1.0],"seed":3})"));
    // initial_genomes comes third and is null when unset, whereas evaluation_budget comes last and
    // is omitted. The order of fields is part of the expectation, since whole strings are
    // compared. "liar-mean" is spelt with a hyphen, unlike "squared_exponential" and
    // "upper_confidence_bound".
    all.push_back(case_of(
        "bo", Bo{},
        R"({"type":"bo","initial_points":null,"initial_genomes":null,"acquisition":null,"kernel":null,"noise":null,"output":null,"raw_samples":null,"acquisition_starts":null,"hyperparameter_starts":null,"batch":null,"fantasy":null,"seed":null})",
        R"({"type": "bo", "initial_points": 5, "initial_genomes": [[0.5, -1]], "acquisition": {"type": "upper_confidence_bound", "beta": 2.5}, "kernel": "squared_exponential", "noise": {"type": "learned", "min": 1e-6}, "output": "log", "raw_samples": 100, "acquisition_starts": 4, "hyperparameter_starts": 3, "batch": 2, "fantasy": "liar-mean", "seed": 3, "evaluation_budget": 40})",
        R"({"type":"bo","initial_points":5,"initial_genomes":[[0.5,-1.0]],"acquisition":{"type":"upper_confidence_bound","beta":2.5},"kernel":"squared_exponential","noise":{"type":"learned","min":1e-6},"output":"log","raw_samples":100,"acquisition_starts":4,"hyperparameter_starts":3,"batch":2,"fantasy":"liar-mean","seed":3,"evaluation_budget":40})"));
    // The coefficients are doubles, so the whole numbers 1 and 2 come back as 1.0 and 2.0.
    // initial_step and initial_step_absolute are separate fields, and the record holds both at
    // once without either clearing the other.
    all.push_back(case_of(
        "nelder_mead", NelderMead{},
        R"({"type":"nelder_mead","coefficients":null,"initial_step":null,"initial_step_absolute":null,"tolerance":null,"restarts":null,"speculative":null,"initial_genome":null,"seed":null})",
        R"({"type": "nelder_mead", "coefficients": {"reflection": 1, "expansion": 2, "contraction": 0.5, "shrink": 0.5}, "initial_step": 0.1, "initial_step_absolute": 0.2, "tolerance": 1e-9, "restarts": 2, "speculative": true, "initial_genome": [0.5, -1], "seed": 3})",
        R"({"type":"nelder_mead","coefficients":{"reflection":1.0,"expansion":2.0,"contraction":0.5,"shrink":0.5},"initial_step":0.1,"initial_step_absolute":0.2,"tolerance":1e-9,"restarts":2,"speculative":true,"initial_genome":[0.5,-1.0],"seed":3})"));
    // constraint_cost is a double, so 500 becomes 500.0, but relaxed_constraints holds whole
    // numbers and [0, 2] stays as it is. That list is the one field left out when unset;
    // parallel_sums set to false is still written.
    all.push_back(case_of(
        "mma", Mma{},
        R"({"type":"mma","method":null,"asymptote_initial":null,"asymptote_decrease":null,"asymptote_increase":null,"move_limit":null,"constraint_cost":null,"kkt_tolerance":null,"step_tolerance":null,"restoration":null,"parallel_sums":null,"initial_genome":null,"seed":null})",
        R"({"type": "mma", "method": "gcmma", "asymptote_initial": 0.4, "asymptote_decrease": 0.6, "asymptote_increase": 1.3, "move_limit": 0.2, "constraint_cost": 500, "kkt_tolerance": 1e-7, "step_tolerance": 1e-9, "restoration": true, "parallel_sums": false, "initial_genome": [0.5, -1], "seed": 3, "relaxed_constraints": [0, 2]})",
        R"({"type":"mma","method":"gcmma","asymptote_initial":0.4,"asymptote_decrease":0.6,"asymptote_increase":1.3,"move_limit":0.2,"constraint_cost":500.0,"kkt_tolerance":1e-7,"step_tolerance":1e-9,"restoration":true,"parallel_sums":false,"initial_genome":[0.5,-1.0],"seed":3,"relaxed_constraints":[0,2]})"));
    // No field is hidden at its default here. The counts memory, max_line_search and restarts stay
    // whole, while the tolerances keep their exponent form, down to 1e-12.
    all.push_back(case_of(
        "lbfgsb", Lbfgsb{},
        R"({"type":"lbfgsb","memory":null,"gradients":null,"difference_step":null,"gradient_tolerance":null,"function_tolerance":null,"max_line_search":null,"restarts":null,"keep_pairs":null,"initial_genome":null,"seed":null})",
        R"({"type": "lbfgsb", "memory": 7, "gradients": "forward", "difference_step": 1e-5, "gradient_tolerance": 1e-8, "function_tolerance": 1e-12, "max_line_search": 30, "restarts": 2, "keep_pairs": true, "initial_genome": [0.5, -1], "seed": 3})",
        R"({"type":"lbfgsb","memory":7,"gradients":"forward","difference_step":1e-5,"gradient_tolerance":1e-8,"function_tolerance":1e-12,"max_line_search":30,"restarts":2,"keep_pairs":true,"initial_genome":[0.5,-1.0],"seed":3})"));
    // The wrapped method is given explicitly, so that the default text has a definite algorithm to
    // show, and the other three members are written as stages 0 and null for generations and keep.
    // In the full text the inner pso sets only its seed and is still written with its nulls.
    all.push_back(case_of(
        "continuation", Continuation{config::Algorithm{Pso{}}, 0, {}, {}},
        R"({"type":"continuation","algorithm":{"type":"pso","population_size":null,"seed":null,"ring":null},"stages":0,"generations":null,"keep":null})",
        R"({"type": "continuation", "algorithm": {"type": "pso", "seed": 3}, "stages": 4, "generations": 9, "keep": "point"})",
        R"({"type":"continuation","algorithm":{"type":"pso","population_size":null,"seed":3,"ring":null},"stages":4,"generations":9,"keep":"point"})"));
    // The first of the five cases that splice in VARIATION; the raw literal ends just before it
    // and a new one begins with the comma after it. An unset variation is written out as uniform
    // crossover and bit_flip mutation, not as null. initial_genomes is null when unset here, but
    // omitted by the four cases that follow.
    all.push_back(case_of(
        "nsga2", Nsga2{},
        R"({"type":"nsga2","population_size":0,"seed":null,"variation":{"crossover":{"type":"uniform"},"mutate":{"type":"bit_flip","rate":null,"count":null},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null},"initial_genomes":null})",
        R"({"type": "nsga2", "population_size": 12, "seed": 3, "variation": )" VARIATION
        R"(, "initial_genomes": [[0.5, -1]]})",
        R"({"type":"nsga2","population_size":12,"seed":3,"variation":{"crossover":{"type":"simulated_binary","eta":15.0},"mutate":{"type":"polynomial","rate":null,"count":null,"eta":20.0},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null},"initial_genomes":[[0.5,-1.0]]})"));
    // An unset list of reference directions is an empty array, not null, and population_size is
    // null where nsga2 and spea2 write 0. The directions are rows of doubles, so [1, 0] becomes
    // [1.0,0.0].
    all.push_back(case_of(
        "nsga3", Nsga3{},
        R"({"type":"nsga3","reference_directions":[],"population_size":null,"seed":null,"variation":{"crossover":{"type":"uniform"},"mutate":{"type":"bit_flip","rate":null,"count":null},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null}})",
        R"({"type": "nsga3", "reference_directions": [[1, 0], [0, 1]], "population_size": 12, "seed": 3, "variation": )" VARIATION
        R"(, "initial_genomes": [[0.5, -1]]})",
        R"({"type":"nsga3","reference_directions":[[1.0,0.0],[0.0,1.0]],"population_size":12,"seed":3,"variation":{"crossover":{"type":"simulated_binary","eta":15.0},"mutate":{"type":"polynomial","rate":null,"count":null,"eta":20.0},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null},"initial_genomes":[[0.5,-1.0]]})"));
    // The same fields as nsga2, but an unset initial_genomes is left out of the default text, so
    // the two expected texts cannot be swapped with just the name changed.
    all.push_back(case_of(
        "spea2", Spea2{},
        R"({"type":"spea2","population_size":0,"seed":null,"variation":{"crossover":{"type":"uniform"},"mutate":{"type":"bit_flip","rate":null,"count":null},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null}})",
        R"({"type": "spea2", "population_size": 12, "seed": 3, "variation": )" VARIATION
        R"(, "initial_genomes": [[0.5, -1]]})",
        R"({"type":"spea2","population_size":12,"seed":3,"variation":{"crossover":{"type":"simulated_binary","eta":15.0},"mutate":{"type":"polynomial","rate":null,"count":null,"eta":20.0},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null},"initial_genomes":[[0.5,-1.0]]})"));
    // weights behaves like the reference directions of nsga3: empty when unset, doubles when
    // written. There is no population_size field in these texts. normalize and nadir follow
    // initial_genomes and, like it, are omitted when unset; theta is a double, so 5 becomes 5.0.
    all.push_back(case_of(
        "moead", Moead{},
        R"({"type":"moead","weights":[],"neighbors":null,"neighbor_mating":null,"max_replacements":null,"decomposition":null,"seed":null,"variation":{"crossover":{"type":"uniform"},"mutate":{"type":"bit_flip","rate":null,"count":null},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null}})",
        R"({"type": "moead", "weights": [[1, 0], [0, 1]], "neighbors": 2, "neighbor_mating": 0.8, "max_replacements": 1, "decomposition": {"type": "pbi", "theta": 5}, "seed": 3, "variation": )" VARIATION
        R"(, "initial_genomes": [[0.5, -1]], "normalize": true, "nadir": "extremes"})",
        R"({"type":"moead","weights":[[1.0,0.0],[0.0,1.0]],"neighbors":2,"neighbor_mating":0.8,"max_replacements":1,"decomposition":{"type":"pbi","theta":5.0},"seed":3,"variation":{"crossover":{"type":"simulated_binary","eta":15.0},"mutate":{"type":"polynomial","rate":null,"count":null,"eta":20.0},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null},"initial_genomes":[[0.5,-1.0]],"normalize":true,"nadir":"extremes"})"));
    // offspring is null by default here, where es writes 0 for its field of the same name, so the
    // shared name does not mean a shared default.
    all.push_back(case_of(
        "sms_emoa", SmsEmoa{},
        R"({"type":"sms_emoa","population_size":0,"offspring":null,"seed":null,"variation":{"crossover":{"type":"uniform"},"mutate":{"type":"bit_flip","rate":null,"count":null},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null}})",
        R"({"type": "sms_emoa", "population_size": 12, "offspring": 2, "seed": 3, "variation": )" VARIATION
        R"(, "initial_genomes": [[0.5, -1]]})",
        R"({"type":"sms_emoa","population_size":12,"offspring":2,"seed":3,"variation":{"crossover":{"type":"simulated_binary","eta":15.0},"mutate":{"type":"polynomial","rate":null,"count":null,"eta":20.0},"crossover_rate":null,"mutation_rate":null,"eliminate_duplicates":null},"initial_genomes":[[0.5,-1.0]]})"));
    return all;
}

// Checks three things per method: the default record's text, the loose text turned into the
// written form, and that form being a fixed point. Comparing whole strings makes field names,
// their order, nulls and number formats all part of the contract.
TEST(RecordTexts, EveryMethodsRecordWritesAndReadsItsTexts) {
    // The temporary vector lives until the loop ends, because the range-for binds it to a
    // reference, so c and its strings stay valid throughout.
    for (const auto& c : cases()) {
        EXPECT_EQ(json::to_text(c.record), c.at_defaults) << c.name;
        auto r = config_test::read_algorithm(c.text);
        // ASSERT rather than EXPECT, since the next check dereferences the result. A failed read
        // therefore ends the whole test and later methods are not tried, while a text mismatch is
        // reported and the loop goes on.
        ASSERT_TRUE(r) << c.name << ": " << config::message(r.error());
        EXPECT_EQ(json::to_text(*r), c.written) << c.name;
        // The written form holds explicit nulls and filled-in nested fields that the input text
        // often lacks, so this second read shows that the reader accepts them and takes null as
        // unset. Otherwise a saved record could fail to load or drift with each save.
        auto again = config_test::read_algorithm(c.written);
        ASSERT_TRUE(again) << c.name << ": " << config::message(again.error());
        EXPECT_EQ(json::to_text(*again), c.written) << c.name;
    }
}

}  // namespace test_record_texts
