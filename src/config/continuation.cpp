#include "config/continuation.hpp"

#include "config/algorithm.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Keep>) { return json::names<Keep>("state", "point"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Continuation>) {
    return json::record("struct variant Algorithm::Continuation",
                        json::field<&Continuation::algorithm>("algorithm"),
                        json::field<&Continuation::stages, json::Usize>("stages"),
                        json::field<&Continuation::generations>("generations"),
                        json::field<&Continuation::keep>("keep"));
}

json::Status read(const json::Cursor& c, Continuation& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Continuation& in) { json::write_described(w, in); }

}  // namespace brenvald::config::algorithm
