#pragma once
// Pole balancing: a cart on a bounded track with one or two poles hinged on
// it, its equations of motion with friction, the control step, episodes under
// a controller and the standard tests of the double-pole task.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brenvald::problems::control {

// The episode length of `solved`.
inline constexpr std::uint32_t SUCCESS_STEPS = 100000;
// The episode length of `damping_fitness` and of each generalization start.
inline constexpr std::uint32_t DAMPING_STEPS = 1000;
// The generalization starts a controller without velocities must balance.
inline constexpr std::uint32_t GENERALIZATION_THRESHOLD = 200;

// The smallest force magnitude: the cart is always pushed.
inline constexpr double MIN_FORCE = 0.0390625;
inline constexpr double TRACK = 2.4;

template <std::size_t N>
struct CartState {
    double position = 0.0;
    double velocity = 0.0;
    std::array<double, N> angles{};
    std::array<double, N> angular_velocities{};
};

// A controller: writes its action, meant in [-1, 1], into the one slot.
class Policy {
  public:
    virtual ~Policy() = default;
    virtual void act(std::span<const double> observation, std::span<double> action) = 0;
    virtual void reset() {}
};

// The force of an action: clamped, scaled by 10 and kept at least 10/256 in
// magnitude; NaN passes.
double force(double action);

template <std::size_t N>
struct Cart {
    std::array<double, N> masses{};
    std::array<double, N> half_lengths{};
    CartState<N> start;
    CartState<N> state;
    double cart_friction = 0.0;
    double pole_friction = 0.0;
    double failure_angle = 0.0;
    double normal_sign = 1.0;

    // The time derivative under `force`; may flip `sign`.
    CartState<N> derivative(const CartState<N>& s, double force, double& sign) const;
    // One control step; whether the new state is live.
    bool step(double action);
    bool live() const;
    // Observation of the current state: 2N + 2 values, or N + 1 without velocities.
    void observe(std::span<double> out, bool velocities) const;
    // One episode from `start`; the steps balanced.
    std::uint32_t run(Policy& policy, std::uint32_t steps, bool velocities) const;
};

extern template struct Cart<1>;
extern template struct Cart<2>;

// An episode's control steps from the cart's current state: sigma 1 and the
// policy reset at the start; each step observes, asks the policy and moves.
template <std::size_t N>
class ControlLoop {
  public:
    ControlLoop(Cart<N>& cart, Policy& policy, bool velocities)
        : cart_(cart), policy_(policy), velocities_(velocities),
          size_(velocities ? 2 * N + 2 : N + 1) {
        cart_.normal_sign = 1.0;
        policy_.reset();
    }
    // Whether the new state is live.
    bool step() {
        cart_.observe(std::span(observation_).first(size_), velocities_);
        policy_.act(std::span<const double>(observation_).first(size_), action_);
        return cart_.step(action_[0]);
    }

  private:
    Cart<N>& cart_;
    Policy& policy_;
    bool velocities_;
    std::size_t size_;
    std::array<double, 2 * N + 2> observation_{};
    std::array<double, 1> action_{0.0};
};

struct CartPole {
    Cart<1> cart;

    CartPole();
    bool step(double action) { return cart.step(action); }
    std::uint32_t run(Policy& policy, std::uint32_t steps) const {
        return cart.run(policy, steps, true);
    }
};

struct DoublePole {
    Cart<2> cart;
    bool velocities = true;

    explicit DoublePole(bool velocities);
    bool step(double action) { return cart.step(action); }
    void observe(std::span<double> out) const { cart.observe(out, velocities); }
    std::uint32_t run(Policy& policy, std::uint32_t steps) const {
        return cart.run(policy, steps, velocities);
    }
    bool solved(Policy& policy) const;
    double damping_fitness(Policy& policy) const;
    std::uint32_t generalization(Policy& policy) const;
};

// The start (x, v, theta1, omega1) of generalization start i (0 to 624).
std::array<double, 4> generalization_start(std::size_t i);

}  // namespace brenvald::problems::control
