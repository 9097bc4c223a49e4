/*
 * Reads pole-balancing problems from JSON and scores weight vectors on them. Balance::parse builds
 * a Task and a Network and checks that they fit together; after that, evaluate lends the network,
 * bound to the weights, to the task as a policy. BalanceProblemFitness puts this behind the
 * engine's fitness interface, with a genome's genes as the weights. A shared cancel flag runs
 * through it all: the wrapper Cancellable turns it into NaN actions, the recorder polls it between
 * steps, and the fitness checks it before and after scoring.
 */
#include "assemble/network/tasks.hpp"

#include <limits>

#include "text/fill.hpp"

namespace brenvald::assemble::tasks {

namespace json = brenvald::json;
using brenvald::text::fill;

constexpr auto describe(json::Tag<CartPoleConfig>) {
    return json::record("struct variant TaskConfig::CartPole");
}

constexpr auto describe(json::Tag<DoublePoleConfig>) {
    return json::record("struct variant TaskConfig::DoublePole",
                        json::field<&DoublePoleConfig::velocities>("velocities"));
}

// The names stand in the order of the variant's alternatives: cart_pole for CartPoleConfig,
// double_pole for DoublePoleConfig. Keep the two lists in step.
constexpr auto describe(json::Tag<TaskConfig>) {
    return json::tagged<TaskConfig>("TaskConfig", "cart_pole", "double_pole");
}

// Listed in the order of the enumerators of BalanceFitness.
constexpr auto describe(json::Tag<BalanceFitness>) {
    return json::names<BalanceFitness>("steps", "damping");
}

constexpr auto describe(json::Tag<BalanceConfig>) {
    return json::record("struct BalanceConfig", json::field<&BalanceConfig::task>("task"),
                        json::field<&BalanceConfig::network>("network"),
                        json::field<&BalanceConfig::fitness>("fitness"),
                        json::field<&BalanceConfig::steps>("steps"));
}

json::Status read(const json::Cursor& c, TaskConfig& out) { return json::read_described(c, out); }

std::expected<TaskConfig, Message> read_task(std::string_view text) {
    auto r = json::from_text<TaskConfig>(text);
    if (!r) return std::unexpected(fill("invalid task `{}`: {}", r.error().path, r.error().text()));
    return std::move(*r);
}

// ---- Tasks -----------------------------------------------------------------

Task Task::build(const TaskConfig& description) {
    // A default Task already holds a CartPole, the first alternative, so only the double pole
    // needs a branch.
    Task t;
    if (const auto* d = std::get_if<DoublePoleConfig>(&description)) {
        t.kind_ = control::DoublePole(d->velocities);
    }
    return t;
}

std::size_t Task::observations() const {
    // This is what the policy sees, not what an episode records: a double pole without velocities
    // shows 3 values, yet row_size() stays 6.
    if (const auto* d = std::get_if<control::DoublePole>(&kind_)) return d->velocities ? 6 : 3;
    return 4;
}

std::uint32_t Task::run(control::Policy& policy, std::uint32_t steps) const {
    return std::visit([&](const auto& t) { return t.run(policy, steps); }, kind_);
}

// The double pole brings its own test. A cart pole is solved when one run lasts the full
// SUCCESS_STEPS; a run that ends a step earlier returns less and doesn't count.
bool Task::solved(control::Policy& policy) const {
    if (const auto* d = std::get_if<control::DoublePole>(&kind_)) return d->solved(policy);
    return run(policy, control::SUCCESS_STEPS) == control::SUCCESS_STEPS;
}

double Task::damping_fitness(control::Policy& policy) const {
    // std::get throws std::bad_variant_access on a cart pole. Balance keeps clear of that twice:
    // parse refuses the pairing, and evaluate tests double_pole() first.
    return std::get<control::DoublePole>(kind_).damping_fitness(policy);
}

std::uint32_t Task::generalization(control::Policy& policy) const {
    return std::get<control::DoublePole>(kind_).generalization(policy);
}

namespace {

// Plays one episode on its own copy of the cart and appends 2 + 2N values a step: 4 with one pole,
// 6 with two. The caller's rows are kept and extended, and rows already written stay there when
// the episode is cancelled or too long.
template <std::size_t N>
Task::EpisodeEnd record(control::Cart<N> c, bool velocities, control::Policy& policy,
                        std::uint32_t steps, std::vector<double>& rows, const Cancel* cancel,
                        std::uint64_t max_rows) {
    // Starts from the start state, whatever state the task's cart holds. The loop works on this
    // local `c`, which is why its state can be read back after each step.
    c.state = c.start;
    control::ControlLoop<N> loop(c, policy, velocities);
    for (std::uint64_t i = 0; i < steps; ++i) {
        // Tested before the step, so the limit itself is allowed. With max_rows = 2 and steps = 3,
        // two rows are written and the third pass returns too_long; with steps = 2, or a pole that
        // falls on the second step, the end is done.
        if (i >= max_rows) return Task::EpisodeEnd::too_long;
        if (cancel && cancel->load(std::memory_order_relaxed)) return Task::EpisodeEnd::cancelled;
        // Kept until the row is written, so that the state of the failing step is recorded before
        // the loop breaks.
        const bool live = loop.step();
        const auto& s = c.state;
        rows.push_back(s.position);
        rows.push_back(s.velocity);
        for (std::size_t k = 0; k < N; ++k) {
            rows.push_back(s.angles[k]);
            rows.push_back(s.angular_velocities[k]);
        }
        if (!live) break;
    }
    return Task::EpisodeEnd::done;
}

}  // namespace

Task::EpisodeEnd Task::episode(control::Policy& policy, std::uint32_t steps,
                               std::vector<double>& rows, const Cancel* cancel,
                               std::uint64_t max_rows) const {
    if (const auto* d = std::get_if<control::DoublePole>(&kind_)) {
        return record(d->cart, d->velocities, policy, steps, rows, cancel, max_rows);
    }
    // A cart pole has no velocities setting: its policy is given them, in line with the 4
    // observations.
    return record(std::get<control::CartPole>(kind_).cart, true, policy, steps, rows, cancel,
                  max_rows);
}

std::optional<Message> shape_message(const Task& task, std::size_t inputs, std::size_t outputs) {
    if (inputs == task.observations() && outputs == 1) return std::nullopt;
    return fill("{} needs a network of {} inputs and 1 output, not {} inputs and {} outputs",
                task.name(), task.observations(), inputs, outputs);
}

// Once the flag is up the inner policy isn't called at all, so its state stays as it was. The load
// can be relaxed because the flag announces no other data; seeing it a step late only delays the
// end.
void Cancellable::act(std::span<const double> observation, std::span<double> action) {
    if (cancel_.load(std::memory_order_relaxed)) {
        for (double& a : action) a = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    inner_.act(observation, action);
}

// ---- Balance -----------------------------------------------------------------

std::expected<Balance, Message> Balance::parse(std::string_view text) {
    auto invalid = [](const json::ReadError& e) {
        return std::unexpected(fill("invalid problem `{}`: {}", e.path, e.text()));
    };
    // Text after the document is let through here and refused by trailing_error below, so a
    // mistake in the description is reported ahead of trailing text.
    auto doc = json::parse(text, json::Trailing::ignore, json::KeyStep::unknown);
    if (!doc) return invalid(doc.error());
    const json::Value root = doc->root();
    // A top-level "type" is not part of the description: the same text serves
    // `run`, which dispatches on it.
    BalanceConfig config;
    json::Cursor cursor(root, json::Mode::text, nullptr, root.kind() == json::Kind::object);
    if (auto s = json::read_described(cursor, config); !s) {
        json::Failure& f = s.error();
        // A failure that has no position of its own is placed at the end of the root value before
        // finish makes the reported error from it.
        if (!f.offset) f.offset = root.end();
        return invalid(json::finish(std::move(f), root.document()));
    }
    if (auto e = json::trailing_error(*doc)) return invalid(*e);

    Balance b;
    b.task_ = Task::build(config.task);
    auto network = networks::Network::build(config.network);
    if (!network) return std::unexpected(std::move(network.error()));
    b.network_ = std::move(*network);
    // Checked once here, so evaluate needn't compare shapes again. A cart pole, for instance,
    // takes a network of 4 inputs and 1 output.
    if (auto m = shape_message(b.task_, b.network_.inputs(), b.network_.outputs())) {
        return std::unexpected(std::move(*m));
    }
    if (config.fitness == BalanceFitness::damping && !b.task_.double_pole()) {
        return std::unexpected(Message("the damping fitness is DoublePole's, not CartPole's"));
    }
    b.fitness_ = config.fitness;
    b.steps_ = config.steps;
    return b;
}

std::expected<double, Message> Balance::evaluate(std::span<const double> weights,
                                                 const Cancel* cancel) const {
    // Stays NaN unless `score` writes it. A message therefore means that the weights couldn't be
    // bound, while a NaN result means that a policy ran or was lent but gave no number.
    double out = std::numeric_limits<double>::quiet_NaN();
    auto score = [&](control::Policy& p) {
        if (fitness_ == BalanceFitness::damping) {
            if (task_.double_pole()) out = task_.damping_fitness(p);
        } else {
            out = task_.run(p, steps_);
        }
    };
    auto m = network_.with_policy(weights, [&](control::Policy& policy) {
        if (cancel == nullptr) return score(policy);
        Cancellable c(policy, *cancel);
        score(c);
    });
    if (m) return std::unexpected(std::move(*m));
    return out;
}

double Balance::value(std::span<const double> weights, const Cancel* cancel) const {
    auto v = evaluate(weights, cancel);
    // `*v != *v` is true for NaN only. Adding 0.0 below turns -0.0 into 0.0 and leaves other
    // values alone, so equal scores also have equal bits.
    if (!v || *v != *v) return std::numeric_limits<double>::quiet_NaN();
    return *v + 0.0;
}

template <class G>
brenvald::engine::Value BalanceProblemFitness<G>::evaluate(const G& genome) const {
    using brenvald::engine::Value;
    if (abort_ && abort_->load(std::memory_order_relaxed)) return Value::invalid();
    const double v = balance_.value(genome.genes, abort_);
    // The flag is read again because a cancelled episode can still end with an ordinary number,
    // the steps survived so far. Without this second look that cut-short score would pass as a
    // real fitness.
    if (v != v || (abort_ && abort_->load(std::memory_order_relaxed))) return Value::invalid();
    return Value::ready(v, 0.0);
}

// The header declares these two instantiations extern and the member's body is in this file, so
// another genome type needs a line both here and there.
template class BalanceProblemFitness<brenvald::genome::real::Reals>;
template class BalanceProblemFitness<brenvald::genome::adaptive::AdaptiveReals>;

}  // namespace brenvald::assemble::tasks
