#pragma once
// What the tests of the continuous population methods share: a shifted
// sphere, one ask/tell cycle, a builder's error text and the engine's
// fitness function over the sphere.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "fitness.hpp"
#include "genome/real.hpp"

namespace continuous_support {

using brenvald::fitness::Fitness;
using brenvald::genome::real::Reals;

inline Fitness of(double v) { return brenvald::proven(Fitness::of(v), "fitness"); }

// Minimum 0 at every gene 1.
inline double sphere(const Reals& g) {
    double s = 0.0;
    for (double x : g.genes) s += (x - 1.0) * (x - 1.0);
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

}  // namespace continuous_support
