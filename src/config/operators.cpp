/*
 * Ties the operator records to the JSON tags and keys that stand for them. Each union has one
 * table, alternatives_of, which pairs a tag with a record and the record's keys with its member
 * pointers; the enum and the plain record have a describe overload instead. The macro near the end
 * makes the readers and writers that the header declares out of these tables, and the parse
 * functions after it start from a text.
 */
#include "config/operators.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::select {

// The parameter has no name and isn't used: it makes this a template, so the body is instantiated
// only when a reader or writer asks for the table.
constexpr auto alternatives_of(auto) {
    // The rows stand in the order of Select's variant list, from tournament at 0 to tarpeian at 8.
    // That index is saved for the run-time selection, so a new selection has to take the same
    // place in both lists. The count fields are mapped through json::Usize, the doubles and the
    // flag directly. Tarpeian's "select" holds a whole Select again, so reading it comes back to
    // this table.
    return tagged_union<Select>(
        "Select",
        alternative<Tournament>("tournament", json::field<&Tournament::size, json::Usize>("size")),
        alternative<Rank>("rank", json::field<&Rank::pressure>("pressure")),
        alternative<Roulette>("roulette"),
        alternative<StochasticUniversalSampling>("stochastic_universal_sampling"),
        alternative<Truncation>("truncation", json::field<&Truncation::fraction>("fraction")),
        alternative<Random>("random"),
        alternative<LexicographicTournament>(
            "lexicographic_tournament",
            json::field<&LexicographicTournament::size, json::Usize>("size"),
            json::field<&LexicographicTournament::bucket_ratio>("bucket_ratio")),
        alternative<DoubleTournament>(
            "double_tournament",
            json::field<&DoubleTournament::fitness_size, json::Usize>("fitness_size"),
            json::field<&DoubleTournament::parsimony>("parsimony"),
            json::field<&DoubleTournament::size_first>("size_first")),
        alternative<Tarpeian>("tarpeian", json::field<&Tarpeian::select>("select"),
                              json::field<&Tarpeian::rate>("rate")));
}

}  // namespace brenvald::config::select

namespace brenvald::config::crossover {

// Uniform, Point and Subtree mean the records of this namespace. Mutate has records and tags of
// the same names with other keys: "point" takes "points" here but "rate" and "count" there.
constexpr auto alternatives_of(auto) {
    // Again in the order of the variant, which crossover_class follows too: "none" is row 2 here
    // and "NoCrossover" is entry 2 there. The static_assert in the header compares only the
    // lengths, so two swapped rows would still compile there.
    return tagged_union<Crossover>(
        "Crossover", alternative<Uniform>("uniform"),
        alternative<Point>("point", json::field<&Point::points, json::Usize>("points")),
        alternative<None>("none"),
        alternative<SimulatedBinary>("simulated_binary", json::field<&SimulatedBinary::eta>("eta")),
        alternative<Blend>("blend", json::field<&Blend::alpha>("alpha")),
        alternative<Arithmetic>("arithmetic"), alternative<Order>("order"),
        alternative<PartiallyMapped>("partially_mapped"), alternative<Cycle>("cycle"),
        alternative<EdgeRecombination>("edge_recombination"),
        alternative<Subtree>("subtree", json::field<&Subtree::internal_rate>("internal_rate")),
        alternative<OnePoint>("one_point"),
        alternative<DifferentialEvolution>("differential_evolution",
                                           json::field<&DifferentialEvolution::f>("f"),
                                           json::field<&DifferentialEvolution::cr>("cr"),
                                           json::field<&DifferentialEvolution::repair>("repair")));
}

}  // namespace brenvald::config::crossover

