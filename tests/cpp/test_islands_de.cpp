// Islands of differential evolution: every island breeds and selects on its
// own, migrants replace the worst members of the receiver, the run repeats
// bit for bit on any thread count, and a resumed run equals the unbroken one.
#include <gtest/gtest.h>

#include <vector>

#include "methods/islands/de.hpp"
#include "continuous_support.hpp"
#include "parallel.hpp"
#include "serial_check.hpp"

namespace test_islands_de {

namespace {

using namespace brenvald;
using algorithm::de::De;
using algorithm::de::DeBuilder;
using algorithm::islands::Islands;
using algorithm::islands::IslandsBuilder;
using algorithm::islands::Topology;
using fitness::Objective;
using serial_check::Bytes;
using continuous_support::space;
using continuous_support::step;
using Model = Islands<De>;
namespace de = algorithm::de;

// The three islands differ on purpose: sizes 10, 11 and 12, parallel breeding on the middle one,
// and another control on the last. Restarts are switched on too, so the comparisons below cover
// them together with migration.
Model model(Topology t) {
    std::vector<De> islands;
    for (std::uint64_t i = 0; i < 3; ++i) {
        islands.push_back(proven(DeBuilder(space(4), Objective::Minimize)
                                     .population_size(10 + i)
                                     .seed(i + 1)
                                     .parallel_breeding(i == 1)
                                     .control(i == 2 ? de::Control(de::Jade{0.1})
                                                     : de::Control(de::Shade{5}))
                                     .strategy(de::CurrentToPBest{0.2, 1})
                                     .restarts(de::OnStagnation{1e-6, 6})
                                     .build(),
                                 "island"));
    }
    // At interval 2 the first migration falls on generation 2, which is the third cycle.
    return proven(IslandsBuilder<De>(std::move(islands)).topology(t).interval(2).migrants(2).seed(5).build(),
                  "model");
}

Model reread(const Model& m) {
    auto d = serial_check::decode<Model>(serial::encode(m));
    if (!d) throw std::runtime_error("the saved model reads back");
    return std::move(*d);
}

TEST(IslandsDe, MigrantsArriveEveryInterval) {
    Model m = model(Topology::Ring);
    EXPECT_EQ(m.islands().size(), 3u);
    step(m);
    step(m);
    // Two cycles end at generation 1, one short of the interval, so nobody has arrived yet.
    EXPECT_TRUE(m.islands()[0].immigrants().empty());
    step(m);
    EXPECT_EQ(m.generation(), 2u);
    // On the ring each island has one sender, so it receives just the two configured migrants.
    for (const De& island : m.islands()) EXPECT_EQ(island.immigrants().size(), 2u);
    // 33 is the sum of the populations, 10 + 11 + 12. Each of the three cycles evaluates that many
    // candidates.
    EXPECT_EQ(m.evaluations(), 33u * 3);
}

TEST(IslandsDe, SameSeedSameBitsWithAnyThreadCount) {
    for (Topology t : {Topology::Ring, Topology::Random, Topology::FullyConnected}) {
        Bytes one;
        {
            // The limit ends with this block, and the second run uses the usual number of threads.
            parallel::ThreadLimit limit(1);
            Model m = model(t);
            for (int g = 0; g < 12; ++g) step(m);
            one = serial::encode(m);
        }
        Model m = model(t);
        for (int g = 0; g < 12; ++g) step(m);
        EXPECT_EQ(serial_check::hex(serial::encode(m)), serial_check::hex(one));
    }
}

TEST(IslandsDe, ResumedRunEqualsTheUnbrokenOne) {
    Model whole = model(Topology::Ring);
    Model part = model(Topology::Ring);
    (void)serial_check::round_trip(part, false);
    for (int g = 0; g < 7; ++g) {
        step(whole);
        step(part);
    }
    // The state is saved with a re-evaluation pending, so that flag has to survive the trip.
    ASSERT_TRUE(part.reevaluate().has_value());
    ASSERT_TRUE(whole.reevaluate().has_value());
    Model back = reread(part);
    for (int g = 0; g < 3; ++g) {
        step(whole);
        step(back);
    }
    // Saved a second time with a batch handed out; the next step on `again` gets that batch back
    // and tells it, which keeps both runs at the same cycle.
    back.ask();
    Model again = reread(back);
    for (int g = 0; g < 10; ++g) {
        step(whole);
        step(again);
    }
    EXPECT_EQ(serial_check::hex(serial::encode(again)), serial_check::hex(serial::encode(whole)));
}

}  // namespace

}  // namespace test_islands_de
