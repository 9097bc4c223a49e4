#pragma once
// The pole-balancing tasks as the binding describes them (JSON), the episode
// recorder, and the balance problem: a task and a network whose weights a
// genome holds, scored natively. Needs no Python.
#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assemble/network/networks.hpp"
#include "engine/fitness_function.hpp"
#include "genome/adaptive.hpp"
#include "genome/real.hpp"
#include "json/read.hpp"
#include "problems/control.hpp"

namespace brenvald::assemble::tasks {

namespace control = brenvald::problems::control;
using networks::Message;

struct CartPoleConfig {};
struct DoublePoleConfig {
    bool velocities = false;
};

// Tagged by "type": "cart_pole" (no further key) or "double_pole" with "velocities".
struct TaskConfig : std::variant<CartPoleConfig, DoublePoleConfig> {
    using variant::variant;
};
brenvald::json::Status read(const brenvald::json::Cursor& c, TaskConfig& out);

// The text reading of a description: "invalid task `{}`: {}" on failure.
std::expected<TaskConfig, Message> read_task(std::string_view text);

// Raised flag: the policy's actions turn NaN, which fails the step, so every
// episode then ends at once without touching the dynamics.
using Cancel = std::atomic<bool>;

// The most rows an episode records, and the message of an episode that
// would record more.
inline constexpr std::uint64_t MAX_EPISODE_ROWS = 16777216;  // 2^24
inline constexpr const char* EPISODE_TOO_LONG =
    "an episode records at most 16777216 (2^24) rows: ask for at most that many steps";

// A task ready to run; never changed: every operation works on a copy.
class Task {
  public:
    static Task build(const TaskConfig& description);

    bool double_pole() const { return kind_.index() == 1; }
    // "CartPole" or "DoublePole".
    const char* name() const { return double_pole() ? "DoublePole" : "CartPole"; }
    std::size_t observations() const;
    // Values of an episode row: 4 or 6.
    std::size_t row_size() const { return double_pole() ? 6 : 4; }

    std::uint32_t run(control::Policy& policy, std::uint32_t steps) const;
    bool solved(control::Policy& policy) const;
    // Double pole only (a Bug otherwise).
    double damping_fitness(control::Policy& policy) const;
    std::uint32_t generalization(control::Policy& policy) const;

    enum class EpisodeEnd { done, too_long, cancelled };
    // Appends the state after each step, the failing step included; rows
    // grow as the episode runs, never more than `max_rows`. A std::bad_alloc
    // passes out.
    EpisodeEnd episode(control::Policy& policy, std::uint32_t steps, std::vector<double>& rows,
                       const Cancel* cancel = nullptr,
                       std::uint64_t max_rows = MAX_EPISODE_ROWS) const;

  private:
    std::variant<control::CartPole, control::DoublePole> kind_;
};

// The message of a network of the wrong shape for the task, if it is.
std::optional<Message> shape_message(const Task& task, std::size_t inputs, std::size_t outputs);

// Wraps a policy: NaN actions once `cancel` is raised.
class Cancellable final : public control::Policy {
  public:
    Cancellable(control::Policy& inner, const Cancel& cancel) : inner_(inner), cancel_(cancel) {}
    void act(std::span<const double> observation, std::span<double> action) override;
    void reset() override { inner_.reset(); }

  private:
    control::Policy& inner_;
    const Cancel& cancel_;
};

enum class BalanceFitness { steps, damping };

struct BalanceConfig {
    TaskConfig task;
    networks::NetworkConfig network;
    BalanceFitness fitness = BalanceFitness::steps;
    std::uint32_t steps = 0;
};

// A checked balance problem: read only after it is made.
class Balance {
  public:
    // Every failure is the message of a ValueError.
    static std::expected<Balance, Message> parse(std::string_view text);

    const networks::Network& network() const { return network_; }
    const Task& task() const { return task_; }

    // The fitness of one weight vector, or the message when it has none.
    std::expected<double, Message> evaluate(std::span<const double> weights,
                                            const Cancel* cancel = nullptr) const;
    // `evaluate` under the value rule: NaN for no value, else the value + 0.0.
    double value(std::span<const double> weights, const Cancel* cancel = nullptr) const;

  private:
    Task task_;
    networks::Network network_;
    BalanceFitness fitness_ = BalanceFitness::steps;
    std::uint32_t steps_ = 0;
};

// The fitness of a run over a balance problem: the genes are the weights.
// While `abort` is raised, the invalid fitness without evaluating.
template <class G>
class BalanceProblemFitness final : public brenvald::engine::FitnessFunction<G> {
  public:
    BalanceProblemFitness(const Balance& balance, const Cancel* abort)
        : balance_(balance), abort_(abort) {}
    brenvald::engine::Value evaluate(const G& genome) const override;

  private:
    const Balance& balance_;
    const Cancel* abort_;
};

extern template class BalanceProblemFitness<brenvald::genome::real::Reals>;
extern template class BalanceProblemFitness<brenvald::genome::adaptive::AdaptiveReals>;

}  // namespace brenvald::assemble::tasks
