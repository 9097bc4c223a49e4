#include "methods/ga/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Ga>) {
    return json::record(
        "struct Ga", population_size_field<Ga>, seed_field<Ga>, json::field<&Ga::select>("select"),
        json::field<&Ga::crossover>("crossover"), json::field<&Ga::mutate>("mutate"),
        json::field<&Ga::crossover_rate>("crossover_rate"),
        json::field<&Ga::mutation_rate>("mutation_rate"), json::field<&Ga::scheme>("scheme"),
        json::field<&Ga::parallel_breeding>("parallel_breeding"),
        json::field<&Ga::initial_genomes>("initial_genomes"),
        json::field<&Ga::eliminate_duplicates>("eliminate_duplicates"),
        json::field<&Ga::shuffled_tournaments>("shuffled_tournaments"))
        .arrayed_first(10);
}

}  // namespace brenvald::config

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Ga);

}  // namespace brenvald::config
