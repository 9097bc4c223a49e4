// The NEAT policies of the control tasks: the action map over an evaluator,
// the drivers' copies and reprs, and the scale and offset check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/neat.hpp"

namespace {

using namespace brenvald::neat::network;
using binding::neat::Mapped;
using binding::neat::NeatDriver;
using binding::neat::scale_message;
using brenvald::nn::Activation;

// One input straight to one Identity output, with a self-loop of weight 1 when `loop`.
Network pass_through(bool loop) {
    Network n = Network::minimal(1, 1, Activation::Identity);
    n.connections.push_back({0, 0, 2, 1.0, true});
    if (loop) n.connections.push_back({1, 2, 2, 1.0, true});
    return n;
}

double act(brenvald::problems::control::Policy& p, double x) {
    double a = 0;
    p.act(std::span<const double>(&x, 1), std::span<double>(&a, 1));
    return a;
}

TEST(NeatPolicy, ActionMap) {
    auto ff = pass_through(false).feed_forward();
    ASSERT_TRUE(ff.has_value());
    Mapped<FeedForward> mapped(*ff, 2.0, -1.0);
    EXPECT_EQ(act(mapped, 0.75), 0.5);
    // Scale 1 and offset ±0 leave the outputs as they are.
    for (double offset : {0.0, -0.0}) {
        Mapped<FeedForward> raw(*ff, 1.0, offset);
        EXPECT_EQ(act(raw, 0.1), 0.1);
    }
    Mapped<FeedForward> shifted(*ff, 1.0, 0.5);
    EXPECT_EQ(act(shifted, 0.25), 0.75);
    // No fused multiply-add: the product is rounded first.
    const double x = 1.0 + std::ldexp(1.0, -30), s = 1.0 + std::ldexp(1.0, -30), o = -1.0;
    Mapped<FeedForward> fine(*ff, s, o);
    const double product = x * s;
    EXPECT_EQ(act(fine, x), product + o);
}

TEST(NeatPolicy, RecurrentDriverResetsEachEpisodeAndKeepsItsSource) {
    auto rec = pass_through(true).recurrent();
    ASSERT_TRUE(rec.has_value());
    const double x = 1.0;
    double y = 0;
    for (int i = 0; i < 3; ++i) rec->activate(std::span<const double>(&x, 1), std::span<double>(&y, 1));
    EXPECT_EQ(y, 3.0);
    NeatDriver<Recurrent> driver(*rec, 1.0, 0.0);
    double seen[2] = {};
    for (double& s : seen) {
        ASSERT_FALSE(driver.clone()->act([&](brenvald::problems::control::Policy& p) {
            p.reset();
            s = act(p, 1.0);
        }));
    }
    EXPECT_EQ(seen[0], 1.0);
    EXPECT_EQ(seen[1], 1.0);
    // The evaluator it was copied from goes on from its own state.
    rec->activate(std::span<const double>(&x, 1), std::span<double>(&y, 1));
    EXPECT_EQ(y, 4.0);
    EXPECT_EQ(driver.inputs(), 1u);
    EXPECT_EQ(driver.outputs(), 1u);
}

TEST(NeatPolicy, ReprAndScaleMessage) {
    auto ff = pass_through(false).feed_forward();
    auto rec = pass_through(false).recurrent();
    ASSERT_TRUE(ff && rec);
    EXPECT_EQ(NeatDriver<FeedForward>(*ff, 1.0, 0.0).repr(),
              "<policy of a feed-forward NEAT network, actions 1 × output + 0>");
    EXPECT_EQ(NeatDriver<FeedForward>(*ff, 2.0, -1.0).repr(),
              "<policy of a feed-forward NEAT network, actions 2 × output + -1>");
    EXPECT_EQ(NeatDriver<Recurrent>(*rec, 0.5, 0.0).repr(),
              "<policy of a recurrent NEAT network, actions 0.5 × output + 0>");
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(scale_message(2.0, -1.0));
    EXPECT_EQ(scale_message(std::nan(""), 0.0).value_or(""),
              "scale and offset are finite numbers, not NaN and 0");
    EXPECT_EQ(scale_message(1.0, -inf).value_or(""),
              "scale and offset are finite numbers, not 1 and -inf");
}

}  // namespace
