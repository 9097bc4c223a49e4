#pragma once
// One single-objective result of a fitness function, and its conversion into
// the fitness told to an algorithm.
#include <cstdint>

#include "engine/info.hpp"
#include "error.hpp"
#include "fitness.hpp"

namespace brenvald::engine {

struct Value {
    enum class Kind : std::uint8_t {
        Score = 0,        // a plain score
        Constrained = 1,  // a score and a constraint violation
        Invalid = 2,      // no score: nothing usable, or the run is aborting
        Ready = 3,        // a fitness exactly as a built-in problem computed it
    };
    Kind kind = Kind::Invalid;
    double score = 0.0;
    double violation = 0.0;
    info::Info info;  // optional record for the info store

    static Value of_score(double s) { return Value{Kind::Score, s, 0.0, {}}; }
    static Value of_constrained(double s, double v) { return Value{Kind::Constrained, s, v, {}}; }
    static Value invalid() { return Value{}; }
    static Value ready(double s, double v) { return Value{Kind::Ready, s, v, {}}; }
};

// The result of one evaluation step: a value (a fitness, or the scores of a
// multi-objective run) or an error, and an optional info.
template <class R>
struct Evaluated {
    Result<R> result;
    info::Info info;
};
using Evaluation = Evaluated<fitness::Fitness>;

// Score: NaN -> NanFitness. Constrained: NaN violation -> NanFitness, a
// violation below 0 -> InvalidFitness, NaN score -> NanFitness. Invalid ->
// the invalid fitness. Ready -> unchecked, but a NaN or negative violation is
// a Bug. Every -0.0 becomes +0.0.
Evaluation into_evaluation(Value value);

}  // namespace brenvald::engine
