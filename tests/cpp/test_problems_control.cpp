/*
 * Tests the pole balancing tasks, in which a policy reads an observation and writes an action, the
 * action becomes a force, and the cart moves until it leaves its limits or the steps run out. Two
 * small policies drive the episodes: one repeats a constant action, the other can balance two
 * poles, and both can be told to fail at a chosen step. This makes the expected step counts exact.
 * The force rule, the equations of motion, the limits and the scoring are also checked on their
 * own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "problems/control.hpp"

namespace test_problems_control {

namespace {

using namespace brenvald::problems::control;

// Pushes with a fixed action, then a NaN from step `fail_at` on.
class Fixed final : public Policy {
  public:
    Fixed(double action, std::uint32_t fail_at) : action_(action), fail_at_(fail_at) {}
    void act(std::span<const double> observation, std::span<double> action) override {
        sizes.push_back(observation.size());
        // The count is compared before it is raised, so fail_at = 20 gives 20 good actions and NaN
        // from the 21st call on.
        action[0] = step_++ < fail_at_ ? action_ : std::numeric_limits<double>::quiet_NaN();
    }
    // Only the step count restarts. The recorded sizes stay, so sizes.front() describes the first
    // observation this policy ever received.
    void reset() override {
        step_ = 0;
        ++resets;
    }
    std::vector<std::size_t> sizes;
    int resets = 0;

  private:
    double action_;
    std::uint32_t fail_at_;
    std::uint32_t step_ = 0;
};

// A linear controller of the six observed values that balances the double pole,
// giving NaN from step `fail_at` on.
class Linear final : public Policy {
  public:
    explicit Linear(std::uint32_t fail_at) : fail_at_(fail_at) {}
    void act(std::span<const double> o, std::span<double> action) override {
        // One weight per observed value, so this policy needs a task that shows velocities; with
        // three values the loop would read past the end.
        constexpr double w[] = {-2.95729, -2.84382, -4.03631, -7.72106, 2.53336, 0.982482};
        double s = 0.0;
        for (std::size_t i = 0; i < 6; ++i) s += w[i] * o[i];
        action[0] = step_++ < fail_at_ ? s : std::numeric_limits<double>::quiet_NaN();
    }
    void reset() override { step_ = 0; }

  private:
    std::uint32_t fail_at_;
    std::uint32_t step_ = 0;
};

TEST(PoleControl, Forces) {
    const double inf = std::numeric_limits<double>::infinity();
    // The force is 10 times the action, cut to 10 in magnitude and raised to at least 10/256 =
    // 0.0390625. So -0.001 gives -0.01 and then -0.0390625, and an action of either zero pushes to
    // the positive side.
    const struct {
        double action, force;
    } cases[] = {{0.0, 0.0390625}, {-0.0, 0.0390625}, {-0.001, -0.0390625}, {0.5, 5.0},
                 {3.0, 10.0},      {-inf, -10.0},     {-7.0, -10.0},        {0.00390625, 0.0390625},
                 {-0.00390625, -0.0390625}};
    for (const auto& c : cases) EXPECT_EQ(force(c.action), c.force) << c.action;
    // NaN must come through the limits unchanged, since the episode tests rely on it to end a run.
    EXPECT_TRUE(std::isnan(force(std::numeric_limits<double>::quiet_NaN())));
}

TEST(PoleControl, Constants) {
    // In radians: 12 degrees for one pole, 36 for two, and a start at 4 degrees.
    EXPECT_EQ(CartPole().cart.failure_angle, 0.20943951023931953);
    EXPECT_EQ(DoublePole(true).cart.failure_angle, 0.6283185307179586);
    EXPECT_EQ(CartPole().cart.start.angles[0], 0.06981317007977318);
    EXPECT_EQ(SUCCESS_STEPS, 100000u);
    EXPECT_EQ(DAMPING_STEPS, 1000u);
    EXPECT_EQ(GENERALIZATION_THRESHOLD, 200u);
}

TEST(PoleControl, UprightAtRest) {
    DoublePole p(true);
    CartState<2> s;
    double sign = 1.0;
    const auto d = p.cart.derivative(s, 0.0390625, sign);
    // An upright pole adds a quarter of its mass to the cart's: 0.0390625 / 1.0275 is about 0.038.
    const double a = 0.0390625 / (1.0 + (0.1 * 0.25 + 0.01 * 0.25));
    EXPECT_DOUBLE_EQ(d.velocity, a);
    EXPECT_EQ(d.angular_velocities[0], -(d.velocity * (0.75 / 0.5)));
    EXPECT_EQ(d.angular_velocities[1], -(d.velocity * (0.75 / 0.05)));
    // At rest no cart friction acts, whatever the sign.
    double flipped = -1.0;
    EXPECT_EQ(p.cart.derivative(s, 0.0390625, flipped).velocity, d.velocity);
}

TEST(PoleControl, Liveness) {
    CartPole p;
    p.cart.state.position = 2.4;
    // Both limits are inclusive, so a cart exactly at 2.4 and at the failure angle is alive, and
    // the next double above 2.4 is not.
    p.cart.state.angles[0] = p.cart.failure_angle;
    EXPECT_TRUE(p.cart.live());
    p.cart.state.position = std::nextafter(2.4, 3.0);
    EXPECT_FALSE(p.cart.live());
    p.cart.state.position = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so the check must ask whether the state is within limits,
    // not whether it is outside them.
    EXPECT_FALSE(p.cart.live());
    CartPole q;
    EXPECT_FALSE(q.step(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(q.cart.state.position));
}

TEST(PoleControl, Episodes) {
    DoublePole without(false);
    Fixed p(0.0, 20);
    // Zero steps still reset the policy once but never ask it to act.
    EXPECT_EQ(without.run(p, 0), 0u);
    EXPECT_EQ(p.resets, 1);
    EXPECT_TRUE(p.sizes.empty());
    EXPECT_EQ(without.run(p, 10), 10u);
    EXPECT_EQ(p.sizes.front(), 3u);
    // The NaN on step 21 fails that step: 20 were balanced.
    EXPECT_EQ(without.run(p, 1000), 20u);
    DoublePole with_velocities(true);
    Linear balancing(1000000);
    EXPECT_EQ(with_velocities.run(balancing, 1000), 1000u);
    Linear failing(50);
    EXPECT_EQ(with_velocities.run(failing, 1000), 50u);
    CartPole single;
    Fixed q(0.0, 7);
    EXPECT_EQ(single.run(q, 1000), 7u);
    EXPECT_EQ(q.sizes.front(), 4u);
    DoublePole with(true);
    Fixed r(0.0, 3);
    with.run(r, 10);
    EXPECT_EQ(r.sizes.front(), 6u);
    // Episodes never change the task.
    EXPECT_EQ(with.cart.state.angles[0], 0.06981317007977318);
    EXPECT_EQ(with.cart.normal_sign, 1.0);
}

TEST(PoleControl, DampingOfAShortEpisode) {
    DoublePole task(true);
    Linear p(50);
    // The first term is 0.1 * 50 / 1000 = 0.005; an episode this short earns nothing more.
    EXPECT_EQ(task.damping_fitness(p), 0.005000000000000001);
    // A full episode gains the second term over its last 100 steps.
    Linear full(1000000);
    const double f = task.damping_fitness(full);
    // 1000 steps give 0.1 from the first term, so anything above comes from the second.
    EXPECT_GT(f, 0.1);
    EXPECT_EQ(task.damping_fitness(full), f);
    EXPECT_TRUE(task.solved(full) == (task.run(full, SUCCESS_STEPS) == SUCCESS_STEPS));
}

TEST(PoleControl, GeneralizationGrid) {
    const auto first = generalization_start(0);
    const auto last = generalization_start(624);
    EXPECT_EQ(first[0], -1.9440000000000002);
    EXPECT_EQ(last[0], 1.944);
    EXPECT_EQ(first[1], -1.215);
    EXPECT_EQ(last[1], 1.2149999999999999);
    // The grid has 5 settings for each of 4 values, 5^4 = 625 starts. Index 312 is 2 * 125 + 2 *
    // 25 + 2 * 5 + 2, the middle setting of each, which is 0.
    const auto centre = generalization_start(312);
    for (double v : centre) EXPECT_EQ(v, 0.0);
    DoublePole task(false);
    Fixed p(0.0, 1000000);
    const std::uint32_t g = task.generalization(p);
    EXPECT_LE(g, 625u);
    // One reset per start, so no episode inherits the policy's state from the one before.
    EXPECT_EQ(p.resets, 625);
    EXPECT_FALSE(task.solved(p));
}

TEST(PoleControl, SameTrajectoryEveryTime) {
    DoublePole a(true), b(true);
    for (int i = 0; i < 200; ++i) {
        const double action = std::sin(0.1 * i);
        EXPECT_EQ(a.step(action), b.step(action));
    }
    EXPECT_EQ(a.cart.state.position, b.cart.state.position);
    EXPECT_EQ(a.cart.state.angles[1], b.cart.state.angles[1]);
    EXPECT_EQ(a.cart.normal_sign, b.cart.normal_sign);
}

}  // namespace

}  // namespace test_problems_control
