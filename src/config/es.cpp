/*
 * Holds the field tables of the two evolution strategy records and of the names they use, and
 * makes the reader and the writer of a record from the same table, so that what is written has the
 * keys that are read. The tables come first because their return types are deduced and must be
 * known where the readers and writers use them.
 */
#include "config/es.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

// Names match the enumerators by position, so a new order in the header must be made here too. The
// function stands in the namespace of its enumeration, where the lookup through json::Tag finds
// it.
constexpr auto describe(json::Tag<Recombination>) {
    return json::names<Recombination>("intermediate", "dominant");
}

constexpr auto describe(json::Tag<EsSelection>) {
    return json::names<EsSelection>("comma", "plus");
}

constexpr auto describe(json::Tag<StepSizes>) { return json::names<StepSizes>("one", "per_gene"); }

constexpr auto describe(json::Tag<Covariance>) {
    return json::names<Covariance>("full", "diagonal");
}

constexpr auto describe(json::Tag<Restarts>) {
    return json::names<Restarts>("never", "ipop", "bipop", "stop");
}

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

// parents and offspring are the two members that are not optional. They and rho are read through
// json::Usize, seed by the reader of its own type.
constexpr auto describe(json::Tag<Es>) {
    return json::record(
        "struct variant Algorithm::Es", json::field<&Es::parents, json::Usize>("parents"),
        json::field<&Es::offspring, json::Usize>("offspring"),
        json::field<&Es::recombination>("recombination"), json::field<&Es::rho, json::Usize>("rho"),
        json::field<&Es::selection>("selection"), json::field<&Es::step_sizes>("step_sizes"),
        json::field<&Es::initial_step>("initial_step"),
        json::field<&Es::parallel_breeding>("parallel_breeding"), json::field<&Es::seed>("seed"));
}

constexpr auto describe(json::Tag<Cmaes>) {
    return json::record(
        "struct variant Algorithm::Cmaes",
        json::field<&Cmaes::population_size, json::Usize>("population_size"),
        json::field<&Cmaes::seed>("seed"), json::field<&Cmaes::restarts>("restarts"),
        json::field<&Cmaes::initial_step>("initial_step"),
        json::field<&Cmaes::covariance>("covariance"), json::field<&Cmaes::min_step>("min_step"));
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config::algorithm {

// Must stay in the namespace where the header declares it: elsewhere it would be a new function,
// and the declared one would have no body.
json::Status read(const json::Cursor& c, Es& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Es& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Cmaes& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Cmaes& in) { json::write_described(w, in); }

}  // namespace brenvald::config::algorithm
