/*
 * Simulates a cart carrying one or two poles and scores controllers by how long they keep it
 * balanced. `step` turns an action into a force and integrates the state over two Runge-Kutta
 * substeps, each calling `derivative` four times; `live` then judges the result. The sign of the
 * track's normal force is carried from one evaluation to the next, so a cart's steps depend on
 * their order. Episodes run on copies of a cart, with that sign set to 1 and the policy reset
 * first, so the tests leave the task objects unchanged.
 */
#include "problems/control.hpp"

#include <cmath>

#include "error.hpp"
#include "math.hpp"

namespace brenvald::problems::control {

namespace {

constexpr double START_ANGLE = 0.06981317007977318;  // 4 degrees

// Returns 0 for zeros and for NaN, so a cart at rest feels no track friction and a zero normal
// force does not flip the sign.
double sign_of(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

// Computes k * h + y for each component: the trial state reached from y by following slope k for
// time h.
template <std::size_t N>
CartState<N> axpy(const CartState<N>& k, double h, const CartState<N>& y) {
    CartState<N> r;
    r.position = k.position * h + y.position;
    r.velocity = k.velocity * h + y.velocity;
    for (std::size_t i = 0; i < N; ++i) {
        r.angles[i] = k.angles[i] * h + y.angles[i];
        r.angular_velocities[i] = k.angular_velocities[i] * h + y.angular_velocities[i];
    }
    return r;
}

double combine(double a, double b, double c, double d, double y) {
    // The weights 1, 2, 2, 1 are scaled by 0.01 / 6, so one substep covers 0.01 time units,
    // matching the 0.005 and 0.01 offsets in `rk4`.
    return (((a + 2.0 * b) + 2.0 * c) + d) * 0.0016666666666666668 + y;
}

template <std::size_t N>
CartState<N> rk4(const Cart<N>& cart, const CartState<N>& y, double f, double& sign) {
    // All four stages share `sign` by reference: a flip in one stage is what the next one starts
    // from, so the evaluation order matters.
    const CartState<N> k1 = cart.derivative(y, f, sign);
    const CartState<N> k2 = cart.derivative(axpy(k1, 0.005, y), f, sign);
    const CartState<N> k3 = cart.derivative(axpy(k2, 0.005, y), f, sign);
    const CartState<N> k4 = cart.derivative(axpy(k3, 0.01, y), f, sign);
    CartState<N> r;
    r.position = combine(k1.position, k2.position, k3.position, k4.position, y.position);
    r.velocity = combine(k1.velocity, k2.velocity, k3.velocity, k4.velocity, y.velocity);
    for (std::size_t i = 0; i < N; ++i) {
        r.angles[i] = combine(k1.angles[i], k2.angles[i], k3.angles[i], k4.angles[i], y.angles[i]);
        r.angular_velocities[i] =
            combine(k1.angular_velocities[i], k2.angular_velocities[i], k3.angular_velocities[i],
                    k4.angular_velocities[i], y.angular_velocities[i]);
    }
    return r;
}

// An episode of at most `steps` from the cart's own state with sigma 1.
template <std::size_t N>
std::uint32_t episode(Cart<N> c, Policy& policy, std::uint32_t steps, bool velocities) {
    // The loop holds a reference to c, which is this function's own copy, so the caller's cart
    // does not move.
    ControlLoop<N> loop(c, policy, velocities);
    for (std::uint32_t i = 0; i < steps; ++i) {
        // i counts the steps that ended live; failing on the very first step returns 0.
        if (!loop.step()) return i;
    }
    return steps;
}

}  // namespace

double force(double action) {
    // Explicit comparisons: a NaN action stays NaN.
    double a = action;
    if (a > 1.0) a = 1.0;
    if (a < -1.0) a = -1.0;
    double f = 10.0 * a;
    // A zero action, negative zero included, is pushed in the positive direction: 0 gives
    // 0.0390625 and -0.001 gives -0.0390625. NaN fails the comparison and passes through.
    if (std::fabs(f) < MIN_FORCE) f = f < 0.0 ? -MIN_FORCE : MIN_FORCE;
    return f;
}

// Eliminates the poles' angular accelerations first: their effects are gathered into a force ft, a
// mass mt, and b and n0, which express the normal force as b * acc + n0. The cart's acceleration
// then follows from one linear equation, and each pole's from the cart's.
template <std::size_t N>
CartState<N> Cart<N>::derivative(const CartState<N>& s, double f, double& sign) const {
    std::array<double, N> sn{}, cs{}, a{};
    double ft = 0.0, mt = 1.0, b = 0.0, n0 = 1.0;
    // The leading 1.0 here and in mt is the cart's own mass. With one pole of 0.1, the resting
    // weight is 1.1 * 9.8 = 10.78.
    for (std::size_t i = 0; i < N; ++i) n0 = n0 + masses[i];
    n0 = n0 * 9.8;
    for (std::size_t i = 0; i < N; ++i) {
        const auto sc = math::sincos(s.angles[i]);
        sn[i] = sc.sin;
        cs[i] = sc.cos;
        const double m = masses[i], l = half_lengths[i], w = s.angular_velocities[i];
        a[i] = 9.8 * sn[i] - (pole_friction * w) / (m * l);
        const double fi = m * l * w * w * sn[i] - m * 0.75 * a[i] * cs[i];
        const double ei = (1.0 - cs[i] * 0.75 * cs[i]) * m;
        const double bi = m * 0.75 * cs[i] * sn[i];
        const double qi = (l * w * w * cs[i] + a[i] * 0.75 * sn[i]) * m;
        ft = ft + fi;
        mt = mt + ei;
        b = b + bi;
        n0 = n0 - qi;
    }
    const double sv = sign_of(s.velocity);
    auto acceleration = [&] {
        // Friction depends on the normal force, which depends on the acceleration. Solving acc *
        // mt = f - k * (b * acc + n0) + ft for acc puts b * k in the denominator.
        const double k = sign * cart_friction * sv;
        return ((f - k * n0) + ft) / (b * k + mt);
    };
    double acc = acceleration();
    const double normal = b * acc + n0;
    // The first solution assumed a sign for the normal force. If the outcome contradicts it, the
    // sign is flipped and the equation solved once more; the lambda sees the new value by
    // reference.
    if (sign_of(normal) == -sign) {
        sign = -sign;
        acc = acceleration();
    }
    CartState<N> d;
    d.position = s.velocity;
    d.velocity = acc;
    for (std::size_t i = 0; i < N; ++i) {
        d.angles[i] = s.angular_velocities[i];
        d.angular_velocities[i] = (a[i] - cs[i] * acc) * (0.75 / half_lengths[i]);
    }
    return d;
}

template <std::size_t N>
bool Cart<N>::step(double action) {
    const double f = force(action);
    double sign = normal_sign;
    // The force is held over two substeps, so one control step spans 0.02. The sign lives in a
    // local until both are done.
    CartState<N> y = rk4(*this, state, f, sign);
    y = rk4(*this, y, f, sign);
    state = y;
    normal_sign = sign;
    return live();
}

template <std::size_t N>
bool Cart<N>::live() const {
    // Written as a negated <= so that a NaN position or angle counts as failure.
    if (!(std::fabs(state.position) <= TRACK)) return false;
    for (double t : state.angles) {
        if (!(std::fabs(t) <= failure_angle)) return false;
    }
    return true;
}

template <std::size_t N>
void Cart<N>::observe(std::span<double> out, bool velocities) const {
    const std::size_t size = velocities ? 2 * N + 2 : N + 1;
    expect(out.size() >= size, "an observation buffer of the task's size");
    std::size_t at = 0;
    // Position and angles are divided by their failure limits, so they lie in [-1, 1] while the
    // cart is live; velocities are halved and have no such range. Each pole's angle is followed
    // directly by its angular velocity.
    out[at++] = state.position / TRACK;
    if (velocities) out[at++] = state.velocity * 0.5;
    for (std::size_t i = 0; i < N; ++i) {
        out[at++] = state.angles[i] / failure_angle;
        if (velocities) out[at++] = state.angular_velocities[i] * 0.5;
    }
}

template <std::size_t N>
std::uint32_t Cart<N>::run(Policy& policy, std::uint32_t steps, bool velocities) const {
    Cart<N> c = *this;
    // Episodes begin at `start`, whatever `state` the cart has reached.
    c.state = start;
    return episode(c, policy, steps, velocities);
}

template struct Cart<1>;
template struct Cart<2>;

CartPole::CartPole() {
    cart.masses = {0.1};
    cart.half_lengths = {0.5};
    cart.cart_friction = 0.0005;
    cart.pole_friction = 0.000002;
    // Twelve degrees in radians, about 0.2094.
    cart.failure_angle = 3.141592653589793 * 12.0 / 180.0;
    cart.start.angles = {START_ANGLE};
    cart.state = cart.start;
}

DoublePole::DoublePole(bool v) : velocities(v) {
    cart.masses = {0.1, 0.01};
    cart.half_lengths = {0.5, 0.05};
    cart.cart_friction = 0.0005;
    cart.pole_friction = 0.000002;
    cart.failure_angle = 0.6283185307179586;
    cart.start.angles = {START_ANGLE, 0.0};
    cart.state = cart.start;
}

bool DoublePole::solved(Policy& policy) const {
    // The long run comes first, so a controller that drops a pole skips the 625 generalization
    // episodes.
    if (run(policy, SUCCESS_STEPS) != SUCCESS_STEPS) return false;
    if (velocities) return true;
    return generalization(policy) >= GENERALIZATION_THRESHOLD;
}

double DoublePole::damping_fitness(Policy& policy) const {
    Cart<2> c = cart;
    c.state = c.start;
    c.normal_sign = 1.0;
    policy.reset();
    std::array<double, 100> history{};
    std::array<double, 6> observation{};
    const std::size_t size = velocities ? 6 : 3;
    std::array<double, 1> action{0.0};
    std::uint32_t t = DAMPING_STEPS;
    for (std::uint32_t i = 0; i < DAMPING_STEPS; ++i) {
        c.observe(std::span(observation).first(size), velocities);
        policy.act(std::span<const double>(observation).first(size), action);
        if (!c.step(action[0])) {
            t = i;
            break;
        }
        const auto& s = c.state;
        // A ring buffer: it keeps the last 100 live steps. A failing step leaves the loop before
        // it is recorded.
        history[i % 100] = ((std::fabs(s.position) + std::fabs(s.velocity)) + std::fabs(s.angles[0])) +
                           std::fabs(s.angular_velocities[0]);
    }
    const double u = t / 1000.0;
    if (t < 100) return u * 0.1 + 0.0;
    double sum = 0.0;
    // Slot t % 100 holds the oldest entry, so the sum runs from oldest to newest. With t = 250 it
    // starts at slot 50, which holds step 150. The early return for t < 100 ensures that every
    // slot is filled.
    for (std::uint32_t j = 0; j < 100; ++j) sum += history[(t + j) % 100];
    return u * 0.1 + (0.75 / sum) * 0.9;
}

std::array<double, 4> generalization_start(std::size_t i) {
    constexpr double V[] = {0.05, 0.25, 0.5, 0.75, 0.95};
    constexpr double R[] = {2.16, 1.35, 0.06283185307179587, 0.15009831567151233};
    // Reads i as a four-digit base-5 number, one digit per state variable. For i = 312 every digit
    // is 2, which picks 0.5 and gives the all-zero start.
    const std::size_t digits[] = {i / 125 % 5, i / 25 % 5, i / 5 % 5, i % 5};
    std::array<double, 4> s{};
    // Maps a fraction in [0, 1] onto [-R, R]: 0.05 of 2.16 gives -1.944.
    for (std::size_t k = 0; k < 4; ++k) s[k] = (2.0 * V[digits[k]]) * R[k] - R[k];
    return s;
}

std::uint32_t DoublePole::generalization(Policy& policy) const {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < 625; ++i) {
        const auto g = generalization_start(i);
        Cart<2> c = cart;
        // The second pole starts upright and at rest in every one of these episodes.
        c.start = CartState<2>{g[0], g[1], {g[2], 0.0}, {g[3], 0.0}};
        c.state = c.start;
        count += episode(c, policy, DAMPING_STEPS, velocities) == DAMPING_STEPS;
    }
    return count;
}

}  // namespace brenvald::problems::control
