/*
 * Words the errors of methods that walk from one start point and turns the two gradient settings
 * into one gradient source.
 */
#include "assemble/descent_builders.hpp"

#include <utility>

#include "assemble/errors.hpp"

namespace brenvald::assemble::builders {

namespace cfg = brenvald::config;
namespace source = brenvald::gradient::source;

// A start genome that doesn't fit is a setting of the run.
std::string local_message(brenvald::Error e) {
    // With reason R the text is "invalid setting `initial_genome`: R", since the name table has no
    // entry for that name.
    if (const auto* g = e.get_if<brenvald::error::InvalidGenome>()) {
        return errors::message(brenvald::error::invalid_setting("initial_genome", g->reason));
    }
    return errors::message(std::move(e));
}

Built<brenvald::gradient::Gradients> gradient_source(const std::optional<cfg::GradientSource>& g,
                                                    const std::optional<double>& difference_step) {
    // An unset choice takes the automatic branch. Forward and central return at once with the step
    // as given, empty or not, so the check below the switch sees only supplied and automatic.
    switch (g.value_or(cfg::GradientSource::automatic)) {
        case cfg::GradientSource::forward:
            return brenvald::gradient::Gradients(source::Forward{difference_step});
        case cfg::GradientSource::central:
            return brenvald::gradient::Gradients(source::Central{difference_step});
        case cfg::GradientSource::supplied:
        case cfg::GradientSource::automatic:
            break;
    }
    if (difference_step) {
        return std::unexpected(
            std::string("difference_step needs gradients=\"forward\" or \"central\""));
    }
    // An empty optional equals no enumerator, so an unset choice ends in Auto.
    if (g == cfg::GradientSource::supplied)
        return brenvald::gradient::Gradients(source::Supplied{});
    return brenvald::gradient::Gradients(source::Auto{});
}

}  // namespace brenvald::assemble::builders
