/*
 * Runs NEAT as an ask/tell loop: ask() hands out the networks that need a score, breeding a new
 * generation first when one is due, and tell() stores the scores, tracks the best individual and
 * sorts the population into species. Breeding turns those scores into offspring counts per species
 * and fills them by crossover and mutation. A registry shared by the whole run numbers connections
 * and split nodes, so gene lists kept sorted by number can be merged in one pass. All draws come
 * from one random stream, so their order decides the result. A run begins in the builder or in
 * load(), which refuses inconsistent state.
 */
#include "methods/neat/algorithm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "math.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"
#include "serial/core.hpp"

namespace brenvald::neat {

namespace {

using fitness::better;
using fitness::Fitness;
using network::ConnectionGene;
using network::NodeGene;
using network::NodeKind;

// Bounds inputs, outputs and the population size, so that a product of two of them stays near 2^48
// and well inside 64 bits.
constexpr std::uint64_t SIZE_LIMIT = std::uint64_t{1} << 24;
// Marks a used-up counter and is not handed out as a number itself, so the largest usable number
// is SPENT - 1.
constexpr std::uint32_t SPENT = std::numeric_limits<std::uint32_t>::max();

// NaN fails both comparisons and so is refused as well.
bool probability(double p) { return p >= 0.0 && p <= 1.0; }

Status check_probabilities(std::string_view setting, std::span<const double> values) {
    for (double p : values) {
        if (!probability(p)) {
            return fail(error::invalid_setting(
                setting, text::fill("a probability must be in [0, 1], got {}", text::plain(p))));
        }
    }
    return {};
}

// ⌊x⌋ or ⌈x⌉ as an unsigned count: negative and NaN give 0, too large the maximum.
std::uint64_t saturate(double x) {
    // Written as a negation so that NaN ends here too; casting NaN to an integer is undefined.
    if (!(x > 0.0)) return 0;
    // The largest 64-bit integer has no exact double, so the test is against 2^64, the first value
    // the cast below could not hold.
    if (x >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// A weight held finite: a large deviation may overflow a draw or a sum, and a
// network with an infinite weight has no JSON form and evaluates to NaN.
double finite_weight(double w) {
    constexpr double most = std::numeric_limits<double>::max();
    // An infinity becomes the largest finite double of the same sign; finite weights pass
    // unchanged.
    return std::clamp(w, -most, most);
}

// A binary search, so it relies on the nodes being sorted by id.
bool has_node(const Network& g, std::uint32_t id) {
    auto it = std::lower_bound(g.nodes.begin(), g.nodes.end(), id,
                               [](const NodeGene& n, std::uint32_t v) { return n.id < v; });
    return it != g.nodes.end() && it->id == id;
}

// Keeps the nodes sorted by id. The caller makes sure the id is new to the genome, as nothing here
// refuses a duplicate.
void insert_node(Network& g, NodeGene node) {
    auto it = std::lower_bound(g.nodes.begin(), g.nodes.end(), node.id,
                               [](const NodeGene& n, std::uint32_t v) { return n.id < v; });
    g.nodes.insert(it, node);
}

// Appending would not do: a connection new to this genome may carry an old, low number that
// another genome was given earlier. distance() and crossover() walk the list in step with another
// one and need it sorted by innovation.
void insert_connection(Network& g, ConnectionGene c) {
    auto it = std::lower_bound(
        g.connections.begin(), g.connections.end(), c.innovation,
        [](const ConnectionGene& x, std::uint32_t v) { return x.innovation < v; });
    g.connections.insert(it, c);
}

// Whether `target` reaches `source` along connections, disabled ones
// included; an explicit stack, as genomes grow without bound.
bool reaches(const Network& g, std::uint32_t from, std::uint32_t goal) {
    std::vector<std::uint32_t> stack{from};
    // Sorted for the binary search below. A node is entered when it is pushed, not when it is
    // popped, so it is stacked at most once and the walk ends even on a graph with cycles.
    std::vector<std::uint32_t> seen{from};
    while (!stack.empty()) {
        std::uint32_t at = stack.back();
        stack.pop_back();
        if (at == goal) return true;
        // Each visited node scans the full connection list, so the cost grows with reached nodes
        // times connections.
        for (const auto& c : g.connections) {
            if (c.from != at) continue;
            auto it = std::lower_bound(seen.begin(), seen.end(), c.to);
            if (it != seen.end() && *it == c.to) continue;
            seen.insert(it, c.to);
            stack.push_back(c.to);
        }
    }
    return false;
}

}  // namespace

namespace {

// Looks a key up or gives it the next number. The table lasts for the whole run, so two genomes
// that make the same change, even generations apart, get the same number. Once the counter is
// spent, known keys are still answered and new ones give nullopt.
std::optional<std::uint32_t> number_for(
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>& table,
    std::pair<std::uint32_t, std::uint32_t> key, std::uint32_t& next) {
    auto it = table.find(key);
    if (it != table.end()) return it->second;
    if (next == SPENT) return std::nullopt;
    table.emplace(key, next);
    return next++;
}

}  // namespace

// Direction counts: {2, 5} and {5, 2} are different connections with different numbers.
std::optional<std::uint32_t> Registry::connection(std::uint32_t from, std::uint32_t to) {
    return number_for(connections, {from, to}, next_innovation);
}

// The split index tells apart repeated splits of one connection; add_node() counts it up from 0
// until the number it gets is not yet in the genome.
std::optional<std::uint32_t> Registry::node(std::uint32_t innovation, std::uint32_t split) {
    return number_for(nodes, {innovation, split}, next_node);
}

// Stops at the first fault. build() runs it before using the settings and consistent() runs it on
// loaded ones, so later code can narrow inputs and outputs to 32 bits without checking again.
Status check(const NeatSettings& s) {
    if (s.inputs < 1 || s.inputs > SIZE_LIMIT || s.outputs < 1 || s.outputs > SIZE_LIMIT) {
        return fail(error::invalid_setting(
            "neat",
            text::fill("inputs and outputs must be 1 to 2^24, got {} and {}", s.inputs, s.outputs)));
    }
    if (s.population_size < 1 || s.population_size > SIZE_LIMIT) {
        return fail(error::invalid_setting(
            "population_size", text::fill("must be 1 to 2^24, got {}", s.population_size)));
    }
    // The first three weigh the terms of distance() and may be 0, which switches a term off. The
    // last is the species threshold and must be positive: tell() joins on distance < threshold, so
    // at 0 not even identical networks would share a species.
    const auto& c = s.compatibility;
    bool coefficients = true;
    for (std::size_t i = 0; i < 3; ++i) coefficients = coefficients && c[i] >= 0.0 && std::isfinite(c[i]);
    if (!coefficients || !(c[3] > 0.0) || !std::isfinite(c[3])) {
        return fail(error::invalid_setting(
            "compatibility",
            text::fill("the coefficients must be at least 0 and the threshold positive, all finite, "
                       "got {}, {}, {} and {}",
                       text::plain(c[0]), text::plain(c[1]), text::plain(c[2]), text::plain(c[3]))));
    }
    if (auto r = check_probabilities("weight_mutation", s.weight_mutation); !r) return r;
    if (auto r = check_probabilities("structural_mutation", s.structural_mutation); !r) return r;
    if (auto r = check_probabilities("reproduction", s.reproduction); !r) return r;
    // The first deviation scales a change to an existing weight, the second a freshly drawn
    // weight.
    for (double d : s.weight_deviations) {
        if (!(d > 0.0) || !std::isfinite(d)) {
            return fail(error::invalid_setting(
                "weight_deviations", text::fill("must be positive and finite, got {}", text::plain(d))));
        }
    }
    if (!(s.selection.second > 0.0 && s.selection.second <= 1.0)) {
        return fail(error::invalid_setting(
            "selection", text::fill("the survival fraction must be in (0, 1], got {}",
                                    text::plain(s.selection.second))));
    }
    // A species that improved in the current generation has gone 0 generations without progress,
    // so a limit of 0 would make it stagnant at once.
    if (s.stagnation == 0) return fail(error::invalid_setting("stagnation", "must be at least 1"));
    // Raw sharing uses the scores directly as claims on offspring, so larger must mean better.
    if (s.sharing == Sharing::Raw && s.objective == fitness::Objective::Minimize) {
        return fail(error::invalid_setting("sharing", "raw fitness sharing needs maximization"));
    }
    // Both counts are at most 2^24 here, so no product below overflows.
    std::uint64_t genes = s.inputs + s.outputs + 1;
    // Ids 0 to inputs each connect to each output. With 3 inputs and 2 outputs there are 3 + 2 + 1
    // = 6 nodes and 4 * 2 = 8 connections, 14 genes in all.
    if (s.initial == Initial::FullyConnected) genes += (s.inputs + 1) * s.outputs;
    if (genes > MAX_NETWORK_GENES || s.population_size * genes > MAX_POPULATION_GENES) {
        return fail(error::invalid_setting(
            "neat", text::fill("a first population of {} networks of {} genes each is too large",
                               s.population_size, genes)));
    }
    return {};
}

// Returns nullopt when the counts agree; otherwise the bare text, which the caller wraps in its
// own error.
std::optional<std::string> counts_fault(std::uint64_t inputs, std::uint64_t outputs,
                                        std::uint64_t genome_inputs, std::uint64_t genome_outputs) {
    if (inputs == genome_inputs && outputs == genome_outputs) return std::nullopt;
    return text::fill("a network of {} inputs and {} outputs, but the genome has {} and {}", inputs,
                      outputs, genome_inputs, genome_outputs);
}

namespace {

// Whether the connections, the disabled ones too, form no cycle: crossover
// may enable a disabled connection again.
bool acyclic(Network g) {
    // g is a copy, so the caller's enabled flags are left alone.
    for (auto& c : g.connections) c.enabled = true;
    return g.feed_forward().has_value();
}

// What makes a given network unfit for the run, if anything.
std::optional<std::string> given_fault(const Network& g, const NeatSettings& s) {
    // The order matters: reading the last node or connection as the one with the largest number
    // holds only after the invariants have passed.
    if (auto fault = counts_fault(g.inputs, g.outputs, s.inputs, s.outputs)) return fault;
    if (auto fault = network::invariant_fault(g)) return fault;
    // The counters must have room above the given numbers.
    if (g.nodes.back().id == SPENT) {
        return text::fill("the node id {} is out of range (at most {})", SPENT, SPENT - 1);
    }
    if (!g.connections.empty() && g.connections.back().innovation == SPENT) {
        return text::fill("the innovation number {} is out of range (at most {})", SPENT,
                          SPENT - 1);
    }
    // Runs that are not feed-forward accept cycles.
    if (s.feed_forward && !acyclic(g)) {
        return std::string("its connections form a cycle, but the run's networks are "
                           "feed-forward");
    }
    return std::nullopt;
}

}  // namespace

// Consumes the builder: settings and networks are moved into the run. The settings are checked
// first because the given networks are then judged against them.
Result<Neat> NeatBuilder::build() && {
    if (auto r = check(settings_); !r) return fail(std::move(r.error()));
    for (std::size_t i = 0; i < initial_genomes_.size(); ++i) {
        if (auto fault = given_fault(initial_genomes_[i], settings_)) {
            return fail(error::invalid_setting("initial_genomes",
                                               text::fill("row {}: {}", i, *fault)));
        }
    }
    if (initial_genomes_.size() > settings_.population_size) {
        return fail(error::invalid_setting(
            "initial_genomes", text::fill("at most the population size {}, got {}",
                                          settings_.population_size, initial_genomes_.size())));
    }
    Neat n;
    // A seed drawn from entropy is kept and also written back into the settings below, so the run
    // can be repeated from it.
    n.seed_ = settings_.seed ? *settings_.seed : rng::StreamRng::from_entropy().next_u64();
    n.rng_ = rng::StreamRng::seed_from_u64(n.seed_);
    // Has to be read before settings_ is moved away on the next line.
    n.objective_ = settings_.objective;
    n.settings_ = std::move(settings_);
    n.settings_.seed = n.seed_;
    if (auto r = n.initial_population(std::move(initial_genomes_)); !r) {
        return fail(std::move(r.error()));
    }
    return n;
}

// Makes one innovation number mean one connection across the registry and the given networks,
// rewriting genes where they disagree. It reads both counters, so next_node must be set before the
// call, and it must run before any network is drawn.
Status Neat::register_given(std::vector<Network>& given) {
    const auto inputs = static_cast<std::uint32_t>(settings_.inputs);
    const auto outputs = static_cast<std::uint32_t>(settings_.outputs);
    // The drawn networks' connections keep the numbers of a run without given ones.
    if (settings_.initial == Initial::FullyConnected) {
        // Uses the same loop order as initial_population(), which later finds these entries. With
        // 2 inputs and 2 outputs, output 3 takes the first three numbers for sources 0, 1 and 2,
        // and output 4 takes the next three.
        for (std::uint32_t k = 0; k < outputs; ++k) {
            for (std::uint32_t j = 0; j <= inputs; ++j) registry_.connection(j, inputs + 1 + k);
        }
    }
    // Both counters rise above the numbers of all given networks before a fresh one is handed out.
    // Otherwise a fresh number could collide with one that a later network brings along: if the
    // highest given innovation is 40, fresh ones start at 41 or above.
    std::uint32_t top_innovation = registry_.next_innovation;
    std::uint32_t top_node = registry_.next_node;
    for (const auto& g : given) {
        // The last node has the largest id, and given_fault() has refused SPENT, so the + 1 cannot
        // wrap.
        top_node = std::max(top_node, g.nodes.back().id + 1);
        if (!g.connections.empty()) {
            top_innovation = std::max(top_innovation, g.connections.back().innovation + 1);
        }
    }
    registry_.next_innovation = top_innovation;
    registry_.next_node = top_node;
    // A connection keeps its number unless the run has given the number, or
    // the connection, another: then it takes the run's.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> owner;
    // The registry turned round, from number to connection, so that a clash can be found from
    // either side.
    for (const auto& [key, number] : registry_.connections) owner.emplace(number, key);
    for (auto& g : given) {
        bool renumbered = false;
        for (auto& c : g.connections) {
            const std::pair key{c.from, c.to};
            std::uint32_t number = c.innovation;
            // Three cases: a connection the run knows takes the run's number; a new connection
            // with an unused number keeps it; a new connection whose number is taken gets a fresh
            // one. If one network uses 7 for 1 to 4 and a later one uses 7 for 2 to 4, the first
            // keeps 7 and the second is renumbered.
            if (auto it = registry_.connections.find(key); it != registry_.connections.end()) {
                number = it->second;
            } else if (owner.emplace(c.innovation, key).second) {
                registry_.connections.emplace(key, c.innovation);
            } else {
                auto fresh = registry_.connection(c.from, c.to);
                if (!fresh) {
                    return fail(error::invalid_setting(
                        "initial_genomes",
                        "the networks' innovation numbers leave none for a new connection"));
                }
                number = *fresh;
                owner.emplace(number, key);
            }
            renumbered = renumbered || number != c.innovation;
            c.innovation = number;
        }
        // New numbers can break the order by innovation that distance(), crossover() and the
        // inserts depend on.
        if (renumbered) std::ranges::sort(g.connections, {}, &ConnectionGene::innovation);
    }
    return {};
}

// Given networks take the first places in their own order, and drawn ones fill the rest up to the
// population size.
Status Neat::initial_population(std::vector<Network> given) {
    const auto inputs = static_cast<std::uint32_t>(settings_.inputs);
    const auto outputs = static_cast<std::uint32_t>(settings_.outputs);
    Network templ = Network::minimal(inputs, outputs, settings_.activation);
    // Ids 0 to inputs + outputs belong to the nodes each genome starts with, so split nodes are
    // numbered from here. With 3 inputs and 2 outputs the first split node is 6. register_given()
    // reads this counter, so it is set first.
    registry_.next_node = inputs + outputs + 1;
    population_.individuals.reserve(settings_.population_size);
    if (!given.empty()) {
        if (auto r = register_given(given); !r) return r;
        for (auto& g : given) population_.individuals.emplace_back(std::move(g));
    }
    // The rest take the draws of a run's first members.
    for (std::uint64_t m = given.size(); m < settings_.population_size; ++m) {
        Network g = templ;
        if (settings_.initial == Initial::FullyConnected) {
            g.connections.reserve(std::size_t{inputs + 1} * outputs);
            for (std::uint32_t k = 0; k < outputs; ++k) {
                for (std::uint32_t j = 0; j <= inputs; ++j) {
                    // The first network to ask creates the number and the rest find it, so the
                    // drawn networks start with the same genes and differ in weights.
                    auto innovation = registry_.connection(j, inputs + 1 + k);
                    double w = finite_weight(rng_.normal() * settings_.weight_deviations[1]);
                    insert_connection(g, {*innovation, j, inputs + 1 + k, w, true});
                }
            }
        }
        population_.individuals.emplace_back(std::move(g));
    }
    return {};
}

// Walks both sorted lists in step and weighs three things: unmatched genes past the end of the
// other list, unmatched genes before it, and the mean weight difference of matching genes.
// Disabled connections count like enabled ones. Two identical networks give 0.
double distance(const Network& a, const Network& b, const std::array<double, 4>& c) {
    std::size_t i = 0, j = 0, matching = 0, disjoint = 0;
    double sum = 0.0;
    const auto& x = a.connections;
    const auto& y = b.connections;
    while (i < x.size() && j < y.size()) {
        if (x[i].innovation == y[j].innovation) {
            ++matching;
            sum += std::fabs(x[i].weight - y[j].weight);
            ++i;
            ++j;
        } else if (x[i].innovation < y[j].innovation) {
            ++disjoint;
            ++i;
        } else {
            ++disjoint;
            ++j;
        }
    }
    // One list is used up here, so this is what remains of the other. For innovations {1, 2, 4}
    // and {1, 3, 4, 5, 6}, genes 1 and 4 match, 2 and 3 are disjoint, and 3 + 5 - 3 - 3 = 2 are
    // excess. With coefficients 1, 1 and 0.4 and a mean weight difference of 0.5, the distance is
    // 2 + 2 + 0.2 = 4.2.
    const std::size_t excess = x.size() + y.size() - i - j;
    const std::size_t larger = std::max(x.size(), y.size());
    // Below 20 genes an unmatched gene counts in full; from 20 on it counts as a fraction of the
    // longer list, so large genomes are not split apart by a few genes.
    const double n = larger >= 20 ? static_cast<double>(larger) : 1.0;
    // Without matching genes the mean would be 0 / 0, and a NaN distance never passes the
    // threshold test in tell().
    const double w = matching > 0 ? sum / static_cast<double>(matching) : 0.0;
    return c[0] * static_cast<double>(excess) / n + c[1] * static_cast<double>(disjoint) / n + c[2] * w;
}

// Gives each share the whole part of its quota, then hands the seats left over to the largest
// fractions. Shares 5, 3 and 2 for 7 seats have quotas 3.5, 2.1 and 1.4; the whole parts 3, 2 and
// 1 leave one seat, which goes to the first: 4, 2, 1. The shares must have a positive total, which
// breed() makes sure of.
std::vector<std::uint64_t> largest_remainder(std::span<const double> shares, std::uint64_t seats) {
    // Negative zero is the start value that changes no sum, not even one of negative zeros.
    double total = -0.0;
    for (double s : shares) total += s;
    std::vector<std::uint64_t> out(shares.size());
    std::vector<double> fraction(shares.size());
    std::uint64_t assigned = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        double quota = (shares[i] / total) * static_cast<double>(seats);
        double whole = std::floor(quota);
        out[i] = saturate(whole);
        fraction[i] = quota - whole;
        assigned += out[i];
    }
    std::vector<std::size_t> order(shares.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Being stable, the sort gives equal fractions to the lower index first, so the same shares
    // lead to the same counts.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return total_key(fraction[a]) > total_key(fraction[b]);
    });
    // Wraps round should seats remain after each share has had one more. The empty test keeps
    // order[k] from being read when there are no shares.
    for (std::size_t k = 0; assigned < seats && !order.empty(); k = (k + 1) % order.size()) {
        ++out[order[k]];
        ++assigned;
    }
    return out;
}

// Gives one value per individual, where larger is better whatever the objective, for breed() to
// average over each species. tell() and consistent() also call it to learn whether raw scores can
// be shared at all.
Result<std::vector<double>> Neat::shared_values() const {
    const auto& pop = population_.individuals;
    std::vector<double> out(pop.size(), 0.0);
    if (settings_.sharing == Sharing::Raw) {
        for (std::size_t i = 0; i < pop.size(); ++i) {
            const auto& f = pop[i].fitness;
            // +inf would make every quota NaN.
            if (!f || !(f->value() >= 0.0) || !std::isfinite(f->value()) || f->violation() != 0.0) {
                return fail(error::invalid_fitness(
                    "raw fitness sharing needs valid, feasible and non-negative scores"));
            }
            out[i] = f->value();
        }
        return out;
    }
    // Individuals without a valid, feasible score keep the 0 they start with and take no part in
    // the range.
    auto valid = [&](std::size_t i) {
        const auto& f = pop[i].fitness;
        return f && f->is_valid() && f->violation() == 0.0;
    };
    // Inverted bounds, so the first valid score sets both. With no valid score the range stays
    // empty and the result stays all zeros.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (std::size_t i = 0; i < pop.size(); ++i) {
        if (!valid(i)) continue;
        lo = std::min(lo, pop[i].fitness->value());
        hi = std::max(hi, pop[i].fitness->value());
    }
    const bool maximize = settings_.objective == fitness::Objective::Maximize;
    for (std::size_t i = 0; i < pop.size(); ++i) {
        if (!valid(i)) continue;
        double v = pop[i].fitness->value();
        // Equal scores have no span to divide by, so each gets 1, which still puts them ahead of
        // invalid individuals at 0.
        if (lo >= hi) {
            out[i] = 1.0;
        } else if (!std::isfinite(hi - lo)) {
            // An infinite span: only the best end counts.
            out[i] = v == (maximize ? hi : lo) ? 1.0 : 0.0;
        } else {
            // Scores 2, 4 and 6 become 0, 0.5 and 1 when maximizing, and 1, 0.5 and 0 when
            // minimizing.
            out[i] = maximize ? (v - lo) / (hi - lo) : (hi - v) / (hi - lo);
        }
    }
    return out;
}

