// The task layer of the binding: task descriptions, recorded episodes with
// their row cap and cancel, and the balance problem with its messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "assemble/network/tasks.hpp"
#include "parallel.hpp"

namespace test_tasks {

namespace {

using namespace brenvald::assemble::tasks;
namespace control = brenvald::problems::control;

// Ignores what it observes and counts its calls, so tests can tell how often a task resets and
// queries a policy. With 0.0 it leaves the poles to fall unaided.
class Constant final : public control::Policy {
  public:
    explicit Constant(double a) : a_(a) {}
    void act(std::span<const double>, std::span<double> action) override {
        ++acts;
        action[0] = a_;
    }
    void reset() override { ++resets; }
    int acts = 0;
    int resets = 0;

  private:
    double a_;
};

// The linear controller 0.5 x + 0.5 v + 2 theta + omega, which balances the single pole.
class Linear final : public control::Policy {
  public:
    // Reads four observations, so it fits the cart pole but not the double pole without
    // velocities, which supplies three. At rest with theta 0.1 the action is 2 * 0.1 = 0.2.
    void act(std::span<const double> o, std::span<double> action) override {
        action[0] = 0.5 * o[0] + 0.5 * o[1] + 2.0 * o[2] + 1.0 * o[3];
    }
};

// For valid descriptions only: `EXPECT_TRUE` records a failure but does not leave the function,
// and the result is dereferenced next.
Task task(std::string_view text) {
    auto c = read_task(text);
    EXPECT_TRUE(c) << text;
    return Task::build(*c);
}

TEST(Tasks, Descriptions) {
    EXPECT_EQ(task(R"({"type":"cart_pole"})").observations(), 4u);
    EXPECT_EQ(task(R"({"type":"double_pole","velocities":true})").observations(), 6u);
    // Hiding the velocities halves what the policy sees, from 6 to 3, but a recorded row keeps the
    // full state of 6.
    EXPECT_EQ(task(R"({"type":"double_pole","velocities":false})").observations(), 3u);
    EXPECT_EQ(task(R"({"type":"double_pole","velocities":false})").row_size(), 6u);
    // A null message means only the common prefix is checked. In the two exact messages the column
    // is that of the closing brace: the first text is 38 characters long and the second 22, so the
    // position marks the end of the object, not the offending key.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"type":"cart_pole","velocities":true})",
         "invalid task `.`: unknown field `velocities`, there are no fields at line 1 column 38"},
        {R"({"type":"double_pole"})",
         "invalid task `.`: missing field `velocities` at line 1 column 22"},
        {R"({"type":"double_pole","velocities":1})", nullptr},
        {R"({"type":"double_pole","velocities":true,"velocities":true})", nullptr},
        {R"({"type":"double_pole","velocities":true,"speed":true})", nullptr},
        {R"({"type":"triple_pole"})", nullptr},
        {R"({})", nullptr},
        {R"([)", nullptr},
    };
    for (const auto& c : cases) {
        auto r = read_task(c.text);
        ASSERT_FALSE(r) << c.text;
        // `rfind` with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(r.error().rfind("invalid task `", 0), 0u) << r.error();
        if (c.message) {
            EXPECT_EQ(r.error(), c.message);
        }
    }
    EXPECT_NE(read_task(R"({"type":"double_pole","velocities":true,"velocities":true})")
                  .error()
                  .find("duplicate field `velocities`"),
              std::string::npos);
}

TEST(Tasks, EpisodeRecordsTheFailingStep) {
    const Task cp = task(R"({"type":"cart_pole"})");
    Constant zero(0.0);
    // `run` counts the steps survived, while `episode` also records the step that fails, hence 22
    // here and 23 rows below.
    EXPECT_EQ(cp.run(zero, 1000), 22u);
    std::vector<double> rows;
    EXPECT_EQ(cp.episode(zero, 1000, rows), Task::EpisodeEnd::done);
    ASSERT_EQ(rows.size(), 23u * 4);
    // Rows lie flat, four values each, with the pole angle in column 2. Row 22 is the first past
    // the bound and row 21 the last within it.
    EXPECT_GT(std::fabs(rows[22 * 4 + 2]), 0.20943951023931953);
    EXPECT_LT(std::fabs(rows[21 * 4 + 2]), 0.20943951023931953);
    EXPECT_NEAR(rows[0], -1.485982004183536e-06, 1e-12);
    EXPECT_NEAR(rows[2], 0.0700205790583126, 1e-12);
    // Nothing but the reset for 0 steps.
    rows.clear();
    // A fresh policy, so its counters start at zero. No row for 0 steps also shows that the
    // starting state itself is not recorded.
    Constant counted(0.0);
    EXPECT_EQ(cp.episode(counted, 0, rows), Task::EpisodeEnd::done);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(counted.resets, 1);
    EXPECT_EQ(counted.acts, 0);
    // The double pole records six columns whatever it observes.
    const Task dp = task(R"({"type":"double_pole","velocities":false})");
    rows.clear();
    EXPECT_EQ(dp.run(zero, 1000), 28u);
    EXPECT_EQ(dp.episode(zero, 1000, rows), Task::EpisodeEnd::done);
    // 28 steps survived plus the failing one, at six columns each.
    EXPECT_EQ(rows.size(), 29u * 6);
    EXPECT_EQ(dp.damping_fitness(zero), 0.0028000000000000004);
    EXPECT_EQ(dp.generalization(zero), 0u);
}

