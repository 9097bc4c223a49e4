#include "engine/value.hpp"

namespace brenvald::engine {

Evaluation into_evaluation(Value value) {
    using fitness::Fitness;
    switch (value.kind) {
        case Value::Kind::Score:
            return {Fitness::constrained(value.score, 0.0), std::move(value.info)};
        case Value::Kind::Constrained:
            return {Fitness::constrained(value.score, value.violation), std::move(value.info)};
        case Value::Kind::Invalid:
            return {Fitness::invalid(), std::move(value.info)};
        case Value::Kind::Ready:
            // Built-in problems compute violations that are never NaN nor
            // negative; -0.0 is stored as +0.0 like every checked number.
            if (!(value.violation >= 0.0)) {
                throw Bug("a built-in problem's constraint violation is a number, never negative");
            }
            return {Fitness::unchecked(value.score + 0.0, value.violation + 0.0),
                    std::move(value.info)};
    }
    throw Bug("unknown value kind");
}

}  // namespace brenvald::engine
