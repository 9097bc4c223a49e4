/*
 * Maps the island and continuation settings to and from JSON. Each describe overload is the table
 * of one type, and the read and write overloads at the end hand their record to the generic
 * described reader or writer. An island or inner method is itself an Algorithm, which the header
 * only forward-declares, so its full definition has to be in scope before a vector of it can be
 * filled.
 */
#include "config/islands.hpp"

#include "config/algorithm.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

// Only strings are passed, so they pair with the enumerators by position: "random" is third, as
// Topology::random is. Change both lists together.
constexpr auto describe(json::Tag<Topology>) {
    return json::names<Topology>("ring", "fully_connected", "random", "isolated");
}

constexpr auto describe(json::Tag<Keep>) { return json::names<Keep>("state", "point"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Islands>) {
    return json::record(
        "struct variant Algorithm::Islands", json::field<&Islands::islands>("islands"),
        json::field<&Islands::topology>("topology"), json::field<&Islands::interval>("interval"),
        json::field<&Islands::migrants, json::Usize>("migrants"),
        json::field<&Islands::seed>("seed"));
}

// stages goes through json::Usize and generations through the plain reader, though both are stored
// as std::uint64_t.
constexpr auto describe(json::Tag<Continuation>) {
    return json::record("struct variant Algorithm::Continuation",
                        json::field<&Continuation::algorithm>("algorithm"),
                        json::field<&Continuation::stages, json::Usize>("stages"),
                        json::field<&Continuation::generations>("generations"),
                        json::field<&Continuation::keep>("keep"));
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config::algorithm {

json::Status read(const json::Cursor& c, Islands& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Islands& in) { json::write_described(w, in); }
json::Status read(const json::Cursor& c, Continuation& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Continuation& in) { json::write_described(w, in); }

}  // namespace brenvald::config::algorithm
