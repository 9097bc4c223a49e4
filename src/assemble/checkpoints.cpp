/*
 * Holds the two messages a failed resume can give and the tests of whether a saved algorithm may
 * stand in for a freshly built one. The tests have the shape of the `same` argument of
 * resume_tagged, which runs it after the settings texts have compared equal and before the saved
 * state replaces the fresh one.
 */
#include "assemble/checkpoints.hpp"

#include "methods/first_order/algorithm.hpp"
#include "methods/lbfgsb/algorithm.hpp"
#include "methods/mma/algorithm.hpp"
#include "methods/nelder_mead/algorithm.hpp"
#include "text/fill.hpp"
#include "text/lossy.hpp"

namespace brenvald::assemble::builders {

namespace alg_ = brenvald::algorithm;

// Used both when the settings texts differ and when the image's error reason starts with "holds a
// ". The path is raw bytes, so it is made valid text before it enters the message.
std::string other_settings(std::string_view path) {
    return brenvald::text::fill(
        "{} was saved by a run with other settings: resume with the genome, objectives and "
        "algorithm settings that saved it (the fitness function, the stop conditions, the "
        "callbacks and the checkpoint can change)",
        brenvald::text::lossy_utf8(path));
}

std::string cannot_resume(std::string_view path, const brenvald::Error& error) {
    return brenvald::text::fill("can't resume from {}: {}", brenvald::text::lossy_utf8(path),
                                error.text());
}

// The simplex and gradient methods: the search space, the direction and
// the settings a control can't change.
bool same_structure(const alg_::nelder_mead::NelderMead& saved,
                    const alg_::nelder_mead::NelderMead& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() && saved.speculative() == fresh.speculative() &&
           saved.steps() == fresh.steps() && saved.tolerance() == fresh.tolerance();
}
bool same_structure(const alg_::first_order::FirstOrder& saved,
                    const alg_::first_order::FirstOrder& fresh) {
    // Only the index of the step rule is compared, not its numbers: two states with the same rule
    // and different rates pass this test.
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() &&
           saved.step().index() == fresh.step().index() &&
           saved.gradients().same_as(fresh.gradients());
}
bool same_structure(const alg_::lbfgsb::Lbfgsb& saved, const alg_::lbfgsb::Lbfgsb& fresh) {
    // keep_pairs must agree as well, so a state saved with another value is refused even when the
    // search space, direction and gradients are equal.
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() &&
           saved.gradients().same_as(fresh.gradients()) && saved.keep_pairs() == fresh.keep_pairs();
}
bool same_structure(const alg_::mma::Mma& saved, const alg_::mma::Mma& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() && saved.method() == fresh.method();
}

}  // namespace brenvald::assemble::builders
