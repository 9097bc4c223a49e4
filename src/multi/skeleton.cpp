// The parts of the skeleton's steps that do not depend on the genome kind.
#include "multi/skeleton_impl.hpp"

#include <bit>

#include "genome/genome.hpp"
#include "operator/operator.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::skeleton {

bool rising_below(std::span<const std::size_t> positions, std::size_t bound) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] >= bound) return false;
        // Comparing neighbours is enough to rule out duplicates anywhere: {0, 2, 2} fails at the
        // last entry. An empty list passes with any bound.
        if (i > 0 && positions[i] <= positions[i - 1]) return false;
    }
    return true;
}

bool cycle_sound(const Cycle& c) {
    if (c.population != c.n) return false;
    if (c.last_improvement > c.generation) return false;
    // Children may exist only between an ask and its tell once the first tell is done; in every
    // other phase the expected count is 0.
    if (c.children != (c.initialized && c.asked ? c.bred : 0)) return false;
    if (!rising_below(c.pending, c.bound)) return false;
    if (!c.initialized && c.asked) {
        // The size test also keeps the index below within pending.
        if (c.pending.size() != c.n) return false;
        for (std::size_t i = 0; i < c.n; ++i) {
            if (c.pending[i] != i) return false;
        }
    }
    return true;
}

Status check_population(std::string_view algorithm, std::uint64_t n) {
    // Two is the least that contenders can draw from, as its second draw is below n - 1.
    if (n < 2) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("{} needs at least 2 individuals, got {}", algorithm, n)));
    }
    return check_size("population_size", n);
}

Status check_rates(double crossover_rate, double mutation_rate, bool recombines) {
    if (auto rates = op::check_rates(crossover_rate, mutation_rate, recombines); !rates) {
        return fail(std::move(rates.error()));
    }
    return {};
}

Contenders contenders(std::size_t n, rng::StreamRng& rng) {
    const std::size_t first = rng.below(n);
    // Drawing from n - 1 values and stepping over the first gives two distinct members without a
    // retry. With n = 5 and first = 2, draws 0, 1, 2, 3 become 0, 1, 3, 4. The order of the two
    // draws must stay, or the same seed would give other pairs.
    std::size_t second = rng.below(n - 1);
    if (second >= first) ++second;
    return {first, second};
}

bool settled_cycle(const Outline& o, std::size_t n) {
    // Once initialized, each parent must already have its scores.
    if (o.initialized && !o.scored) return false;
    // The fields go by position. n stands in three times: as the parents expected, the children
    // bred per generation and the bound on pending positions.
    return cycle_sound({n, o.population, n, o.children, o.pending, n, o.initialized, o.asked,
                        o.generation, o.last_improvement});
}

// Rates compare by bit pattern, so 0.0 and -0.0 differ, while a NaN equals one with the same bits.
bool same(const Sized& a, const Sized& b) {
    return a.population_size == b.population_size &&
           std::bit_cast<std::uint64_t>(a.crossover_rate) ==
               std::bit_cast<std::uint64_t>(b.crossover_rate) &&
           std::bit_cast<std::uint64_t>(a.mutation_rate) ==
               std::bit_cast<std::uint64_t>(b.mutation_rate);
}

// The field order is the saved format; read_sized must take the fields in the same order.
void write_sized(serial::Writer& w, const Sized& s) {
    serial::write_all(w, s.population_size, s.crossover_rate, s.mutation_rate);
}

// Stops at the first failed field. The fields read before it have already been stored in s, so s
// is usable only when the result is good.
serial::Check read_sized(serial::Reader& r, Sized& s) {
    serial::Check ok = serial::read_into(r, s.population_size);
    if (ok) ok = serial::read_into(r, s.crossover_rate);
    if (ok) ok = serial::read_into(r, s.mutation_rate);
    return ok;
}

}  // namespace brenvald::multi::skeleton
