/*
 * Pairs a real search space with a mutation step size that each genome carries along. Gene work is
 * delegated to the wrapped Real, and this code adds the step's own checks, printing, hashing and
 * comparison.
 */
#include "genome/adaptive.hpp"

#include <cmath>

#include "doubles.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::genome::adaptive {

std::string AdaptiveReals::debug() const {
    return "AdaptiveReals { genes: " + list_text(std::span<const double>(genes)) +
           ", step: " + text::round_trip(step) + " }";
}

std::size_t AdaptiveReals::hash() const {
    WordHash h;
    // The order of these calls is part of the result: changing it changes every hash.
    h.add(static_cast<std::uint64_t>(genes.size()));
    h.add_all(std::span<const double>(genes));
    h.add_bits(step);
    return h.value();
}

bool operator==(const AdaptiveReals& a, const AdaptiveReals& b) {
    return same_bits(a.step, b.step) && same_bits(a.genes, b.genes);
}

// Takes a Real that is already built, so only the step is left to check; the other overloads end
// here too.
Result<AdaptiveReal> AdaptiveReal::make(real::Real real, double initial_step) {
    if (!positive_finite(initial_step)) {
        return fail(error::invalid_setting(
            "initial_step",
            text::fill("must be positive and finite, got {}", text::plain(initial_step))));
    }
    return AdaptiveReal(std::move(real), initial_step);
}

Result<AdaptiveReal> AdaptiveReal::make(std::vector<Range> bounds, double initial_step) {
    auto r = real::Real::make(std::move(bounds));
    if (r) return make(std::move(*r), initial_step);
    return fail(r.error());
}

AdaptiveReals AdaptiveReal::random_genome(rng::StreamRng& rng) const {
    // The drawn genome is a temporary, so its gene vector is moved out instead of copied.
    return AdaptiveReals(std::move(real_.random_genome(rng).genes), initial_step_);
}

Status AdaptiveReal::validate(const AdaptiveReals& g) const {
    // A gene failure returns at once, so a genome with bad genes and a bad step reports the genes.
    if (auto ok = real_.validate_genes(g.genes); !ok) return ok;
    if (!positive_finite(g.step)) {
        return fail(error::invalid_genome(
            text::fill("the step size must be positive and finite, got {}", text::plain(g.step))));
    }
    return {};
}

bool operator==(const AdaptiveReal& a, const AdaptiveReal& b) {
    return a.real_ == b.real_ && same_bits(a.initial_step_, b.initial_step_);
}

}  // namespace brenvald::genome::adaptive
