/*
 * Reads and writes the local search settings as JSON. Tables describe the acceptance rules, the
 * tagged union over them and the LocalSearch record, and the read and write overloads pass each
 * value to the generic described reader or writer. The restart setting differs: its table entry
 * names RestartPair, which reads the two elements by hand.
 */
#include "config/local_search.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config::acceptance {

constexpr auto describe(json::Tag<Improving>) {
    return json::record("struct variant Acceptance::Improving");
}

constexpr auto describe(json::Tag<NotWorse>) {
    return json::record("struct variant Acceptance::NotWorse");
}

constexpr auto describe(json::Tag<Annealing>) {
    return json::record("struct variant Acceptance::Annealing",
                        json::field<&Annealing::initial_temperature>("initial_temperature"),
                        json::field<&Annealing::cooling>("cooling"));
}

constexpr auto describe(json::Tag<Tabu>) {
    return json::record("struct variant Acceptance::Tabu",
                        json::field<&Tabu::tenure, json::Usize>("tenure"));
}

}  // namespace brenvald::config::acceptance

namespace brenvald::config {

// The tags follow the order of the variant's alternatives, so "annealing" is third because
// acceptance::Annealing is. A new rule needs its tag at the same position.
constexpr auto describe(json::Tag<Acceptance>) {
    return json::tagged<Acceptance>("Acceptance", "improving", "not_worse", "annealing", "tabu");
}

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<LocalSearch>) {
    return json::record("struct variant Algorithm::LocalSearch",
                        json::field<&LocalSearch::seed>("seed"),
                        json::field<&LocalSearch::neighbor>("neighbor"),
                        json::field<&LocalSearch::neighbors, json::Usize>("neighbors"),
                        json::field<&LocalSearch::acceptance>("acceptance"),
                        json::field<&LocalSearch::restart, RestartPair>("restart"));
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config {

json::Status read(const json::Cursor& c, Acceptance& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Acceptance& in) { json::write_described(w, in); }

json::Status RestartPair::read(const json::Cursor& c,
                               std::pair<std::uint64_t, std::uint64_t>& out) {
    // The index picks both the target and the reader, so [50, 3] gives a patience of 50 and 3
    // kicks. Swapping the branches would still compile, as both halves are std::uint64_t, but
    // would exchange the two settings.
    return json::read_tuple(c, 2, [&](const json::Cursor& e, std::size_t i) -> json::Status {
        return i == 0 ? json::read(e, out.first) : json::Usize::read(e, out.second);
    });
}

namespace algorithm {

json::Status read(const json::Cursor& c, LocalSearch& out) { return json::read_described(c, out); }
void write(json::Writer& w, const LocalSearch& in) { json::write_described(w, in); }

}  // namespace algorithm

}  // namespace brenvald::config