// Asks for the present population to be scored again at the next ask(). It is refused while
// candidates are out, since their scores are still owed. Before the first tell() it succeeds
// without effect, because nothing has been scored yet.
Status Neat::reevaluate() {
    if (asked_) return fail(Error(error::ReevaluationOutOfTurn{}));
    if (initialized_) rescore_ = true;
    return {};
}

// values[i] is the score of individual pending_[i], in the order ask() gave them. A refused call
// changes nothing and leaves asked_ set, so tell() can be called again with other scores.
Status Neat::tell(std::span<const Fitness> values) {
    if (!asked_) return fail(Error(error::TellWithoutAsk{}));
    if (values.size() != pending_.size()) {
        return fail(Error(error::FitnessCount{pending_.size(), values.size()}));
    }
    const auto o = objective_;
    if (settings_.sharing == Sharing::Raw) {
        // shared_values() reads scores from the population, so the new ones are written first and
        // the old ones put back if it refuses them.
        std::vector<std::optional<Fitness>> before(pending_.size());
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            before[i] = population_.individuals[pending_[i]].fitness;
            population_.individuals[pending_[i]].fitness = values[i];
        }
        if (auto r = shared_values(); !r) {
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                population_.individuals[pending_[i]].fitness = before[i];
            }
            return fail(std::move(r.error()));
        }
    } else {
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            population_.individuals[pending_[i]].fitness = values[i];
        }
    }
    asked_ = false;
    const bool rescored = rescore_;
    rescore_ = false;
    evaluations_ += values.size();
    // The first tell() scores generation 0 and a rescoring scores the same networks again, so
    // neither moves the counter.
    if (initialized_ && !rescored) ++generation_;
    if (rescored) {
        // Old scores cannot be compared with the new ones, so the bests are forgotten. Restarting
        // improved at the current generation keeps a species from counting as stagnant on scores
        // that no longer stand.
        best_.reset();
        for (auto& s : species_) {
            s.best_fitness.reset();
            s.improved = generation_;
        }
    }
    const auto& pop = population_.individuals;
    bool replaced = false;
    for (const auto& m : pop) {
        if (!m.fitness) continue;
        // best_ holds its own copy, so it outlives the population that breed() replaces.
        if (!best_ || better(m.fitness, best_->fitness, o)) {
            best_ = m;
            replaced = true;
        }
    }
    if (replaced) last_improvement_ = generation_;

    const double threshold = settings_.compatibility[3];
    // Members are collected anew, while the representatives chosen in the last tell() stay as the
    // yardstick.
    for (auto& s : species_) s.members.clear();
    for (std::size_t i = 0; i < pop.size(); ++i) {
        bool joined = false;
        // The first species near enough takes the individual, not the nearest one, so the order of
        // species_ affects the result.
        for (auto& s : species_) {
            if (distance(pop[i].genome, s.representative, settings_.compatibility) < threshold) {
                s.members.push_back(i);
                joined = true;
                break;
            }
        }
        if (!joined) {
            // The founder is the representative at once, so later individuals in this same loop
            // can join it. Ids grow with each new species, which keeps species_ sorted by id as
            // consistent() expects.
            species_.push_back(
                Species{next_species_++, {i}, pop[i].genome, std::nullopt, generation_, generation_});
        }
    }
    // The code below draws from the members, and breed() divides by their number, so an empty
    // species must not remain.
    std::erase_if(species_, [](const Species& s) { return s.members.empty(); });
    for (auto& s : species_) {
        const std::optional<Fitness>* candidate = nullptr;
        for (std::size_t i : s.members) {
            const auto& f = pop[i].fitness;
            if (!f) continue;
            if (!candidate || better(f, *candidate, o)) candidate = &f;
        }
        // improved moves only when a species beats its own best so far; breed() measures
        // stagnation from it. candidate is null when no member has a score.
        if (candidate && better(*candidate, s.best_fitness, o)) {
            s.best_fitness = *candidate;
            s.improved = generation_;
        }
        // A random present member stands for the species in the next tell(). This happens after
        // the whole population has been placed, so no individual is measured against a
        // representative changed halfway.
        auto pick = rng_.below(s.members.size());
        s.representative = pop[s.members[pick]].genome;
    }
    initialized_ = true;
    return {};
}

