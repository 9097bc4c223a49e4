#include "config/pso.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Pso>) {
    return json::record("struct variant Algorithm::Pso",
                        json::field<&Pso::population_size, json::Usize>("population_size"),
                        json::field<&Pso::seed>("seed"),
                        json::field<&Pso::ring, json::Usize>("ring"));
}

json::Status read(const json::Cursor& c, Pso& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Pso& in) { json::write_described(w, in); }

}  // namespace brenvald::config::algorithm
