/*
 * Scores a tree with whichever native problem is held, a regression or a truth table, and lists
 * the results as doubles.
 */
#include "assemble/tree/tree_fitness.hpp"

namespace brenvald::assemble::trees {

std::optional<std::vector<double>> TreeFitness::values(const Tree& t) const {
    std::optional<double> f;
    if (const auto* r = std::get_if<brenvald::gp::regression::Regression>(&problem)) {
        f = r->fitness(t);
    } else {
        f = static_cast<double>(std::get<brenvald::gp::boolean::Table>(problem).errors(t));
    }
    // Only the regression branch can leave `f` empty.
    if (!f) return std::nullopt;
    std::vector<double> out{*f};
    if (sized) out.push_back(static_cast<double>(t.size()));
    return out;
}

}  // namespace brenvald::assemble::trees
