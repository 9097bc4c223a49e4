// Nelder-Mead and first-order descent on their own: the time per iteration
// of Nelder-Mead (not speculative, absolute initial step 0.05) on Rosenbrock
// at n = 2 and 10 from (-1.2, 1, -1.2, 1, ...), without the fitness; the time of one first-order
// generation (ask, tell with a supplied gradient) at n = 10, 1,000 and 100,000; and at n = 1,000
// the time of building one round of forward-difference points beside the time of evaluating them
// with a native sphere. Built with -DBRENVALD_BENCH=ON; bench/local.py runs it beside scipy (the
// evaluations to 1e-8 are counted there, with the very function scipy gets). Prints one "name
// value" line per figure.
#include <chrono>
#include <cstdio>
#include <vector>

#include "methods/first_order/algorithm.hpp"
#include "methods/nelder_mead/algorithm.hpp"

using namespace brenvald;
using genome::real::Real;
using genome::real::Reals;
using Clock = std::chrono::steady_clock;

namespace {

double rosenbrock(const Reals& g) {
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < g.len(); ++i) {
        const double a = g[i + 1] - g[i] * g[i];
        const double b = 1.0 - g[i];
        s += 100.0 * a * a + b * b;
    }
    return s;
}

double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += x * x;
    return s;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void nelder_mead(std::size_t n) {
    std::vector<double> start(n, 1.0);
    for (std::size_t i = 0; i < n; i += 2) start[i] = -1.2;
    auto build = [&] {
        return proven(algorithm::nelder_mead::NelderMeadBuilder(
                          proven(Real::uniform(n, {-5.0, 5.0}), "r"), fitness::Objective::Minimize)
                          .initial_genome(Reals(start))
                          .initial_step(algorithm::nelder_mead::initial_step::Absolute{0.05})
                          .tolerance(1e-15)
                          .seed(1)
                          .build(),
                      "nm");
    };
    // Time per iteration without the fitness: the values are told from a
    // table filled beforehand by a run of the same length.
    auto timed = build();
    std::vector<std::vector<fitness::Fitness>> told;
    {
        auto r = build();
        for (int i = 0; i < 2000; ++i) {
            auto c = r.ask();
            std::vector<fitness::Fitness> v;
            for (const auto& g : c) v.push_back(proven(fitness::Fitness::of(rosenbrock(g)), "f"));
            (void)r.tell(v);
            told.push_back(std::move(v));
        }
    }
    const auto t0 = Clock::now();
    for (const auto& v : told) {
        timed.ask();
        (void)timed.tell(v);
    }
    const double per = seconds(Clock::now() - t0) / static_cast<double>(timed.iterations());
    std::printf("nm_us_per_iteration_n%zu %g\n", n, per * 1e6);
}

void first_order_step(std::size_t n, bool adam) {
    namespace fo = algorithm::first_order;
    const fo::Step rule =
        adam ? fo::Step(fo::step::Adam{1e-3}) : fo::Step(fo::step::Gradient{1e-3});
    auto a = proven(fo::FirstOrderBuilder(proven(Real::uniform(n, {-1e9, 1e9}), "r"),
                                          fitness::Objective::Minimize, rule)
                        .gradients(gradient::source::Supplied{})
                        .gradient_tolerance(0)
                        .step_tolerance(0)
                        .seed(1)
                        .build(),
                    "fo");
    std::vector<double> g(n, 1.0);
    const std::vector<fitness::Fitness> v{proven(fitness::Fitness::of(1.0), "f")};
    engine::extras::Evaluations e;
    e.values = v;
    e.gradients = std::span<const double>(g);
    e.genes = n;
    const int rounds = n >= 100000 ? 200 : 20000;
    const auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        a.ask();
        (void)a.tell_evaluations(e);
    }
    std::printf("fo_%s_us_per_generation_n%zu %g\n", adam ? "adam" : "gradient", n,
                seconds(Clock::now() - t0) / rounds * 1e6);
}

void stencil_points(std::size_t n) {
    namespace fo = algorithm::first_order;
    auto a = proven(fo::FirstOrderBuilder(proven(Real::uniform(n, {-5, 5}), "r"),
                                          fitness::Objective::Minimize, fo::step::Gradient{1e-3})
                        .gradients(gradient::source::Forward{})
                        .seed(1)
                        .build(),
                    "fo");
    std::vector<fitness::Fitness> values(n + 1, proven(fitness::Fitness::of(1.0), "f"));
    double build = 0.0;
    double evaluate = 0.0;
    volatile double sink = 0.0;
    for (int round = 0; round < 20; ++round) {
        const auto t0 = Clock::now();
        auto c = a.ask();
        const auto t1 = Clock::now();
        for (std::size_t k = 0; k < c.size(); ++k)
            values[k] = proven(fitness::Fitness::of(sphere(c.genome(k))), "f");
        const auto t2 = Clock::now();
        sink = sink + values[0].value();
        (void)a.tell(values);
        build += seconds(t1 - t0);
        evaluate += seconds(t2 - t1);
    }
    std::printf("fd_build_ms_n%zu %g\n", n, build / 20 * 1e3);
    std::printf("fd_evaluate_ms_n%zu %g\n", n, evaluate / 20 * 1e3);
}

}  // namespace

int main() {
    nelder_mead(2);
    nelder_mead(10);
    for (std::size_t n : {10, 1000, 100000}) {
        first_order_step(n, false);
        first_order_step(n, true);
    }
    stencil_points(1000);
    return 0;
}