// A second call before tell() returns the same candidates without breeding again, since asked_ is
// already set.
algorithm::Candidates<Network> Neat::ask() {
    if (!asked_) {
        pending_.clear();
        if (rescore_) {
            // A rescoring hands out the whole population, scored or not, and breeds nothing.
            for (std::size_t i = 0; i < population_.individuals.size(); ++i) pending_.push_back(i);
        } else {
            // Champions that breed() carries over keep their scores, so the loop below picks out
            // the children.
            if (initialized_) breed();
            for (std::size_t i = 0; i < population_.individuals.size(); ++i) {
                if (!population_.individuals[i].fitness) pending_.push_back(i);
            }
        }
        asked_ = true;
    }
    return algorithm::Candidates<Network>(population_.individuals, pending_);
}

std::uint64_t Neat::survivors(std::size_t members) const {
    auto n = saturate(std::ceil(static_cast<double>(members) * settings_.selection.second));
    n = std::min<std::uint64_t>(n, members);
    return n == 0 ? 1 : n;
}

// Replaces the population with the offspring of its species. Member lists must index the current
// population, so it has to follow a tell(). Afterwards they still hold the old indices until the
// next tell() rebuilds them.
void Neat::breed() {
    auto shared = shared_values();
    if (!shared || species_.empty()) return;
    const auto o = objective_;
    const auto& pop = population_.individuals;
    const auto best = population_.best_index(o);
    const std::size_t count = species_.size();

    std::vector<bool> stagnant(count, false);
    std::vector<double> fitness(count, 0.0);
    double total = -0.0;
    for (std::size_t s = 0; s < count; ++s) {
        const auto& sp = species_[s];
        // The binary search works because tell() adds members in rising index order.
        bool holds_best = best && std::ranges::binary_search(sp.members, *best);
        // Comparing first keeps the subtraction from going below zero. With a limit of 15, a
        // species that last improved in generation 10 is stagnant from generation 25 on, unless it
        // holds the best individual.
        stagnant[s] = generation_ >= sp.improved && generation_ - sp.improved >= settings_.stagnation &&
                      !holds_best;
        if (!stagnant[s]) {
            double sum = -0.0;
            for (std::size_t i : sp.members) sum += (*shared)[i];
            // The mean, not the sum, so size alone earns nothing: 2 members at 0.5 and 10 members
            // at 0.5 have the same claim.
            fitness[s] = sum / static_cast<double>(sp.members.size());
        }
        total += fitness[s];
    }
    std::vector<double> shares = fitness;
    // No species has a positive claim, as when no individual has a valid score; species that are
    // not stagnant then share by size.
    if (!(total > 0.0)) {
        total = -0.0;
        for (std::size_t s = 0; s < count; ++s) {
            shares[s] = stagnant[s] ? 0.0 : static_cast<double>(species_[s].members.size());
            total += shares[s];
        }
    }
    std::vector<std::uint64_t> counts;
    // Each species is stagnant, so the first one fills the whole population.
    if (!(total > 0.0)) {
        counts.assign(count, 0);
        counts[0] = settings_.population_size;
    } else {
        counts = largest_remainder(shares, settings_.population_size);
    }

    std::vector<std::vector<std::size_t>> ranked(count);
    for (std::size_t s = 0; s < count; ++s) {
        // A copy, because the species' own list must stay in index order. After the sort the best
        // member is at 0 and ties stay in index order.
        ranked[s] = species_[s].members;
        std::ranges::stable_sort(ranked[s], [&](std::size_t a, std::size_t b) {
            return better(pop[a].fitness, pop[b].fitness, o);
        });
    }

    std::vector<Ind> next;
    next.reserve(settings_.population_size);
    for (std::size_t s = 0; s < count; ++s) {
        const std::uint64_t c = counts[s];
        // A species with no offspring leaves nothing in the next population, though its members
        // can still be drawn below as mates for other species.
        if (c == 0) continue;
        const auto& members = ranked[s];
        std::uint64_t produced = 0;
        // The best member of a large enough species passes unchanged, score included, and uses one
        // of the c places. With a limit of 5 this takes at least 6 members.
        if (members.size() > settings_.selection.first) {
            next.push_back(pop[members[0]]);
            produced = 1;
        }
        const std::uint64_t surv = survivors(members.size());
        for (; produced < c; ++produced) {
            // Survivors are equally likely to be the first parent; rank matters only for being
            // among them.
            const auto r = rng_.below(surv);
            const Ind& p1 = pop[members[r]];
            Network child;
            // A lone survivor has no partner in its species, so it is copied without a draw and
            // does not mate with another species either.
            if (surv == 1 || rng_.u53() < settings_.reproduction[0]) {
                child = p1.genome;
            } else {
                const Ind* p2 = nullptr;
                if (count >= 2 && rng_.u53() < settings_.reproduction[1]) {
                    // Draws from one fewer and steps over s, so each other species is equally
                    // likely. With 4 species and s = 1, draws 0, 1 and 2 become 0, 2 and 3.
                    auto t = rng_.below(count - 1);
                    if (t >= s) ++t;
                    auto pick = rng_.below(survivors(ranked[t].size()));
                    p2 = &pop[ranked[t][pick]];
                } else {
                    // The same step keeps a parent from mating with itself; surv is at least 2
                    // here.
                    auto k = rng_.below(surv - 1);
                    if (k >= r) ++k;
                    p2 = &pop[members[k]];
                }
                child = crossover(p1, *p2);
            }
            mutate(child);
            next.emplace_back(std::move(child));
        }
    }
    // Comes last, as pop and the parents refer to the old population until this point.
    population_.individuals = std::move(next);
}

