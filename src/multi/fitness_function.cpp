/*
 * Holds one evaluation's result under a kind tag and turns it into checked scores. The factories
 * check only the number of objectives and keep the numbers raw. into_scores then picks the
 * conversion by kind, and into_evaluation pairs its result with the info record.
 */
#include "multi/fitness_function.hpp"

#include <algorithm>

namespace brenvald::multi::engine {

namespace {

// Runs before the count is narrowed to eight bits and before of_scores copies into the fixed
// array, which a longer span would overrun.
void expect_count(std::size_t m) {
    expect(m >= scores::min_objectives && m <= scores::max_objectives,
           "a multi-objective value holds 2 to 6 objective values");
}

}  // namespace

MultiValue MultiValue::of_scores(std::span<const double> values) {
    expect_count(values.size());
    MultiValue v;
    v.kind_ = Kind::Scores;
    v.m_ = static_cast<std::uint8_t>(values.size());
    std::copy(values.begin(), values.end(), v.values_.begin());
    return v;
}

MultiValue MultiValue::of_constrained(std::span<const double> values, double violation) {
    MultiValue v = of_scores(values);
    // The count is checked and the numbers are copied by now; a NaN or negative violation is
    // stored as it is and becomes an error only in into_scores.
    v.kind_ = Kind::Constrained;
    v.violation_ = violation;
    return v;
}

MultiValue MultiValue::invalid(std::size_t m) {
    expect_count(m);
    MultiValue v;
    v.kind_ = Kind::Invalid;
    v.m_ = static_cast<std::uint8_t>(m);
    return v;
}

MultiValue MultiValue::evaluated(const Scores& ready) {
    expect_count(ready.size());
    MultiValue v;
    v.kind_ = Kind::Evaluated;
    v.m_ = static_cast<std::uint8_t>(ready.size());
    v.ready_ = ready;
    return v;
}

std::span<const double> MultiValue::values() const {
    // values_ stays all zero for this kind, so the numbers must come from ready_.
    if (kind_ == Kind::Evaluated) return ready_.values();
    return {values_.data(), m_};
}

double MultiValue::violation() const {
    return kind_ == Kind::Evaluated ? ready_.violation() : violation_;
}

const Scores& MultiValue::ready() const {
    expect(kind_ == Kind::Evaluated, "ready scores only in an evaluated value");
    return ready_;
}

Result<Scores> into_scores(const MultiValue& value) {
    switch (value.kind()) {
        case MultiValue::Kind::Scores:
            return Scores::from_values(value.values());
        case MultiValue::Kind::Constrained:
            return Scores::try_constrained(value.values(), value.violation());
        case MultiValue::Kind::Invalid:
            return Scores::failed(value.size());
        case MultiValue::Kind::Evaluated:
            // A built-in problem's scores pass unchanged.
            return value.ready();
    }
    throw Bug("unknown multi-objective value kind");
}

::brenvald::engine::Evaluated<Scores> into_evaluation(MultiValue value) {
    ::brenvald::engine::info::Info info = std::move(value).take_info();
    // take_info moved out only the info, so the kind and numbers are still intact here.
    return {into_scores(value), std::move(info)};
}

}  // namespace brenvald::multi::engine
