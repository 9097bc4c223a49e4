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
            return {Fitness::unchecked(value.score, value.violation), std::move(value.info)};
    }
    throw Bug("unknown value kind");
}

}  // namespace brenvald::engine