// The child takes its nodes and set of connections from the fitter parent, p1 if neither is
// better; the other parent can change only genes both have. So each connection finds its nodes,
// and no cycle arises that the fitter parent lacked, disabled connections counted.
Network Neat::crossover(const Ind& p1, const Ind& p2) {
    const bool second = better(p2.fitness, p1.fitness, objective_);
    const Network& fitter = second ? p2.genome : p1.genome;
    const Network& other = second ? p1.genome : p2.genome;
    Network child;
    child.inputs = fitter.inputs;
    child.outputs = fitter.outputs;
    child.nodes = fitter.nodes;
    child.connections.reserve(fitter.connections.size());
    // Moves forward only, since both lists are sorted by innovation.
    std::size_t at = 0;
    for (const auto& g : fitter.connections) {
        while (at < other.connections.size() && other.connections[at].innovation < g.innovation) ++at;
        if (at < other.connections.size() && other.connections[at].innovation == g.innovation) {
            const auto& h = other.connections[at];
            // The same innovation means the same end points, so the choice is really between two
            // weights.
            ConnectionGene c = rng_.u53() < 0.5 ? h : g;
            // If the gene is enabled in both parents it stays so, and no number is drawn.
            // Otherwise it is disabled with the given probability: at 0.75, a draw of 0.8 enables
            // it and 0.3 does not.
            c.enabled = (g.enabled && h.enabled) || rng_.u53() >= settings_.reproduction[2];
            child.connections.push_back(c);
        } else {
            child.connections.push_back(g);
        }
    }
    return child;
}

