/*
 * Pairs each configuration name, such as "ga real", with the type tag its checkpoints carry, and
 * finds a tag by its name. The first call to tag_table or tag_of builds the table, and later calls
 * share it. make_table puts the type texts together from the genome kinds below and the rows of
 * the registry, so a new registry row can bring new tags without a change here. A checkpoint
 * resumes only under the tag it holds, so respelling a type text cuts off the files saved with the
 * old one.
 */
#include "checkpoint/tags.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "config/entry.hpp"
#include "text/fill.hpp"

namespace brenvald::checkpoint {

namespace {

// A genome kind as the tags spell it: its name in configuration names, and
// the genome, crossover and mutation types of its saved configurations.
struct Kind {
    // A bit to test against a registry row's kinds mask. Only the multi-objective loop of
    // make_table tests it; the other loops take every entry of kinds.
    std::uint32_t flag;
    std::string_view name;
    std::string_view genome;
    std::string_view crossover;
    std::string_view mutation;
};

namespace reg = config::registry;

constexpr Kind kinds[] = {
    {reg::PERMUTATION, "permutation", "brenvald::genome::permutation::Permutation",
     "_brenvald::operators::OrderCrossovers", "_brenvald::operators::OrderMutation"},
    {reg::REAL, "real", "brenvald::genome::real::Real", "_brenvald::operators::RealCrossover",
     "_brenvald::operators::RealMutation"},
    {reg::BINARY, "binary", "brenvald::genome::binary::Binary",
     "_brenvald::operators::ListCrossover", "brenvald::operator::mutate::BitFlip"},
    {reg::INTEGER, "integer", "brenvald::genome::integer::Integer",
     "_brenvald::operators::ListCrossover", "brenvald::operator::mutate::UniformMutation"},
    {reg::ADAPTIVE, "adaptive_real", "brenvald::genome::adaptive::AdaptiveReal",
     "_brenvald::operators::ListCrossover", "brenvald::operator::mutate::SelfAdaptiveMutation"},
};

// Stands apart from kinds because trees do not join each loop over it: they have ga and islands
// entries, no local_search entry, and multi-objective ones for two objectives only.
constexpr Kind tree = {reg::TREES, "gp", "brenvald::gp::representation::Gp<_brenvald::trees::Op>",
                       "_brenvald::trees::TreeCrossover", "_brenvald::trees::TreeMutate"};

// Built once from (family, genome kind, objective count): the names and
// tags.
struct Table {
    std::vector<std::string> names, tags;
    // Views into names and tags, filled only after the last add: a push_back that reallocates
    // moves the strings, and a short string may keep its characters inside itself, which would
    // leave an earlier view dangling. Moving a Table keeps the vectors' buffers and so the views;
    // the views of a copy would still point into its source.
    std::vector<TagEntry> entries;

    void add(std::string name, std::string type) {
        names.push_back(std::move(name));
        tags.push_back(text::fill("_brenvald::checkpoint::Saved<'_, {}>", type));
    }
};

Table make_table() {
    Table t;
    auto ga = [](const Kind& k) {
        return text::fill("brenvald::algorithm::ga::Ga<{}, _brenvald::operators::AnySelect, {}, {}>",
                          k.genome, k.crossover, k.mutation);
    };
    t.add("ga gp", ga(tree));
    for (const Kind& k : kinds) t.add(text::fill("ga {}", k.name), ga(k));
    auto islands = [](std::string_view inner) {
        return text::fill("brenvald::algorithm::islands::Islands<{}>", inner);
    };
    t.add("islands ga gp", islands(ga(tree)));
    for (const Kind& k : kinds) t.add(text::fill("islands ga {}", k.name), islands(ga(k)));
    t.add("islands de real", islands("brenvald::algorithm::de::De"));
    for (const Kind& k : kinds) {
        t.add(text::fill("local_search {}", k.name),
              text::fill("brenvald::algorithm::local_search::LocalSearch<{}, {}>", k.genome,
                         k.mutation));
    }
    t.add("bo real", "brenvald::algorithm::bo::Bo");
    t.add("bo integer", "brenvald::algorithm::bo::Bo<brenvald::genome::integer::Integer>");
    for (std::string_view inner : {"first_order::FirstOrder", "mma::Mma", "lbfgsb::Lbfgsb"}) {
        // The part before the first colon serves as the family: "first_order::FirstOrder" gives
        // "continuation first_order".
        const std::string_view family = inner.substr(0, inner.find(':'));
        t.add(text::fill("continuation {}", family),
              text::fill("brenvald::algorithm::continuation::Continuation<brenvald::algorithm::{}>",
                         inner));
    }
    t.add("neat", "brenvald::neat::Neat");
    t.add("de integer", "brenvald::algorithm::de::De<brenvald::genome::integer::Integer>");
    // The registered algorithms: each plain one, then each multi-objective
    // one per objective count: each vector kind it runs on, MOEA/D's
    // differential-evolution form of real vectors, trees of two objectives.
    constexpr Kind real_de = {reg::REAL_DE, "real_de", "brenvald::genome::real::Real",
                              "brenvald::multi::moead::DifferentialEvolutionCrossover",
                              "_brenvald::operators::RealMutation"};
    using reg::Saved;
    for (const auto& e : reg::table()) {
        if (e.saved == Saved::plain) {
            t.add(std::string(e.name),
                  text::fill("brenvald::algorithm::{}::{}", e.name, e.class_name));
        }
    }
    for (const auto& e : reg::table()) {
        if (e.saved != Saved::per_kind) continue;
        // A kind whose flag the row has gives five entries, m from 2 to 6, and the tree kind one.
        // The count stands in the name and as the last type argument, so "nsga2 integer 3" and
        // "nsga2 integer 4" have different tags.
        for (int m = 2; m <= 6; ++m) {
            auto add = [&](const Kind& k) {
                if ((e.kinds & k.flag) == 0) return;
                t.add(text::fill("{} {} {}", e.name, k.name, m),
                      text::fill("brenvald::multi::{}::{}<{}, {}, {}, {}>", e.name, e.class_name,
                                 k.genome, k.crossover, k.mutation, m));
            };
            for (const Kind& k : kinds) add(k);
            add(real_de);
            if (m == 2) add(tree);
        }
    }
    for (std::size_t i = 0; i < t.names.size(); ++i) t.entries.push_back({t.names[i], t.tags[i]});
    return t;
}

const Table& table() {
    // A local static is initialised once even when threads race to the first call, and its strings
    // stay put afterwards, so the views handed out last until the program's static objects are
    // destroyed.
    static const Table t = make_table();
    return t;
}

}  // namespace

std::span<const TagEntry> tag_table() { return table().entries; }

std::string_view tag_of(std::string_view configuration) {
    for (const TagEntry& e : table().entries) {
        if (e.configuration == configuration) return e.tag;
    }
    throw Bug("no type tag for this configuration");
}

}  // namespace brenvald::checkpoint