TEST(Tasks, EpisodeCapAndCancel) {
    const Task cp = task(R"({"type":"cart_pole"})");
    Linear lin;
    std::vector<double> rows;
    // The last argument caps the rows. Asking for 100 steps with a cap of 50 keeps the 50 rows
    // already recorded and reports `too_long`; asking for exactly 50 ends normally.
    EXPECT_EQ(cp.episode(lin, 100, rows, nullptr, 50), Task::EpisodeEnd::too_long);
    EXPECT_STREQ(
        EPISODE_TOO_LONG,
        "an episode records at most 16777216 (2^24) rows: ask for at most that many steps");
    EXPECT_EQ(rows.size(), 50u * 4);
    rows.clear();
    EXPECT_EQ(cp.episode(lin, 50, rows, nullptr, 50), Task::EpisodeEnd::done);
    EXPECT_EQ(rows.size(), 50u * 4);
    // Raised before the episode starts, so not even one row is written.
    Cancel cancel{true};
    rows.clear();
    EXPECT_EQ(cp.episode(lin, 100, rows, &cancel), Task::EpisodeEnd::cancelled);
    EXPECT_TRUE(rows.empty());
    // A cancelled policy fails at its first step.
    Cancellable c(lin, cancel);
    EXPECT_EQ(cp.run(c, 1000), 0u);
    // The wrapper watches the flag itself and not a copy, so lowering it lets the same object run
    // to the full 1000 steps.
    cancel = false;
    EXPECT_EQ(cp.run(c, 1000), 1000u);
    EXPECT_TRUE(cp.solved(lin));
}

TEST(Tasks, ShapeMessage) {
    const Task dp = task(R"({"type":"double_pole","velocities":false})");
    // A result exists only on a mismatch, so it is dereferenced here and tested for absence when
    // the shape fits.
    EXPECT_EQ(*shape_message(dp, 4, 1),
              "DoublePole needs a network of 3 inputs and 1 output, not 4 inputs and 1 outputs");
    EXPECT_EQ(*shape_message(task(R"({"type":"cart_pole"})"), 4, 2),
              "CartPole needs a network of 4 inputs and 1 output, not 4 inputs and 2 outputs");
    EXPECT_FALSE(shape_message(dp, 3, 1));
}

// Four inputs to one output plus a bias gives 5 weights, the length the evaluation tests rely on.
const std::string NET41 =
    R"({"type":"mlp","layers":[4,1],"activation":"identity","output_activation":"identity","bias":true})";

// Task, network and steps are pasted in as raw JSON, so a case can inject a malformed or oversized
// value; only `fitness` gets quotes. A non-empty `extra` goes first and must bring its own
// trailing comma.
std::string balance(std::string task, std::string network, std::string fitness, std::string steps,
                    std::string extra = "") {
    return R"({)" + extra + R"("task":)" + task + R"(,"network":)" + network + R"(,"fitness":")" +
           fitness + R"(","steps":)" + steps + "}";
}