namespace brenvald::config::mutate {

constexpr auto alternatives_of(auto) {
    // Row order equals the variant's and that of mutate_class, from bit_flip at 0 to mutations at
    // 14. Where "rate" and "count" occur together, both are optional members, so a record can hold
    // either, both or neither; the table doesn't choose between them. The entries of "mutations"
    // are pairs of a weight and a Mutate, so a mix inside a mix is read through this same table.
    return tagged_union<Mutate>(
        "Mutate",
        alternative<BitFlip>("bit_flip", json::field<&BitFlip::rate>("rate"),
                             json::field<&BitFlip::count, json::Usize>("count")),
        alternative<Uniform>("uniform", json::field<&Uniform::rate>("rate"),
                             json::field<&Uniform::count, json::Usize>("count")),
        alternative<Gaussian>("gaussian", json::field<&Gaussian::rate>("rate"),
                              json::field<&Gaussian::count, json::Usize>("count"),
                              json::field<&Gaussian::sigma>("sigma")),
        alternative<Polynomial>("polynomial", json::field<&Polynomial::rate>("rate"),
                                json::field<&Polynomial::count, json::Usize>("count"),
                                json::field<&Polynomial::eta>("eta")),
        alternative<Swap>("swap", json::field<&Swap::count, json::Usize>("count")),
        alternative<Inversion>("inversion"), alternative<Insertion>("insertion"),
        alternative<Scramble>("scramble"),
        alternative<SelfAdaptive>("self_adaptive",
                                  json::field<&SelfAdaptive::learning_rate>("learning_rate"),
                                  json::field<&SelfAdaptive::min_step>("min_step")),
        alternative<Subtree>("subtree", json::field<&Subtree::max_depth, json::Usize>("max_depth")),
        alternative<Point>("point", json::field<&Point::rate>("rate"),
                           json::field<&Point::count, json::Usize>("count")),
        alternative<Hoist>("hoist"), alternative<Shrink>("shrink"),
        alternative<Constant>("constant", json::field<&Constant::sigma>("sigma")),
        alternative<Mutations>("mutations", json::field<&Mutations::mutations>("mutations")));
}

}  // namespace brenvald::config::mutate

namespace brenvald::config::scheme {

constexpr auto alternatives_of(auto) {
    // The two mu schemes have the same single key, "lambda", so only the tag tells them apart: a
    // lambda of 20 gives index 2 under "mu_plus_lambda" and index 3 under "mu_comma_lambda".
    return tagged_union<Scheme>(
        "Scheme",
        alternative<Generational>("generational",
                                  json::field<&Generational::elitism, json::Usize>("elitism")),
        alternative<SteadyState>(
            "steady_state", json::field<&SteadyState::replacements, json::Usize>("replacements")),
        alternative<MuPlusLambda>("mu_plus_lambda",
                                  json::field<&MuPlusLambda::lambda, json::Usize>("lambda")),
        alternative<MuCommaLambda>("mu_comma_lambda",
                                   json::field<&MuCommaLambda::lambda, json::Usize>("lambda")));
}

}  // namespace brenvald::config::scheme

namespace brenvald::config {

// The names stand in the order of the enumerators, bounce as 0 and random as 1.
constexpr auto describe(json::Tag<DeRepair>) { return json::names<DeRepair>("bounce", "random"); }

// Crossover and mutate are plain members, while the two rates and the duplicate flag are
// optionals, which keep an absent setting apart from a zero or a false.
constexpr auto describe(json::Tag<Variation>) {
    return json::record("struct Variation", json::field<&Variation::crossover>("crossover"),
                        json::field<&Variation::mutate>("mutate"),
                        json::field<&Variation::crossover_rate>("crossover_rate"),
                        json::field<&Variation::mutation_rate>("mutation_rate"),
                        json::field<&Variation::eliminate_duplicates>("eliminate_duplicates"));
}

}  // namespace brenvald::config

namespace brenvald::config {

// Has to stand below the tables: a function that returns auto can't be used before its body has
// been seen. The list is the same as that of BRENVALD_SETTINGS_IO in the header, so each declared
// reader and writer gets its definition here.
BRENVALD_SETTINGS_DESCRIBED(DeRepair, Select, Crossover, Mutate, Scheme, Variation);

// These three give other sources a plain function to call, so the field tables can stay private to
// this one.
Parsed<Select> parse_select(std::string_view text) { return parse<Select>(text); }
Parsed<Crossover> parse_crossover(std::string_view text) { return parse<Crossover>(text); }
Parsed<Mutate> parse_mutate(std::string_view text) { return parse<Mutate>(text); }

}  // namespace brenvald::config
