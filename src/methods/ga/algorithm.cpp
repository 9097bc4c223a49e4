/*
 * Holds the parts of the genetic algorithm that don't depend on the genome kind: count rules for
 * the replacement schemes, buffer needs, and fitness decisions made by index. Scheme counts are
 * unsigned and are subtracted unchecked, so `validate` has to accept a scheme before `children` or
 * `survivors` is asked about it. The memetic check and the buffer count then build on those two.
 */
#include "methods/ga/algorithm.hpp"


#include "parallel.hpp"
#include "text/fill.hpp"

namespace brenvald::algorithm::ga {

namespace {

Error scheme_error(std::string reason) {
    return error::invalid_setting("scheme", std::move(reason));
}

}  // namespace

Status Scheme::validate(std::uint64_t n, std::uint64_t capacity) const {
    if (const auto* g = std::get_if<scheme::Generational>(this)) {
        // Strictly less, so at least one child is bred: with n = 10, elitism 9 passes and 10
        // fails.
        if (g->elitism < n) return {};
        return fail(scheme_error(
            text::fill("elitism must be less than the population size {}, got {}", n, g->elitism)));
    }
    if (const auto* s = std::get_if<scheme::SteadyState>(this)) {
        if (s->replacements >= 1 && s->replacements <= n) return {};
        return fail(scheme_error(text::fill(
            "replacements must be between 1 and the population size {}, got {}", n,
            s->replacements)));
    }
    if (const auto* p = std::get_if<scheme::MuPlusLambda>(this)) {
        // Parents and children together must fit the capacity. The test keeps the unsigned
        // subtraction from wrapping: capacity 100 with n = 120 gives room 0, so any lambda is
        // refused.
        const std::uint64_t room = capacity >= n ? capacity - n : 0;
        const std::uint64_t limit = std::min(SIZE_LIMIT, room);
        if (p->lambda == 0) return fail(scheme_error("lambda must be at least 1"));
        if (p->lambda > limit) {
            return fail(
                scheme_error(text::fill("lambda must be at most {}, got {}", limit, p->lambda)));
        }
        return {};
    }
    const auto& c = std::get<scheme::MuCommaLambda>(*this);
    // The old population does not survive here, so lambda is held against the whole capacity, not
    // against what n leaves of it.
    const std::uint64_t limit = std::min(SIZE_LIMIT, capacity);
    if (c.lambda > limit) {
        return fail(scheme_error(text::fill("lambda must be at most {}, got {}", limit, c.lambda)));
    }
    if (c.lambda < n) {
        return fail(scheme_error(text::fill(
            "lambda must be at least the population size {}, got {}", n, c.lambda)));
    }
    return {};
}

std::uint64_t Scheme::children(std::uint64_t n) const {
    // The cases follow the order of the variant's alternatives, here and in the two methods below;
    // reordering those breaks all three.
    switch (index()) {
        case 0:
            return n - std::get<0>(*this).elitism;
        case 1:
            return std::get<1>(*this).replacements;
        case 2:
            return std::get<2>(*this).lambda;
        default:
            return std::get<3>(*this).lambda;
    }
}

std::uint64_t Scheme::survivors(std::uint64_t n) const {
    switch (index()) {
        case 0:
            return std::get<0>(*this).elitism;
        case 1:
            return n - std::get<1>(*this).replacements;
        case 2:
            // An upper bound: with (mu + lambda) the whole old population competes, and may lose
            // places to children.
            return n;
        default:
            return 0;
    }
}

std::string Scheme::text() const {
    switch (index()) {
        case 0:
            return text::fill("Generational { elitism: {} }", std::get<0>(*this).elitism);
        case 1:
            return text::fill("SteadyState { replacements: {} }", std::get<1>(*this).replacements);
        case 2:
            return text::fill("MuPlusLambda { lambda: {} }", std::get<2>(*this).lambda);
        default:
            return text::fill("MuCommaLambda { lambda: {} }", std::get<3>(*this).lambda);
    }
}

Status check_memetic(const Memetic& memetic, const Scheme& scheme, std::uint64_t n) {
    const auto [h, l] = memetic;
    const std::uint64_t m = scheme.survivors(n);
    // Dividing avoids overflow in h * l, and the zero test comes first to guard the division. With
    // a limit of 10 and h = 3, 10 / 3 is 3, so l = 3 passes and l = 4 fails. A (mu, lambda) scheme
    // has m = 0, so no pair passes.
    const bool product_fits = h != 0 && l != 0 && l <= SIZE_LIMIT / h;
    if (h != 0 && l != 0 && h <= m && product_fits) return {};
    return fail(error::invalid_setting(
        "memetic",
        text::fill("parents must be between 1 and the number of parents that survive a "
                   "generation, {} with {} (the elitism of a generational scheme, the population "
                   "size minus the replacements of a steady-state one, the population size with "
                   "(\u03bc+\u03bb), none with (\u03bc,\u03bb)), neighbors at least 1, and "
                   "parents * neighbors at most {}; got {} and {}",
                   m, scheme.text(), SIZE_LIMIT, h, l)));
}

std::uint64_t spare_need(const Scheme& scheme, std::uint64_t n,
                         const std::optional<Memetic>& memetic) {
    const std::uint64_t c = scheme.children(n);
    // Parents breed in pairs that give two children, so an odd count needs one buffer more. With n
    // = 10 and elitism 1, 9 children need 10 buffers; a memetic pair of (1, 4) raises that to 14.
    std::uint64_t w = c + c % 2;
    if (memetic) w += memetic->first * memetic->second;
    return w;
}

namespace detail {

using fitness::better;

std::optional<std::size_t> update_best_index(const std::optional<fitness::Fitness>* best,
                                             FitnessView v, fitness::Objective o) {
    std::optional<std::size_t> found;
    const std::optional<fitness::Fitness>* current = best;
    for (std::size_t i = 0; i < v.size; ++i) {
        if (!v[i]) continue;
        // A best without a fitness gives way to the first individual that has one. `current` then
        // points into v, so later individuals are compared with the newest winner, not with the
        // given best.
        if (current == nullptr || !*current || better(v[i], *current, o)) {
            found = i;
            current = &v[i];
        }
    }
    return found;
}

bool neighbor_replaces(const std::optional<fitness::Fitness>& parent,
                       const std::optional<fitness::Fitness>& neighbor, fitness::Objective o) {
    // The parent is tested first, so a missing or invalid parent is replaced even by a neighbour
    // that is no better off.
    if (!parent || !parent->is_valid()) return true;
    if (!neighbor || !neighbor->is_valid()) return false;
    // Less violation wins whatever the objective: when minimizing, a neighbour with value 1 and
    // violation 0.5 loses to a parent with value 5 and violation 0.
    if (neighbor->violation() != parent->violation()) {
        return total_key(neighbor->violation()) <
               total_key(parent->violation());
    }
    const auto kn = total_key(neighbor->value());
    const auto kp = total_key(parent->value());
    return o == fitness::Objective::Minimize ? kn <= kp : kn >= kp;
}

Status shuffled_select(const op::AnySelect& select) {
    if (std::holds_alternative<op::select::Tournament>(select.variant())) return {};
    return fail(error::invalid_setting("shuffled_tournaments",
                                       "takes a Tournament selection only"));
}

void parallel_items(std::size_t n, void (*fn)(void*, std::size_t), void* ctx) {
    // Each call gets the same ctx and may run beside others, so fn must keep its writes for
    // different i apart.
    parallel::for_each_shared(n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) fn(ctx, i);
    });
}

}  // namespace detail

}  // namespace brenvald::algorithm::ga