// Splits a random enabled connection in two. Returns false with the genome unchanged when none is
// enabled or the numbers have run out, though the registry and the random stream may have moved
// on.
bool Neat::add_node(Network& g) {
    std::vector<std::size_t> enabled;
    for (std::size_t i = 0; i < g.connections.size(); ++i) {
        if (g.connections[i].enabled) enabled.push_back(i);
    }
    if (enabled.empty()) return false;
    const std::size_t at = enabled[rng_.below(enabled.size())];
    // Taken by value, because the inserts below move the elements of the list.
    const ConnectionGene c = g.connections[at];
    std::optional<std::uint32_t> v;
    // A genome may split a connection again after crossover has enabled it. If splitting 7 once
    // gave it node 9, split 0 returns 9 again, already present, and split 1 gives another node.
    for (std::uint32_t k = 0;; ++k) {
        v = registry_.node(c.innovation, k);
        if (!v || !has_node(g, *v)) break;
    }
    if (!v) return false;
    // Both numbers are secured before the genome is touched, so a failure leaves no half-made
    // split. b is empty if a is, so one test covers both.
    auto a = registry_.connection(c.from, *v);
    auto b = a ? registry_.connection(*v, c.to) : std::nullopt;
    if (!b) return false;
    // Must come before the inserts, which can shift the gene away from position at.
    g.connections[at].enabled = false;
    insert_node(g, {*v, NodeKind::Hidden, settings_.activation});
    // Weight 1 leads in and the old weight leads out, so apart from the new node's activation the
    // signal is scaled as before.
    insert_connection(g, {*a, c.from, *v, 1.0, true});
    insert_connection(g, {*b, *v, c.to, c.weight, true});
    return true;
}

