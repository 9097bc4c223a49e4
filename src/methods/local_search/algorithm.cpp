/*
 * Checks the settings of the local search and makes its fitness decisions, free of the genome type
 * so that the templates can share them. The checks return the first error found and change
 * nothing. The decisions keep no state either; the annealing one advances the caller's random
 * stream.
 */
#include "methods/local_search/algorithm.hpp"

#include "math.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"

namespace brenvald::algorithm::local_search {

Status Acceptance::validate() const {
    if (const auto* a = std::get_if<acceptance::Annealing>(this)) {
        if (auto s = op::check_positive_finite("initial_temperature", a->initial_temperature); !s) {
            return s;
        }
        return op::check_unit_rate("cooling", a->cooling);
    }
    if (const auto* t = std::get_if<acceptance::Tabu>(this)) {
        return op::check_at_least_one("tenure", t->tenure);
    }
    // Improving and NotWorse carry no parameters to check.
    return {};
}

Status check_restart(const Restart& restart) {
    const auto [patience, kicks] = restart;
    if (patience >= 1 && kicks >= 1 && kicks <= SIZE_LIMIT) return {};
    return fail(error::invalid_setting(
        "restart",
        text::fill("patience must be at least 1, and kicks between 1 and {}; got {} and {}",
                   SIZE_LIMIT, patience, kicks)));
}

Status check_neighbors(std::uint64_t n) {
    if (n == 0) return fail(op::not_at_least_one("neighbors"));
    // check_size is called for its error alone, so it must refuse every n above SIZE_LIMIT.
    if (n > SIZE_LIMIT) return fail(op::check_size("neighbors", n).error());
    return {};
}

namespace detail {

namespace {

fitness::Fitness or_invalid(const std::optional<fitness::Fitness>& f) {
    return f ? *f : fitness::Fitness::invalid();
}

}  // namespace

bool better(const std::optional<fitness::Fitness>& a, const std::optional<fitness::Fitness>& b,
            fitness::Objective o) {
    return fitness::better(or_invalid(a), or_invalid(b), o);
}

std::optional<std::size_t> best_of(std::span<const fitness::Fitness> values,
                                   const std::vector<bool>* admissible, fitness::Objective o) {
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Indexed unchecked: the mask needs an entry for each value.
        if (admissible && !(*admissible)[i]) continue;
        if (!chosen || fitness::better(values[i], values[*chosen], o)) chosen = i;
    }
    return chosen;
}

bool anneal(const fitness::Fitness& incumbent, const fitness::Fitness& neighbor,
            double temperature, fitness::Objective o, rng::StreamRng& rng) {
    // A tie or an improvement is accepted without a draw, leaving the random stream where it was.
    if (!fitness::better(incumbent, neighbor, o)) return true;
    if (!neighbor.is_valid()) return false;
    // A feasible incumbent never gives way to an infeasible neighbour, however hot.
    if (incumbent.violation() == 0.0 && neighbor.violation() != 0.0) return false;
    double delta;
    // Differing violations outrank the values, so delta measures the worsening in violation then.
    if (neighbor.violation() != incumbent.violation()) {
        delta = neighbor.violation() - incumbent.violation();
    } else if (o == fitness::Objective::Minimize) {
        delta = neighbor.value() - incumbent.value();
    } else {
        delta = incumbent.value() - neighbor.value();
    }
    const double u = rng.u53();
    // Minimizing from 2 to 3 at temperature 1 gives exp(-1), about 0.37, so u = 0.3 accepts and u
    // = 0.5 refuses.
    return math::exp((-delta) / temperature) > u;
}

}  // namespace detail

}  // namespace brenvald::algorithm::local_search
