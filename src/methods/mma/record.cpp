#include "methods/mma/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<MmaMethod>) { return json::names<MmaMethod>("mma", "gcmma"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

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
                        json::field<&Mma::initial_genome>("initial_genome"), seed_field<Mma>,
                        json::field<&Mma::relaxed_constraints>("relaxed_constraints"))
        .arrayed_first(12);
}

BRENVALD_SETTINGS_DESCRIBED(Mma);

}  // namespace brenvald::config::algorithm