// Tries up to 20 random pairs and returns false if none fits. The nodes are sorted by id, so
// starting targets after the first inputs + 1 keeps those nodes from receiving connections.
bool Neat::add_connection(Network& g) {
    const std::size_t nodes = g.nodes.size();
    const std::size_t first_target = std::size_t{g.inputs} + 1;
    if (nodes <= first_target) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::uint32_t source = g.nodes[rng_.below(nodes)].id;
        const std::uint32_t target = g.nodes[first_target + rng_.below(nodes - first_target)].id;
        // A disabled connection counts as existing too, and it is not enabled here.
        bool exists = std::ranges::any_of(
            g.connections, [&](const ConnectionGene& c) { return c.from == source && c.to == target; });
        if (exists) continue;
        // A path from target back to source would become a cycle. With 4 to 5 present, adding 5 to
        // 4 is refused because 4 reaches 5.
        if (settings_.feed_forward && (source == target || reaches(g, target, source))) continue;
        auto innovation = registry_.connection(source, target);
        // Drawn before the number is tested, so the random stream advances equally whether or not
        // a number was left.
        double w = finite_weight(rng_.normal() * settings_.weight_deviations[1]);
        if (!innovation) return false;
        insert_connection(g, {*innovation, source, target, w, true});
        return true;
    }
    return false;
}