TEST(Balance, Parse) {
    const std::string cp = R"({"type":"cart_pole"})";
    // A `type` key is tolerated whatever its value, even a number, whereas other unknown keys are
    // rejected.
    for (const char* extra : {"", R"("type":"balance",)", R"("type":"x",)", R"("type":3,)"}) {
        EXPECT_TRUE(Balance::parse(balance(cp, NET41, "steps", "1000", extra))) << extra;
    }
    // The array form.
    EXPECT_TRUE(Balance::parse("[" + cp + "," + NET41 + R"(,"steps",5])"));
    // An empty message asks only for the `invalid problem` prefix. Texts that parse but do not fit
    // together, such as a wrong network shape, report the plain message without that prefix. The
    // steps value 4294967296 is 2^32, one more than 32 unsigned bits can hold.
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {balance(cp, NET41, "damping", "10"),
         "the damping fitness is DoublePole's, not CartPole's"},
        {balance(
             R"({"type":"double_pole","velocities":false})",
             R"({"type":"mlp","layers":[6,1],"activation":"identity","output_activation":"identity","bias":true})",
             "steps", "10"),
         "DoublePole needs a network of 3 inputs and 1 output, not 6 inputs and 1 outputs"},
        {balance(
             cp,
             R"({"type":"mlp","layers":[4],"activation":"identity","output_activation":"identity","bias":true})",
             "steps", "10"),
         "invalid setting `layers`: must have an input and an output layer, got 1 layers"},
        {R"({"task":{"type":"cart_pole"},"network":)" + NET41 + R"(,"fitness":"damping"})",
         "invalid problem `.`: missing field `steps` at line 1 column 156"},
        {balance(cp, NET41, "steps", "4294967296"), ""},
        {balance(cp, NET41, "speed", "1"), ""},
        {balance(R"({"type":"cart_pole","velocities":true})", NET41, "steps", "1"), ""},
        {balance(cp, NET41, "steps", "1", R"("extra":1,)"), ""},
        {"[" + cp + "," + NET41 + R"(,"steps"])", ""},
        {"{", ""},
    };
    for (const auto& c : cases) {
        auto b = Balance::parse(c.text);
        ASSERT_FALSE(b) << c.text;
        if (!c.message.empty()) {
            EXPECT_EQ(b.error(), c.message);
        } else {
            EXPECT_EQ(b.error().rfind("invalid problem `", 0), 0u) << b.error();
        }
    }
    EXPECT_NE(
        Balance::parse(balance(cp, NET41, "steps", "1", R"("extra":1,)"))
            .error()
            .find("unknown field `extra`, expected one of `task`, `network`, `fitness`, `steps`"),
        std::string::npos);
    // The array form is positional, so three elements fail on the count and not on a named missing
    // field.
    EXPECT_NE(Balance::parse("[" + cp + "," + NET41 + R"(,"steps"])")
                  .error()
                  .find("struct BalanceConfig with 4 elements"),
              std::string::npos);
}

TEST(Balance, Evaluate) {
    auto b = Balance::parse(balance(R"({"type":"cart_pole"})", NET41, "steps", "1000"));
    ASSERT_TRUE(b);
    // The weights come in input order with the bias last, so these are the gains of `Linear` and
    // the pole stays up for all 1000 steps. All-zero weights act like `Constant(0.0)` and score
    // its 22.
    EXPECT_EQ(b->value(std::vector<double>{0.5, 0.5, 2, 1, 0}), 1000.0);
    EXPECT_EQ(b->value(std::vector<double>(5, 0.0)), 22.0);
    EXPECT_EQ(b->evaluate(std::vector<double>(4)).error(), "the network has 5 weights, not 4");
    // The same length error that `evaluate` explains in words comes out of `value` as NaN.
    EXPECT_TRUE(std::isnan(b->value(std::vector<double>(4))));
    Cancel cancel{true};
    // A raised flag makes the policy fail at its first step, so the score is 0 steps and not an
    // error.
    EXPECT_EQ(b->value(std::vector<double>{0.5, 0.5, 2, 1, 0}, &cancel), 0.0);
    auto zero = Balance::parse(balance(R"({"type":"cart_pole"})", NET41, "steps", "0"));
    EXPECT_EQ(zero->value(std::vector<double>{0.5, 0.5, 2, 1, 0}), 0.0);
    auto damping = Balance::parse(balance(
        R"({"type":"double_pole","velocities":true})",
        R"({"type":"mlp","layers":[6,1],"activation":"identity","output_activation":"identity","bias":true})",
        "damping", "0"));
    ASSERT_TRUE(damping);
    // The damping score ignores the step setting: with 0 steps it still equals what
    // `damping_fitness` gives for a zero policy. The 7 weights are six inputs plus the bias.
    EXPECT_EQ(damping->value(std::vector<double>(7, 0.0)), 0.0028000000000000004);
}

TEST(Balance, FitnessOfARun) {
    auto b = Balance::parse(balance(R"({"type":"cart_pole"})", NET41, "steps", "1000"));
    Cancel abort{false};
    // The adapter is handed the address of `abort`, and raising the flag later changes its
    // results, so the flag must outlive it.
    BalanceProblemFitness<brenvald::genome::real::Reals> f(*b, &abort);
    using Kind = brenvald::engine::Value::Kind;
    const auto v = f.evaluate(brenvald::genome::real::Reals({0.5, 0.5, 2, 1, 0}));
    EXPECT_EQ(v.kind, Kind::Ready);
    EXPECT_EQ(v.score, 1000.0);
    // A genome of the wrong length becomes `Invalid` instead of a NaN score.
    EXPECT_EQ(f.evaluate(brenvald::genome::real::Reals({0, 0, 0, 0})).kind, Kind::Invalid);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN weight is not a length error: the episode still runs and yields a ready score.
    EXPECT_EQ(f.evaluate(brenvald::genome::real::Reals({nan, 0, 0, 0, 0})).kind, Kind::Ready);
    abort = true;
    // After an abort the result is `Invalid`, unlike the 0.0 from `Balance::value`, so an
    // interrupted evaluation is not mistaken for a poor genome.
    EXPECT_EQ(f.evaluate(brenvald::genome::real::Reals({0.5, 0.5, 2, 1, 0})).kind, Kind::Invalid);
}

}  // namespace

}  // namespace test_tasks
