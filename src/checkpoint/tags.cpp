#include "checkpoint/tags.hpp"

#include <string>
#include <vector>

#include "text/fill.hpp"

namespace brenvald::checkpoint {

namespace {

// A genome kind as the tags spell it: its name in configuration names, and
// the genome, crossover and mutation types of its saved configurations.
struct Kind {
    std::string_view name;
    std::string_view genome;
    std::string_view crossover;
    std::string_view mutation;
};

constexpr Kind kinds[] = {
    {"permutation", "brenvald::genome::permutation::Permutation",
     "_brenvald::operators::OrderCrossovers", "_brenvald::operators::OrderMutation"},
    {"real", "brenvald::genome::real::Real", "_brenvald::operators::RealCrossover",
     "_brenvald::operators::RealMutation"},
    {"binary", "brenvald::genome::binary::Binary", "_brenvald::operators::ListCrossover",
     "brenvald::operator::mutate::BitFlip"},
    {"integer", "brenvald::genome::integer::Integer", "_brenvald::operators::ListCrossover",
     "brenvald::operator::mutate::UniformMutation"},
    {"adaptive_real", "brenvald::genome::adaptive::AdaptiveReal",
     "_brenvald::operators::ListCrossover", "brenvald::operator::mutate::SelfAdaptiveMutation"},
};

constexpr Kind tree = {"gp", "brenvald::gp::representation::Gp<_brenvald::trees::Op>",
                       "_brenvald::trees::TreeCrossover", "_brenvald::trees::TreeMutate"};

// Built once from (family, genome kind, objective count): the names and
// tags, in the order the table has always listed them.
struct Table {
    std::vector<std::string> names, tags;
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
        const std::string_view family = inner.substr(0, inner.find(':'));
        t.add(text::fill("continuation {}", family),
              text::fill("brenvald::algorithm::continuation::Continuation<brenvald::algorithm::{}>",
                         inner));
    }
    t.add("neat", "brenvald::neat::Neat");
    for (std::string_view alg : {"de::De", "es::Es", "cmaes::Cmaes", "pso::Pso", "open_es::OpenEs",
                                 "nelder_mead::NelderMead", "first_order::FirstOrder",
                                 "lbfgsb::Lbfgsb", "mma::Mma"}) {
        t.add(std::string(alg.substr(0, alg.find(':'))), text::fill("brenvald::algorithm::{}", alg));
    }
    // The multi-objective families, per objective count: each vector kind, then
    // MOEA/D's differential-evolution form of real vectors and NSGA-II's trees
    // of two objectives.
    constexpr Kind real_de = {"real_de", "brenvald::genome::real::Real",
                              "brenvald::multi::moead::DifferentialEvolutionCrossover",
                              "_brenvald::operators::RealMutation"};
    struct Family {
        std::string_view name, type;
    };
    for (const Family f : {Family{"moead", "moead::Moead"}, Family{"nsga2", "nsga2::Nsga2"},
                           Family{"nsga3", "nsga3::Nsga3"}, Family{"spea2", "spea2::Spea2"},
                           Family{"sms_emoa", "sms_emoa::SmsEmoa"}}) {
        for (int m = 2; m <= 6; ++m) {
            auto add = [&](const Kind& k) {
                t.add(text::fill("{} {} {}", f.name, k.name, m),
                      text::fill("brenvald::multi::{}<{}, {}, {}, {}>", f.type, k.genome,
                                 k.crossover, k.mutation, m));
            };
            for (const Kind& k : kinds) add(k);
            if (f.name == "moead") add(real_de);
            if (f.name == "nsga2" && m == 2) add(tree);
        }
    }
    for (std::size_t i = 0; i < t.names.size(); ++i) t.entries.push_back({t.names[i], t.tags[i]});
    return t;
}

const Table& table() {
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
