#pragma once
// A genome given in the settings to open the first population: a tree of a
// "gp" genome in its JSON form, or a row of numbers (or of booleans) for the
// fixed-length genomes, converted to the run's genome kind when the run is
// built.
#include <cstdint>
#include <variant>
#include <vector>

#include "gp/tree.hpp"
#include "json/read.hpp"

namespace brenvald::config {

struct InitialGenome : std::variant<gp::tree::Tree, std::vector<double>, std::vector<bool>> {
    using variant::variant;
    // A row of integers some of which a double doesn't hold exactly (beyond 2^53): the
    // integers as written, for an Integer genome; empty for every other row.
    std::vector<std::int64_t> whole;
};

// A non-empty array of numbers is a row, one of booleans a row of bits; any
// other value is read as a tree.
json::Status read(const json::Cursor& c, InitialGenome& out);
void write(json::Writer& w, const InitialGenome& in);

}  // namespace brenvald::config
