/*
 * Renders an error in two forms by visiting the variant it holds: a sentence for users and a
 * structural form that names the alternative and its fields. Neither visit has a catch-all, so a
 * new error kind doesn't compile until both forms handle it.
 */
#include "error.hpp"

#include "overloaded.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::error {

Error::Error(Error&&) noexcept = default;

std::string Error::text() const {
    using text::fill;
    // std::visit needs one return type from every lambda, so the fixed messages are wrapped in
    // std::string; a bare literal would be a const char* and fail to compile.
    return std::visit(
        overloaded{
            [](const MissingSetting& e) { return fill("missing setting `{}`", e.setting); },
            [](const InvalidSetting& e) { return fill("invalid setting `{}`: {}", e.setting, e.reason); },
            [](const NanFitness&) { return std::string("fitness value is NaN"); },
            [](const InvalidFitness& e) { return fill("invalid fitness: {}", e.reason); },
            [](const InvalidGenome& e) { return fill("invalid genome: {}", e.reason); },
            [](const TellWithoutAsk&) {
                return std::string("`tell` was called without a preceding `ask`");
            },
            [](const FitnessCount& e) {
                // For example, 19 values told where 20 were due reads "expected 20 fitness values,
                // got 19".
                return fill("expected {} fitness values, got {}", e.expected, e.got);
            },
            [](const MigrationOutOfTurn&) {
                return std::string("migrants can only arrive after a `tell` and before the next `ask`");
            },
            [](const ReevaluationOutOfTurn&) {
                return std::string(
                    "a re-evaluation can only start after a `tell` and before the next `ask`");
            },
            [](const Checkpoint& e) { return fill("checkpoint: {}", e.reason); },
        },
        kind_);
}

// `proven` puts this form into the message of the Bug it throws.
std::string Error::debug() const {
    using text::fill;
    return std::visit(
        overloaded{
            [](const MissingSetting& e) {
                // The outer braces are literal text. These templates rely on `fill` replacing just
                // the `{}` pairs; std::format would need the outer ones doubled.
                return fill("MissingSetting { setting: {} }", text::quoted(e.setting));
            },
            [](const InvalidSetting& e) {
                return fill("InvalidSetting { setting: {}, reason: {} }", text::quoted(e.setting),
                            text::quoted(e.reason));
            },
            [](const NanFitness&) { return std::string("NanFitness"); },
            [](const InvalidFitness& e) {
                return fill("InvalidFitness { reason: {} }", text::quoted(e.reason));
            },
            [](const InvalidGenome& e) {
                return fill("InvalidGenome { reason: {} }", text::quoted(e.reason));
            },
            [](const TellWithoutAsk&) { return std::string("TellWithoutAsk"); },
            [](const FitnessCount& e) {
                return fill("FitnessCount { expected: {}, got: {} }", e.expected, e.got);
            },
            [](const MigrationOutOfTurn&) { return std::string("MigrationOutOfTurn"); },
            [](const ReevaluationOutOfTurn&) { return std::string("ReevaluationOutOfTurn"); },
            [](const Checkpoint& e) {
                // As in the user text, errnum and filename are left out; a caller that needs them
                // reads them from the Checkpoint through kind() or get_if().
                return fill("Checkpoint { reason: {} }", text::quoted(e.reason));
            },
        },
        kind_);
}

}  // namespace brenvald::error
