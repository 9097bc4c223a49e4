/*
 * Reads and writes the OpenEs settings and their optimizer as JSON. Each alternative of Optimizer
 * has its own table, a tagged union joins them, and the OpenEs table takes the union as one field.
 * The tables come before the read and write functions that need them, because their return types
 * are deduced from their bodies.
 */
#include "config/open_es.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::optimizer {

constexpr auto describe(json::Tag<Adam>) {
    return json::record("struct variant Optimizer::Adam",
                        json::field<&Adam::learning_rate>("learning_rate"),
                        json::field<&Adam::beta1>("beta1"), json::field<&Adam::beta2>("beta2"));
}

constexpr auto describe(json::Tag<Sgd>) {
    return json::record("struct variant Optimizer::Sgd",
                        json::field<&Sgd::learning_rate>("learning_rate"),
                        json::field<&Sgd::momentum>("momentum"));
}

}  // namespace brenvald::config::optimizer

namespace brenvald::config {

// The tag, "adam" or "sgd", says which alternative's fields apply. Tags pair with the variant's
// alternatives by position, so they have to follow its order.
constexpr auto describe(json::Tag<Optimizer>) {
    return json::tagged<Optimizer>("Optimizer", "adam", "sgd");
}

// Defined in config, beside Optimizer, rather than with the OpenEs functions in algorithm.
json::Status read(const json::Cursor& c, Optimizer& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Optimizer& in) { json::write_described(w, in); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

// Only population_size is read as a usize; seed has no such marker and uses the reader of its own
// type.
constexpr auto describe(json::Tag<OpenEs>) {
    return json::record("struct variant Algorithm::OpenEs",
                        json::field<&OpenEs::population_size, json::Usize>("population_size"),
                        json::field<&OpenEs::sigma>("sigma"),
                        json::field<&OpenEs::optimizer>("optimizer"),
                        json::field<&OpenEs::weight_decay>("weight_decay"),
                        json::field<&OpenEs::evaluate_mean>("evaluate_mean"),
                        json::field<&OpenEs::initial_mean>("initial_mean"),
                        json::field<&OpenEs::parallel_breeding>("parallel_breeding"),
                        json::field<&OpenEs::seed>("seed"));
}

json::Status read(const json::Cursor& c, OpenEs& out) { return json::read_described(c, out); }
void write(json::Writer& w, const OpenEs& in) { json::write_described(w, in); }

}  // namespace brenvald::config::algorithm
