/*
 * Turns the text of a run's settings into a Run and into a normalized text that can be compared
 * byte for byte. The describe tables name the keys; read_run gives the record alone, while
 * read_settings parses once and takes both the record and the text from the same tree. with_member
 * adds a key to such a text and keeps its order. Errors in the config come back as
 * json::ReadError, whereas preconditions are tested with expect.
 */
#include "config/run.hpp"

#include <algorithm>

#include "fitness.hpp"
#include "text/fill.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

// Takes the spelling from the fitness code, so settings and engine share one pair of names;
// maximize comes first, as in the enum.
constexpr auto describe(json::Tag<Objective>) {
    return json::names<Objective>(fitness::objective_name(fitness::Objective::Maximize),
                                  fitness::objective_name(fitness::Objective::Minimize));
}

constexpr auto describe(json::Tag<Stop>) {
    return json::record(
        "struct Stop", json::field<&Stop::generations>("generations"),
        json::field<&Stop::evaluations>("evaluations"), json::field<&Stop::target>("target"),
        json::field<&Stop::seconds>("seconds"), json::field<&Stop::stagnation>("stagnation"));
}

// The field order also matters to settings_text, whose array branch names the first three values
// by position.
constexpr auto describe(json::Tag<Run>) {
    return json::record("struct Run", json::field<&Run::genome>("genome"),
                        json::field<&Run::algorithm>("algorithm"),
                        json::field<&Run::objectives>("objectives"),
                        json::field<&Run::stop>("stop"));
}

}  // namespace brenvald::config

namespace brenvald::config {

// Only Run is listed, as in the header; Objective and Stop are described above for the fields of
// Run that hold them.
BRENVALD_SETTINGS_DESCRIBED(Run);

std::expected<Run, json::ReadError> read_run(std::string_view config) {
    return json::from_text<Run>(config);
}

std::string settings_text(json::Value root) {
    json::Writer w;
    if (root.kind() == json::Kind::array) {
        // [genome, algorithm, objectives, stop]: the stop is left out here too.
        static constexpr std::string_view keys[] = {"genome", "algorithm", "objectives"};
        json::Value values[3];
        std::size_t k = 0;
        for (json::Value v : root.elements()) {
            // Drops the fourth value, the stop, so runs that differ only in it give the same text.
            if (k == 3) break;
            values[k++] = v;
        }
        expect(k == 3, "settings text of a root that was not read");
        // The keys in byte order: algorithm, genome, objectives.
        w.begin_object();
        // Indices into keys: 1, 0, 2 writes algorithm, genome, objectives.
        for (std::size_t i : {1, 0, 2}) {
            w.key(keys[i]);
            json::write(w, values[i], json::Order::sorted);
        }
        w.end_object();
        return w.take();
    }
    expect(root.kind() == json::Kind::object, "settings text of a root that was not read");
    // Only the top-level "stop" goes; members of that name deeper down stay.
    std::vector<json::Member> ms;
    for (const auto& m : root.members()) {
        if (m.key != "stop") ms.push_back(m);
    }
    // Stability matters here: repeated keys stay in the order in which they were gathered, and the
    // loop below relies on that.
    std::stable_sort(ms.begin(), ms.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    w.begin_object();
    for (std::size_t i = 0; i < ms.size(); ++i) {
        // Of a run of equal keys only the last is written: genome A, objectives B, genome C gives
        // genome C, then objectives B.
        if (i + 1 < ms.size() && ms[i + 1].key == ms[i].key) continue;
        w.key(ms[i].key);
        json::write(w, ms[i].value, json::Order::sorted);
    }
    w.end_object();
    return w.take();
}

std::expected<Settings, json::ReadError> read_settings(std::string_view config) {
    // As read_run: the root is read before what follows it is looked at.
    auto doc = json::parse(config, json::Trailing::ignore, json::KeyStep::unknown);
    if (!doc) return std::unexpected(std::move(doc.error()));
    auto run = json::from_value<Run>(doc->root(), json::Mode::text);
    if (!run) return std::unexpected(std::move(run.error()));
    // Tested only after the Run was read, so a config with both a bad setting and trailing text
    // reports the setting.
    if (auto e = json::trailing_error(*doc)) return std::unexpected(std::move(*e));
    // The text comes from the parsed tree, not from the Run, so moving the Run out first doesn't
    // affect it.
    return Settings{std::move(*run), settings_text(doc->root())};
}

std::string with_member(std::string_view text, std::string_view key, json::Value value) {
    auto doc = json::parse(text);
    expect(doc.has_value() && doc->root().kind() == json::Kind::object,
           "a member added to what is not a settings text");
    std::vector<json::Member> ms;
    for (const auto& m : doc->root().members()) {
        expect(m.key != key, "a member added to a settings text that holds it");
        ms.push_back(m);
    }
    ms.push_back(json::Member{key, 0, value});
    // Puts the new member in its place: "constraints" would land between "algorithm" and "genome".
    std::stable_sort(ms.begin(), ms.end(),
                     [](const auto& a, const auto& b) { return a.key < b.key; });
    json::Writer w;
    w.begin_object();
    for (const auto& m : ms) {
        w.key(m.key);
        json::write(w, m.value, json::Order::sorted);
    }
    w.end_object();
    return w.take();
}

// The position in the text, if there is one, is part of what e.text() returns.
std::string message(const json::ReadError& e) {
    return text::fill("invalid setting `{}`: {}", e.path, e.text());
}

}  // namespace brenvald::config
