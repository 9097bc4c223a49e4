#pragma once
// What the tests of the continuous population methods share: the search
// box, a shifted sphere, one ask/tell cycle, a builder's error text, the
// engine's fitness function over the sphere and a run through the engine.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace continuous_support {

using brenvald::fitness::Fitness;
using brenvald::genome::real::Reals;

inline brenvald::genome::real::Real space(std::size_t n = 3, double lo = -5.0, double hi = 5.0) {
    return brenvald::proven(brenvald::genome::real::Real::uniform(n, {lo, hi}), "space");
}

inline Fitness of(double v) { return brenvald::proven(Fitness::of(v), "fitness"); }

// Minimum 0 at every gene 1.
inline double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += (x - 1.0) * (x - 1.0);
    return s;
}

inline double rosenbrock(const Reals& g) {
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < g.len(); ++i) {
        const double a = g[i + 1] - g[i] * g[i];
        const double b = 1.0 - g[i];
        s += 100.0 * a * a + b * b;
    }
    return s;
}

// One ask and tell, the values from f.
template <class A, class F>
void step(A& a, F&& f) {
    auto c = a.ask();
    std::vector<Fitness> values;
    for (const auto& g : c) values.push_back(f(g));
    ASSERT_TRUE(a.tell(values).has_value());
}

template <class A>
void step(A& a) {
    step(a, [](const Reals& g) { return of(sphere(g)); });
}

// "built", or the text of the builder's error.
template <class B>
std::string error_text(B&& b) {
    auto r = std::forward<B>(b).build();
    if (r) return "built";
    return r.error().text();
}

struct Sphere final : brenvald::engine::FitnessFunction<Reals> {
    brenvald::engine::Value evaluate(const Reals& g) const override {
        return brenvald::engine::Value::of_score(sphere(g));
    }
};

// The engine over the algorithm and the sphere, stopping after so many
// generations.
template <class A>
brenvald::engine::Engine<Reals> sphere_engine(A a, std::uint64_t generations) {
    brenvald::engine::Engine<Reals> e(std::make_unique<A>(std::move(a)), std::make_unique<Sphere>());
    return std::move(e).stop_when(brenvald::engine::stop::Stop::generations(generations));
}

// The saved algorithm after a run of so many generations on the sphere.
template <class A>
serial_check::Bytes engine_bytes(A a, std::uint64_t generations) {
    auto e = sphere_engine(std::move(a), generations);
    auto out = e.run();
    EXPECT_TRUE(out.has_value());
    return brenvald::serial::encode(dynamic_cast<const A&>(e.algorithm()));
}

}  // namespace continuous_support
