// The parts of NSGA-II that do not depend on the genome kind.
#include "methods/nsga2/algorithm.hpp"

#include <algorithm>
#include <limits>

#include "genome/genome.hpp"
#include "multi/key_sort.hpp"
#include "multi/pareto.hpp"
#include "multi/skeleton_impl.hpp"
#include "total_order.hpp"
#include "operator/operator.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"

namespace brenvald::multi::nsga2 {

std::size_t crowded_tournament(std::span<const std::uint64_t> ranks,
                               std::span<const double> crowding, rng::StreamRng& rng) {
    const std::size_t n = ranks.size();
    if (n < 2 || crowding.size() < n) {
        throw Bug(text::fill("the crowded tournament needs at least 2 ranks and as many "
                             "distances, got {} and {}",
                             n, crowding.size()));
    }
    const auto [i, j] = skeleton::contenders(n, rng);
    if (ranks[i] != ranks[j]) return ranks[i] < ranks[j] ? i : j;
    if (crowding[i] > crowding[j]) return i;
    if (crowding[j] > crowding[i]) return j;
    return rng.coin() ? j : i;
}

std::vector<std::uint64_t> tie_keys(std::size_t count, rng::StreamRng& rng) {
    std::vector<std::uint64_t> keys(count);
    for (auto& k : keys) k = rng.next_u64();
    return keys;
}

namespace {

// Members of the fronts ranked together from which their shares go to the
// pool one task each: some tens of microseconds per task at the least.
constexpr std::size_t shared_crowding_members = 4096;

// Members of the front cut from which the whole front is put in order.
constexpr std::size_t whole_cut_sort = 512;

// The crowding distances of fronts 0..count-1. Each objective's share of a
// front is computed alone, largest fronts first, so that one large front
// does not keep a single thread busy; each front then sums its shares in
// objective order, as crowding_distance does.
std::vector<std::vector<double>> front_distances(std::span<const Scores> scores,
                                                 const pareto::Fronts& fronts, std::size_t count,
                                                 const pareto::Fronts& orders = {},
                                                 Objective first_sense = Objective::Minimize) {
    std::vector<std::vector<double>> d(count);
    if (count == 0) return d;
    const std::size_t m = scores[fronts[0][0]].size();
    std::vector<std::size_t> by_size(count);
    for (std::size_t k = 0; k < count; ++k) by_size[k] = k;
    std::stable_sort(by_size.begin(), by_size.end(), [&](std::size_t a, std::size_t b) {
        return fronts[a].size() > fronts[b].size();
    });
    std::vector<pareto::Crowding> kinds(count);
    std::vector<std::vector<double>> shares(count * m);
    std::vector<std::uint8_t> valid(count * m, 0);
    auto share = [&](std::size_t t) {
        const std::size_t k = by_size[t / m], j = t % m;
        const pareto::Crowding kind = pareto::crowding_kind(scores, fronts[k]);
        if (j == 0) kinds[k] = kind;
        if (kind == pareto::Crowding::shares) {
            valid[k * m + j] = pareto::crowding_share(scores, fronts[k], j, shares[k * m + j]);
        }
    };
    // Timing the first task would time the largest one alone: the members
    // judge instead.
    std::size_t members = 0;
    for (std::size_t k = 0; k < count; ++k) members += fronts[k].size();
    if (members >= shared_crowding_members && parallel::max_threads() > 1) {
        parallel::for_each_position(count * m, share);
    } else if (m == 2) {
        // Both objectives of a front from one sort where its order allows.
        for (std::size_t k = 0; k < count; ++k) {
            kinds[k] = pareto::crowding_kind(scores, fronts[k]);
            if (kinds[k] != pareto::Crowding::shares) continue;
            // A front's order along objective 0 from the sort where it has one.
            const std::array<bool, 2> v =
                k < orders.size()
                    ? pareto::crowding_shares_2(scores, fronts[k], orders[k], first_sense,
                                                shares[2 * k], shares[2 * k + 1])
                    : pareto::crowding_shares_2(scores, fronts[k], shares[2 * k],
                                                shares[2 * k + 1]);
            valid[2 * k] = v[0] ? 1 : 0;
            valid[2 * k + 1] = v[1] ? 1 : 0;
        }
    } else {
        for (std::size_t t = 0; t < count * m; ++t) share(t);
    }
    parallel::for_each_shared(count, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t size = fronts[k].size();
            if (kinds[k] != pareto::Crowding::shares) {
                d[k].assign(size, kinds[k] == pareto::Crowding::zeros
                                      ? 0.0
                                      : std::numeric_limits<double>::infinity());
                continue;
            }
            d[k].assign(size, 0.0);
            for (std::size_t j = 0; j < m; ++j) {
                if (valid[k * m + j] != 0) pareto::add_share(shares[k * m + j], d[k]);
            }
        }
    });
    return d;
}

}  // namespace

