#include "config/multi_objective.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::decomposition {

constexpr auto describe(json::Tag<Tchebycheff>) {
    return json::record("struct variant Decomposition::Tchebycheff");
}

constexpr auto describe(json::Tag<Pbi>) {
    return json::record("struct variant Decomposition::Pbi", json::field<&Pbi::theta>("theta"));
}

}  // namespace brenvald::config::decomposition

namespace brenvald::config {

constexpr auto describe(json::Tag<Decomposition>) {
    return json::tagged<Decomposition>("Decomposition", "tchebycheff", "pbi");
}

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Nsga2>) {
    return json::record("struct variant Algorithm::Nsga2",
                        json::field<&Nsga2::population_size, json::Usize>("population_size"),
                        json::field<&Nsga2::seed>("seed"),
                        json::field<&Nsga2::variation>("variation"),
                        json::field<&Nsga2::initial_genomes>("initial_genomes"));
}

constexpr auto describe(json::Tag<Nsga3>) {
    return json::record("struct variant Algorithm::Nsga3",
                        json::field<&Nsga3::reference_directions>("reference_directions"),
                        json::field<&Nsga3::population_size, json::Usize>("population_size"),
                        json::field<&Nsga3::seed>("seed"),
                        json::field<&Nsga3::variation>("variation"));
}

constexpr auto describe(json::Tag<Spea2>) {
    return json::record("struct variant Algorithm::Spea2",
                        json::field<&Spea2::population_size, json::Usize>("population_size"),
                        json::field<&Spea2::seed>("seed"),
                        json::field<&Spea2::variation>("variation"));
}

constexpr auto describe(json::Tag<Moead>) {
    return json::record("struct variant Algorithm::Moead", json::field<&Moead::weights>("weights"),
                        json::field<&Moead::neighbors, json::Usize>("neighbors"),
                        json::field<&Moead::neighbor_mating>("neighbor_mating"),
                        json::field<&Moead::max_replacements, json::Usize>("max_replacements"),
                        json::field<&Moead::decomposition>("decomposition"),
                        json::field<&Moead::seed>("seed"),
                        json::field<&Moead::variation>("variation"));
}

constexpr auto describe(json::Tag<SmsEmoa>) {
    return json::record("struct variant Algorithm::SmsEmoa",
                        json::field<&SmsEmoa::population_size, json::Usize>("population_size"),
                        json::field<&SmsEmoa::offspring, json::Usize>("offspring"),
                        json::field<&SmsEmoa::seed>("seed"),
                        json::field<&SmsEmoa::variation>("variation"));
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config {

json::Status read(const json::Cursor& c, Decomposition& out) {
    return json::read_described(c, out);
}
void write(json::Writer& w, const Decomposition& in) { json::write_described(w, in); }

namespace algorithm {

json::Status read(const json::Cursor& c, Nsga2& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Nsga2& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Nsga3& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Nsga3& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Spea2& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Spea2& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Moead& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Moead& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, SmsEmoa& out) { return json::read_described(c, out); }
void write(json::Writer& w, const SmsEmoa& in) { json::write_described(w, in); }

}  // namespace algorithm

}  // namespace brenvald::config
