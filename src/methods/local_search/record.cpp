/*
 * Ties the local search settings to their JSON form: tables name the tags and fields of the
 * acceptance rule and of the search record, and the describing macros build on them. The restart
 * pair is read by hand, because its two numbers follow different integer rules.
 */
#include "methods/local_search/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::acceptance {

constexpr auto alternatives_of(auto) {
    return tagged_union<Acceptance>(
        "Acceptance", alternative<Improving>("improving"), alternative<NotWorse>("not_worse"),
        alternative<Annealing>("annealing",
                               json::field<&Annealing::initial_temperature>("initial_temperature"),
                               json::field<&Annealing::cooling>("cooling")),
        alternative<Tabu>("tabu", json::field<&Tabu::tenure, json::Usize>("tenure")));
}

}  // namespace brenvald::config::acceptance

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<LocalSearch>) {
    return BRENVALD_RECORD_TABLE(LocalSearch, BRENVALD_LOCAL_SEARCH_FIELDS,
                                 "struct variant Algorithm::LocalSearch")
        .arrayed_first(5);
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Acceptance);

json::Status RestartPair::read(const json::Cursor& c,
                               std::pair<std::uint64_t, std::uint64_t>& out) {
    // The array must have two elements. The first is read as a plain 64-bit number and the second
    // through json::Usize, so swapping them changes which values are accepted.
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        return i == 0 ? json::read(e, out.first) : json::Usize::read(e, out.second);
    });
}

namespace algorithm {

BRENVALD_SETTINGS_DESCRIBED(LocalSearch);

}  // namespace algorithm

}  // namespace brenvald::config