// Structure changes first, so genes added here can have their weights changed in the same call. A
// structural step that finds nothing to do is simply passed over.
void Neat::mutate(Network& g) {
    if (rng_.u53() < settings_.structural_mutation[0]) add_node(g);
    if (rng_.u53() < settings_.structural_mutation[1]) add_connection(g);
    if (rng_.u53() < settings_.weight_mutation[0]) {
        for (auto& c : g.connections) {
            // Each connection, disabled ones included, gets either a fresh weight or a shift of
            // its present one.
            if (rng_.u53() < settings_.weight_mutation[1]) {
                c.weight = finite_weight(rng_.normal() * settings_.weight_deviations[1]);
            } else {
                c.weight = finite_weight(c.weight + rng_.normal() * settings_.weight_deviations[0]);
            }
        }
    }
}

// ---- saved state ---------------------------------------------------------------

namespace {

using Entries = std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>;
using Map = std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t>;

// The map is walked in key order, so equal tables give equal bytes. The count and triples must
// match the Entries form that read_entries() reads.
void write_entries(serial::Writer& w, const Map& m) {
    w.index(m.size());
    for (const auto& [k, v] : m) {
        w.u32(k.first);
        w.u32(k.second);
        w.u32(v);
    }
}

serial::Check read_entries(serial::Reader& r, Map& m) {
    auto e = serial::read<Entries>(r);
    if (!e) return serial::fail(e.error());
    // If a key appears twice, the later entry wins.
    for (const auto& [a, b, v] : *e) m.insert_or_assign(std::pair{a, b}, v);
    return {};
}

void write_network(serial::Writer& w, const Network& n) { network::encode(w, n); }

void write_individual(serial::Writer& w, const Neat::Ind& i) {
    write_network(w, i.genome);
    serial::write(w, i.fitness);
    serial::write(w, i.age);
}

serial::Decoded<Neat::Ind> read_individual(serial::Reader& r) {
    auto g = network::decode_network(r);
    if (!g) return serial::fail(g.error());
    auto f = serial::read<std::optional<Fitness>>(r);
    if (!f) return serial::fail(f.error());
    auto age = r.u32();
    if (!age) return serial::fail(age.error());
    return Neat::Ind(std::move(*g), *f, *age);
}

// Reads a count and then that many items, stopping at the first one that fails; out may then hold
// the items read before it.
template <class T, class F>
serial::Check read_list(serial::Reader& r, std::vector<T>& out, F read_one) {
    auto count = r.index();
    if (!count) return serial::fail(count.error());
    // Room is reserved through the reader, not straight from the stored count; push_back still
    // grows the vector if that was less.
    out.reserve(r.reservation(*count, sizeof(T)));
    for (std::size_t i = 0; i < *count; ++i) {
        auto item = read_one(r);
        if (!item) return serial::fail(item.error());
        out.push_back(std::move(*item));
    }
    return {};
}

// count must match the number of enumerators of E, since the cast itself checks nothing.
template <class E>
serial::Check read_enum(serial::Reader& r, E& out, std::uint32_t count) {
    auto v = r.variant(count);
    if (!v) return serial::fail(v.error());
    out = static_cast<E>(*v);
    return {};
}

// Rules out duplicates as well as disorder; lists of none or one pass.
bool strictly_increasing(std::span<const std::size_t> v) {
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] >= v[i]) return false;
    }
    return true;
}

}  // namespace

// The order of the writes is the format: load() reads the same fields in the same order, so a
// change here needs the same change there.
void Neat::save(serial::Writer& w) const {
    const auto& s = settings_;
    // The narrowing loses nothing, as check() limits both counts to 2^24.
    w.u32(static_cast<std::uint32_t>(s.inputs));
    w.u32(static_cast<std::uint32_t>(s.outputs));
    w.u64(s.population_size);
    serial::write_all(w, s.objective, s.compatibility, s.weight_mutation, s.weight_deviations,
                      s.structural_mutation, s.reproduction, s.selection.first, s.selection.second,
                      s.stagnation);
    w.variant(static_cast<std::uint32_t>(s.activation));
    serial::write(w, s.feed_forward);
    w.variant(static_cast<std::uint32_t>(s.initial));
    w.variant(static_cast<std::uint32_t>(s.sharing));
    serial::write_all(w, seed_, rng_);
    write_entries(w, registry_.connections);
    write_entries(w, registry_.nodes);
    serial::write_all(w, registry_.next_innovation, registry_.next_node);
    w.index(population_.individuals.size());
    for (const auto& i : population_.individuals) write_individual(w, i);
    w.index(species_.size());
    for (const auto& sp : species_) {
        serial::write_all(w, sp.id, sp.members);
        write_network(w, sp.representative);
        serial::write_all(w, sp.best_fitness, sp.improved, sp.created);
    }
    serial::write_all(w, next_species_, pending_, initialized_, asked_, rescore_, generation_,
                      evaluations_);
    // The flag tells load() whether an individual follows.
    serial::write(w, best_.has_value());
    if (best_) write_individual(w, *best_);
    serial::write(w, last_improvement_);
}