void rank_all(std::span<const Scores> scores, std::span<const Objective> senses,
              std::vector<std::uint64_t>& ranks, std::vector<double>& crowding) {
    ranks.assign(scores.size(), 0);
    crowding.assign(scores.size(), 0.0);
    const pareto::Fronts fronts = pareto::non_dominated_sort(scores, senses);
    const std::vector<std::vector<double>> distances =
        front_distances(scores, fronts, fronts.size());
    for (std::size_t k = 0; k < fronts.size(); ++k) {
        const std::vector<double>& d = distances[k];
        for (std::size_t j = 0; j < fronts[k].size(); ++j) {
            ranks[fronts[k][j]] = k;
            crowding[fronts[k][j]] = d[j];
        }
    }
}

std::vector<Survivor> survive(std::span<const Scores> scores, std::span<const Objective> senses,
                              std::size_t count, rng::StreamRng& rng) {
    std::vector<Survivor> chosen;
    chosen.reserve(std::min(count, scores.size()));
    if (count == 0) return chosen;
    pareto::Fronts orders;
    const pareto::Fronts fronts = pareto::non_dominated_sort(scores, senses, orders);
    // The fronts taken whole and the one cut, if any.
    std::size_t needed = 0;
    for (std::size_t total = 0; needed < fronts.size() && total < count; ++needed) {
        total += fronts[needed].size();
    }
    const std::vector<std::vector<double>> distances =
        front_distances(scores, fronts, needed, orders, senses[0]);
    for (std::size_t k = 0; k < needed; ++k) {
        const std::vector<std::size_t>& front = fronts[k];
        const std::vector<double>& d = distances[k];
        const std::size_t room = count - chosen.size();
        if (front.size() <= room) {
            for (std::size_t j = 0; j < front.size(); ++j) chosen.push_back({front[j], k, d[j]});
        } else {
            const std::vector<std::uint64_t> keys = tie_keys(front.size(), rng);
            // Largest distance first in the total order, then the smaller key,
            // then front order: the keys worked out once, not at each
            // comparison. The order is total, so the room's first places are
            // the same whether the whole front is sorted, or the room's places
            // are selected first and then sorted (by distance digit by digit,
            // and only the runs of equal distances, the +inf ends or a coarse
            // grid, by the whole order).
            struct Place {
                std::uint64_t distance, key;
                std::size_t j;
            };
            std::vector<Place> order(front.size());
            for (std::size_t j = 0; j < order.size(); ++j) {
                order[j] = {~total_key(d[j]), keys[j], j};
            }
            const auto before = [](const Place& a, const Place& b) {
                if (a.distance != b.distance) return a.distance < b.distance;
                if (a.key != b.key) return a.key < b.key;
                return a.j < b.j;
            };
            const auto distance = [](const Place& p) { return p.distance; };
            std::vector<Place> scratch;
            if (order.size() >= whole_cut_sort) {
                // Sorting the whole front by its distances' top bits costs less
                // than selecting the room and sorting it digit by digit.
                sort_by_top_bits(std::span<Place>(order), scratch, distance, before);
            } else {
                const auto room_end = order.begin() + static_cast<std::ptrdiff_t>(room);
                std::nth_element(order.begin(), room_end, order.end(), before);
                const std::span<Place> taken(order.data(), room);
                stable_key_sort(taken, scratch, distance);
                sort_ties(taken, distance, before);
            }
            for (std::size_t j = 0; j < room; ++j) {
                chosen.push_back({front[order[j].j], k, d[order[j].j]});
            }
        }
        if (chosen.size() == count) break;
    }
    return chosen;
}

Status check_settings(std::uint64_t population_size, double crossover_rate, double mutation_rate,
                      bool recombines) {
    if (auto ok = skeleton::check_population("NSGA-II", population_size); !ok) return ok;
    return skeleton::check_rates(crossover_rate, mutation_rate, recombines);
}

Status check(const Own& own, std::size_t, bool recombines) {
    return check_settings(own.population_size, own.crossover_rate, own.mutation_rate, recombines);
}

bool sound(const skeleton::Outline& o, const Own& own) {
    const std::size_t n = own.population_size;
    if (o.initialized) {
        if (own.ranks.size() != n || own.crowding.size() != n) return false;
    } else if (!own.ranks.empty() || !own.crowding.empty()) {
        return false;
    }
    // Distances are never negative (nor NaN).
    for (double d : own.crowding) {
        if (!(d >= 0.0)) return false;
    }
    // Every candidate list the pending positions can name has N members.
    return skeleton::settled_cycle(o, n);
}

bool same(const Own& a, const Own& b) {
    return skeleton::same(a, b);
}

void write_own(serial::Writer& w, const Own& own, std::size_t, skeleton::Section part) {
    if (part == skeleton::Section::settings) skeleton::write_sized(w, own);
    if (part == skeleton::Section::after_population) serial::write_all(w, own.ranks, own.crowding);
}

serial::Check read_own(serial::Reader& r, Own& own, std::size_t, skeleton::Section part) {
    if (part == skeleton::Section::settings) return skeleton::read_sized(r, own);
    if (part != skeleton::Section::after_population) return {};
    serial::Check ok = serial::read_into(r, own.ranks);
    if (ok) ok = serial::read_into(r, own.crowding);
    return ok;
}

}  // namespace brenvald::multi::nsga2
