/*
 * Maps the "neat" settings record to and from JSON through compile-time tables, plus a reader of
 * its own for the two-part selection setting.
 */
#include "methods/neat/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<ActivationName>) {
    // Names pair with enumerators by position, so this list must follow the order of the
    // enumeration.
    return json::names<ActivationName>("identity", "tanh", "sigmoid", "relu", "steep_sigmoid");
}

constexpr auto describe(json::Tag<NeatInitial>) {
    return json::names<NeatInitial>("fully_connected", "unconnected");
}

constexpr auto describe(json::Tag<NeatSharing>) {
    return json::names<NeatSharing>("normalized", "raw");
}

constexpr auto describe(json::Tag<Neat>) {
    // The 13 counts the entries from population_size to seed, leaving out initial_genomes; adding
    // or removing one of those changes the number.
    return BRENVALD_RECORD_TABLE(Neat, BRENVALD_NEAT_FIELDS, "struct Neat").arrayed_first(13);
}

}  // namespace brenvald::config

namespace brenvald::config {

json::Status NeatSelection::read(const json::Cursor& c, std::pair<std::uint64_t, double>& out) {
    // The two elements differ in type, so the index picks the reader: [5, 0.2] puts the integer 5
    // in first and 0.2 in second.
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        return i == 0 ? json::Usize::read(e, out.first) : json::read(e, out.second);
    });
}

json::Status read(const json::Cursor& c, ActivationName& out) {
    return json::read_described(c, out);
}

BRENVALD_SETTINGS_DESCRIBED(Neat);

}  // namespace brenvald::config