// Fills a fresh object field by field and returns it only if the whole state passes consistent().
serial::Decoded<Neat> Neat::load(serial::Reader& r) {
    Neat n;
    auto& s = n.settings_;
    auto inputs = r.u32();
    if (!inputs) return serial::fail(inputs.error());
    auto outputs = r.u32();
    if (!outputs) return serial::fail(outputs.error());
    s.inputs = *inputs;
    s.outputs = *outputs;
    auto ok = serial::read_all(r, s.population_size, s.objective, s.compatibility, s.weight_mutation,
                               s.weight_deviations, s.structural_mutation, s.reproduction,
                               s.selection.first, s.selection.second, s.stagnation);
    if (!ok) return serial::fail(ok.error());
    if (auto c = read_enum(r, s.activation, 5); !c) return serial::fail(c.error());
    if (auto c = serial::read_all(r, s.feed_forward); !c) return serial::fail(c.error());
    if (auto c = read_enum(r, s.initial, 2); !c) return serial::fail(c.error());
    if (auto c = read_enum(r, s.sharing, 2); !c) return serial::fail(c.error());
    if (auto c = serial::read_all(r, n.seed_, n.rng_); !c) return serial::fail(c.error());
    // The settings' seed is not stored separately, and objective_ is a second copy of a setting,
    // so both are filled in from what was read.
    s.seed = n.seed_;
    n.objective_ = s.objective;
    if (auto c = read_entries(r, n.registry_.connections); !c) return serial::fail(c.error());
    if (auto c = read_entries(r, n.registry_.nodes); !c) return serial::fail(c.error());
    ok = serial::read_all(r, n.registry_.next_innovation, n.registry_.next_node);
    if (!ok) return serial::fail(ok.error());
    if (auto c = read_list(r, n.population_.individuals, read_individual); !c) {
        return serial::fail(c.error());
    }
    auto read_species = [](serial::Reader& rd) -> serial::Decoded<Species> {
        Species sp;
        if (auto c = serial::read_all(rd, sp.id, sp.members); !c) return serial::fail(c.error());
        auto g = network::decode_network(rd);
        if (!g) return serial::fail(g.error());
        sp.representative = std::move(*g);
        if (auto c = serial::read_all(rd, sp.best_fitness, sp.improved, sp.created); !c) {
            return serial::fail(c.error());
        }
        return sp;
    };
    if (auto c = read_list(r, n.species_, read_species); !c) return serial::fail(c.error());
    ok = serial::read_all(r, n.next_species_, n.pending_, n.initialized_, n.asked_, n.rescore_,
                          n.generation_, n.evaluations_);
    if (!ok) return serial::fail(ok.error());
    auto has_best = r.tag();
    if (!has_best) return serial::fail(has_best.error());
    if (*has_best) {
        auto b = read_individual(r);
        if (!b) return serial::fail(b.error());
        n.best_ = std::move(*b);
    }
    if (auto c = serial::read_all(r, n.last_improvement_); !c) return serial::fail(c.error());
    // Decoding shows that the fields have the right form, not that indices, numbers and counters
    // agree with one another.
    if (!n.consistent()) return serial::fail(serial::DecodeError::Refused);
    return n;
}

// The seed is left out, so two runs that differ only in their seed have the same settings.
bool Neat::same_settings(const Neat& o) const {
    const auto& a = settings_;
    const auto& b = o.settings_;
    auto bits = [](std::span<const double> x, std::span<const double> y) {
        return std::ranges::equal(x, y, [](double p, double q) { return total_key(p) == total_key(q); });
    };
    return a.inputs == b.inputs && a.outputs == b.outputs &&
           a.population_size == b.population_size && a.objective == b.objective &&
           bits(a.compatibility, b.compatibility) && bits(a.weight_mutation, b.weight_mutation) &&
           bits(a.weight_deviations, b.weight_deviations) &&
           bits(a.structural_mutation, b.structural_mutation) &&
           bits(a.reproduction, b.reproduction) && a.selection.first == b.selection.first &&
           total_key(a.selection.second) == total_key(b.selection.second) &&
           a.stagnation == b.stagnation && a.activation == b.activation &&
           a.feed_forward == b.feed_forward && a.initial == b.initial && a.sharing == b.sharing;
}

// What the operators rely on: the builder's checks, every network well
// formed for the run (free of cycles while feed-forward) with ids and
// innovations below the counters, species and pending indices in range, and
// the registry below its counters.
bool Neat::consistent() const {
    // Comes first, since the casts below rely on its limits.
    if (!check(settings_)) return false;
    const auto inputs = static_cast<std::uint32_t>(settings_.inputs);
    const auto outputs = static_cast<std::uint32_t>(settings_.outputs);
    const std::uint32_t first_hidden = inputs + outputs + 1;
    if (registry_.next_node < first_hidden) return false;
    // A number at or above its counter would be handed out a second time by the registry.
    for (const auto& [k, v] : registry_.connections) {
        if (v >= registry_.next_innovation || k.first >= registry_.next_node ||
            k.second >= registry_.next_node) {
            return false;
        }
    }
    // A split node must also lie above the fixed ids, or add_node() could be given the id of an
    // input or output.
    for (const auto& [k, v] : registry_.nodes) {
        if (v >= registry_.next_node || v < first_hidden || k.first >= registry_.next_innovation) {
            return false;
        }
    }
    auto valid = [&](const Network& g) {
        if (g.inputs != inputs || g.outputs != outputs || invariant_fault(g)) return false;
        // A cycle in a feed-forward run would reach the fitness as a network no
        // evaluator of the run can build.
        if (settings_.feed_forward && !acyclic(g)) return false;
        // Ids sorted, so the last ones are the largest.
        if (g.nodes.back().id >= registry_.next_node) return false;
        return g.connections.empty() ||
               g.connections.back().innovation < registry_.next_innovation;
    };
    const std::size_t size = population_.individuals.size();
    if (size == 0 || size > settings_.population_size + species_.size()) return false;
    for (const auto& i : population_.individuals) {
        if (!valid(i.genome)) return false;
    }
    if (best_ && (!valid(best_->genome) || !best_->fitness)) return false;
    // Counts how many species list each individual; the test below wants exactly one.
    std::vector<std::size_t> seen(size, 0);
    for (std::size_t s = 0; s < species_.size(); ++s) {
        const auto& sp = species_[s];
        if (sp.members.empty() || !strictly_increasing(sp.members)) return false;
        if (sp.id >= next_species_ || (s > 0 && species_[s - 1].id >= sp.id)) return false;
        if (!valid(sp.representative)) return false;
        // After ask() the member lists may still index the population before breeding, so they are
        // compared with the present one only while no candidates are out.
        if (!asked_) {
            for (std::size_t m : sp.members) {
                if (m >= size) return false;
                ++seen[m];
            }
        }
    }
    if (initialized_ && !asked_) {
        // The species partition the population the last tell speciated.
        if (!std::ranges::all_of(seen, [](std::size_t k) { return k == 1; })) return false;
        // breed() returns without making children when the scores cannot be shared.
        if (!shared_values()) return false;
    }
    // tell() creates the first species, and reevaluate() sets rescore_ only after a first tell().
    if (!initialized_ && (!species_.empty() || rescore_)) return false;
    // ask() collects indices in rising order, and a repeated one would give a single individual
    // two scores.
    if (!strictly_increasing(pending_)) return false;
    for (std::size_t p : pending_) {
        if (p >= size) return false;
        // Outside a rescoring, ask() hands out only individuals that have no score.
        if (asked_ && !rescore_ && population_.individuals[p].fitness) return false;
    }
    return true;
}

}  // namespace brenvald::neat
