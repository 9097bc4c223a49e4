#include "methods/islands/record.hpp"

#include "config/algorithm.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Topology>) {
    return json::names<Topology>("ring", "fully_connected", "random", "isolated");
}

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Islands>) {
    return BRENVALD_RECORD_TABLE(Islands, BRENVALD_ISLANDS_FIELDS,
                                 "struct variant Algorithm::Islands");
}

BRENVALD_SETTINGS_DESCRIBED(Islands);

}  // namespace brenvald::config::algorithm
