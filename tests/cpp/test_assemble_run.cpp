// A run from its settings text through the library alone, on built-in
// problems: a single-objective and a multi-objective algorithm end sound,
// the host sees every generation, a seeded run repeats bit for bit, and a
// problem that doesn't fit the settings is refused with its message.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assemble/run/host.hpp"

namespace test_assemble_run {

namespace {

using namespace brenvald;
using assemble::MultiEnd;
using assemble::Reals;
using assemble::SingleEnd;

// Counts the generations it is shown, of either engine.
class Counting final : public assemble::GenomeHost<Reals> {
  public:
    void observe(const engine::GenerationView<Reals>&) override { ++generations; }
    void observe(const multi::engine::MultiSnapshot<Reals>&, std::size_t) override {
        ++generations;
    }
    std::uint64_t generations = 0;
};

class CountingHost final : public assemble::Host {
  public:
    Counting reals;

  protected:
    assemble::GenomeHost<Reals>& genome_host(std::type_identity<Reals>) override { return reals; }
};

// Every bit of a run's answer, in order: the genes, then the values.
std::vector<std::uint64_t> bits_of(const assemble::Ended& ended) {
    std::vector<std::uint64_t> out;
    auto add = [&](double v) { out.push_back(std::bit_cast<std::uint64_t>(v)); };
    if (const auto* single = std::get_if<SingleEnd<Reals>>(&ended)) {
        for (double g : single->end->best.genome.genes) add(g);
        add(single->end->best.fitness->value());
    } else {
        for (const auto& member : std::get<MultiEnd<Reals>>(ended).end->front) {
            for (double g : member.genome.genes) add(g);
            for (double v : member.fitness->values()) add(v);
        }
    }
    return out;
}

struct Case {
    const char* name;
    std::string_view settings;
    std::string_view problem;
    bool multi;
    std::uint64_t generations;
    std::uint64_t evaluations;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case CASES[] = {
    {"ga_on_sphere",
     R"({"genome":{"type":"real","bounds":[[-5.0,5.0],[-5.0,5.0],[-5.0,5.0],[-5.0,5.0]]},)"
     R"("algorithm":{"type":"ga","population_size":20,"seed":7,)"
     R"("select":{"type":"tournament","size":3},"crossover":{"type":"simulated_binary","eta":15},)"
     R"("mutate":{"type":"polynomial","rate":0.25,"eta":20}},)"
     R"("objectives":["minimize"],"stop":{"generations":30}})",
     R"({"type":"sphere","dimensions":4})", false, 30, 543},
    {"nsga2_on_zdt1",
     R"({"genome":{"type":"real","bounds":[[0.0,1.0],[0.0,1.0],[0.0,1.0],[0.0,1.0],[0.0,1.0],)"
     R"([0.0,1.0]]},"algorithm":{"type":"nsga2","population_size":24,"seed":3,)"
     R"("variation":{"crossover":{"type":"simulated_binary","eta":15},)"
     R"("mutate":{"type":"polynomial","rate":0.16666666666666666,"eta":20}}},)"
     R"("objectives":["minimize","minimize"],"stop":{"generations":20}})",
     R"({"type": "zdt1", "variables": 6})", true, 20, 504},
};

class FromSettings : public testing::TestWithParam<Case> {};

TEST_P(FromSettings, EndsSoundAndRepeatsBitForBit) {
    const Case& c = GetParam();
    CountingHost host;
    assemble::Finished first = assemble::run(c.settings, c.problem, host);
    ASSERT_TRUE(first) << first.error();
    // The initial population, then every generation.
    EXPECT_EQ(host.reals.generations, c.generations + 1);

    if (!c.multi) {
        const auto* single = std::get_if<SingleEnd<Reals>>(&*first);
        ASSERT_NE(single, nullptr);
        ASSERT_TRUE(single->end);
        const auto& o = *single->end;
        EXPECT_EQ(o.generations, c.generations);
        EXPECT_EQ(o.evaluations, c.evaluations);
        EXPECT_EQ(o.reason, engine::StopReason::Generations);
        EXPECT_FALSE(single->stages);
        // The best fitness is the sphere of the best genome, which lies
        // within the bounds and near the optimum.
        double sphere = 0.0;
        for (double g : o.best.genome.genes) {
            EXPECT_LE(std::abs(g), 5.0);
            sphere += g * g;
        }
        ASSERT_TRUE(o.best.fitness);
        EXPECT_DOUBLE_EQ(o.best.fitness->value(), sphere);
        EXPECT_LT(sphere, 0.1);
    } else {
        const auto* multi = std::get_if<MultiEnd<Reals>>(&*first);
        ASSERT_NE(multi, nullptr);
        ASSERT_TRUE(multi->end);
        EXPECT_EQ(multi->objectives, 2u);
        const auto& o = *multi->end;
        EXPECT_EQ(o.generations, c.generations);
        EXPECT_EQ(o.evaluations, c.evaluations);
        ASSERT_FALSE(o.front.empty());
        // ZDT1's first objective is the first gene; no member of the front
        // dominates another.
        for (const auto& a : o.front) {
            ASSERT_TRUE(a.fitness);
            ASSERT_EQ(a.fitness->size(), 2u);
            EXPECT_EQ((*a.fitness)[0], a.genome.genes[0]);
            for (double g : a.genome.genes) {
                EXPECT_GE(g, 0.0);
                EXPECT_LE(g, 1.0);
            }
            for (const auto& b : o.front) {
                const bool dominates = (*a.fitness)[0] <= (*b.fitness)[0] &&
                                       (*a.fitness)[1] <= (*b.fitness)[1] &&
                                       ((*a.fitness)[0] < (*b.fitness)[0] ||
                                        (*a.fitness)[1] < (*b.fitness)[1]);
                EXPECT_FALSE(dominates);
            }
        }
    }

    assemble::Host plain;
    assemble::Finished second = assemble::run(c.settings, c.problem, plain);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(bits_of(*first), bits_of(*second));
}

INSTANTIATE_TEST_SUITE_P(Runs, FromSettings, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FromSettings, RefusesAProblemOfAnotherObjectiveCount) {
    assemble::Host host;
    assemble::Finished refused = assemble::run(CASES[1].settings, CASES[0].problem, host);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Sphere has one objective: use a single-objective algorithm");
}

}  // namespace

}  // namespace test_assemble_run
