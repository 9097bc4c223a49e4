// The parts of MOEA/D that do not depend on the genome kind.
#include "methods/moead/algorithm.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "doubles.hpp"
#include "math.hpp"
#include "multi/pareto.hpp"
#include "operator/operator.hpp"
#include "parallel.hpp"
#include "serial/core.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::multi::moead {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The minimisation form of objective m.
double minimised(const Scores& s, std::size_t m, std::span<const Objective> senses) {
    return senses[m] == Objective::Minimize ? s[m] : -s[m];
}

std::string vector_text(std::span<const double> w) {
    std::string out = "[";
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (i > 0) out += ", ";
        out += text::round_trip(w[i]);
    }
    return out + "]";
}

// Finite, not below 0, and one component above 0.
bool usable_components(std::span<const double> w) {
    bool positive = false;
    for (double x : w) {
        if (!std::isfinite(x) || x < 0.0) return false;
        positive = positive || x > 0.0;
    }
    return positive;
}

// The squared length, left to right: a positive normal number gives both
// decompositions a direction; a subnormal or zero sum makes PBI divide by 0,
// an infinite one makes it lose the direction.
bool usable_length(std::span<const double> w) {
    double sum = 0.0;
    for (double x : w) sum += x * x;
    return std::isnormal(sum);
}

}  // namespace

bool operator==(const Decomposition& a, const Decomposition& b) {
    if (a.normalize != b.normalize || a.extremes != b.extremes) return false;
    if (a.theta.has_value() != b.theta.has_value()) return false;
    return !a.theta || same_bits(*a.theta, *b.theta);
}

bool operator==(const Weights& a, const Weights& b) {
    return a.m == b.m && same_bits(a.flat, b.flat);
}

// ---- neighbourhoods --------------------------------------------------------------------------

Neighborhoods neighborhoods(const Weights& weights, std::size_t t, const Cancel* cancel) {
    const std::size_t n = weights.count();
    const std::size_t m = weights.m;
    expect(t >= 2 && t <= n, "a neighbourhood of 2 to N members");
    Neighborhoods out;
    out.width = t;
    out.flat.resize(n * t);
    // A candidate of list i: its squared distance, then its rank among equal
    // distances (0 for i itself, j + 1 for any other j).
    struct Near {
        double d;
        std::uint64_t rank;
        bool operator<(const Near& o) const { return d < o.d || (d == o.d && rank < o.rank); }
    };
    // Shared only when the lists repay the pool: a small set is made here.
    parallel::for_each_shared(n, [&](std::size_t begin, std::size_t end) {
        std::vector<Near> best;
        best.reserve(t);
        std::vector<double> d(n);
        for (std::size_t i = begin; i < end; ++i) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return;
            // Objective by objective over all j, so that the sums vectorise
            // while each one still adds its terms in objective order.
            std::fill(d.begin(), d.end(), 0.0);
            for (std::size_t k = 0; k < m; ++k) {
                const double wik = weights.flat[i * m + k];
                const double* col = weights.flat.data() + k;
                for (std::size_t j = 0; j < n; ++j) {
                    const double diff = wik - col[j * m];
                    d[j] += diff * diff;
                }
            }
            // The t first in the order, kept as a max-heap: one comparison
            // turns away every index that comes after all of them.
            best.clear();
            for (std::size_t j = 0; j < n; ++j) {
                const Near c{d[j], j == i ? 0 : j + 1};
                if (best.size() < t) {
                    best.push_back(c);
                    std::push_heap(best.begin(), best.end());
                } else if (c.d <= best.front().d && c < best.front()) {
                    std::pop_heap(best.begin(), best.end());
                    best.back() = c;
                    std::push_heap(best.begin(), best.end());
                }
            }
            std::sort_heap(best.begin(), best.end());
            std::uint32_t* row = out.flat.data() + i * t;
            for (std::size_t k = 0; k < t; ++k) {
                row[k] = static_cast<std::uint32_t>(best[k].rank == 0 ? i : best[k].rank - 1);
            }
        }
    });
    return out;
}

// ---- decomposition value and ideal point -----------------------------------------------------

double value(const Scores& s, std::span<const double> w, std::span<const double> z,
             const Decomposition& d, std::span<const Objective> senses,
             std::span<const double> range) {
    const std::size_t m = senses.size();
    const bool scaled = !range.empty();
    auto from_ideal = [&](std::size_t k) {
        const double t = minimised(s, k, senses) - z[k];
        return scaled ? t / range[k] : t;
    };
    if (!d.theta) {
        double acc = -inf;
        for (std::size_t k = 0; k < m; ++k) {
            const double t = w[k] * std::fabs(from_ideal(k));
            if (t > acc) acc = t;
        }
        return acc;
    }
    double squares = 0.0;
    for (std::size_t k = 0; k < m; ++k) squares += w[k] * w[k];
    const double norm = std::sqrt(squares);
    std::array<double, scores::max_objectives> delta{};
    double dot = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        delta[k] = from_ideal(k);
        dot += w[k] * delta[k];
    }
    const double d1 = dot / norm;
    double e2 = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const double e = delta[k] - (d1 * w[k]) / norm;
        e2 += e * e;
    }
    const double d2 = std::sqrt(e2);
    return d1 + *d.theta * d2;
}

void update_ideal(std::span<double> ideal, std::span<const Scores> scores,
                  std::span<const Objective> senses) {
    for (const Scores& s : scores) {
        if (s.is_failed() || !(s.violation() == 0.0)) continue;
        for (std::size_t k = 0; k < senses.size(); ++k) {
            const double f = minimised(s, k, senses);
            if (std::isnan(f)) continue;
            if (!(ideal[k] < f)) ideal[k] = f;
        }
    }
}

void ranges(std::span<double> range, std::span<const double> ideal,
            std::span<const Scores> front, std::span<const Scores> members,
            std::span<const Objective> senses) {
    const std::size_t m = senses.size();
    using Point = std::array<double, scores::max_objectives>;
    auto worst = [&](std::span<const Scores> scores) {
        Point nadir{};
        nadir.fill(-inf);
        for (const Scores& s : scores) {
            if (s.is_failed() || !(s.violation() == 0.0)) continue;
            for (std::size_t k = 0; k < m; ++k) {
                const double f = minimised(s, k, senses);
                if (std::isfinite(f) && f > nadir[k]) nadir[k] = f;
            }
        }
        return nadir;
    };
    auto usable = [](double r) { return r > 0.0 && std::isfinite(r); };
    const Point near = worst(front);
    Point far{};
    bool far_made = false;
    for (std::size_t k = 0; k < m; ++k) {
        double r = near[k] - ideal[k];
        if (!usable(r)) {
            if (!far_made) {
                far = worst(members);
                far_made = true;
            }
            r = far[k] - ideal[k];
        }
        range[k] = usable(r) ? r : 1.0;
    }
}

void extreme_ranges(std::span<double> range, std::span<const double> ideal, nsga3::Normalisation& z,
                    std::span<const Scores> scores, std::span<const Objective> senses) {
    const std::size_t m = senses.size();
    std::vector<Scores> usable;
    usable.reserve(scores.size());
    for (const Scores& s : scores) {
        if (!s.is_failed() && s.violation() == 0.0) usable.push_back(s);
    }
    if (usable.empty()) {
        ranges(range, ideal, {}, {}, senses);
        return;
    }
    std::vector<double> points(usable.size() * m);
    for (std::size_t p = 0; p < usable.size(); ++p) {
        for (std::size_t k = 0; k < m; ++k) points[p * m + k] = minimised(usable[p], k, senses);
    }
    const pareto::Fronts fronts = pareto::non_dominated_sort(usable, senses);
    z.normalize(points, fronts[0]);
    const std::vector<double> nadir = z.nadir(points, fronts[0]);
    for (std::size_t k = 0; k < m; ++k) {
        const double r = nadir[k] - ideal[k];
        range[k] = r > 0.0 && std::isfinite(r) ? r : 1.0;
    }
}

// ---- settings --------------------------------------------------------------------------------

Status check_settings(const Weights& weights, std::uint64_t neighbors, double neighbor_mating,
                      std::uint64_t max_replacements, std::optional<double> theta,
                      double crossover_rate, double mutation_rate, bool recombines,
                      std::size_t initial_genomes) {
    const std::size_t n = weights.count();
    if (n < 2) {
        return fail(error::invalid_setting(
            "weights", text::fill("MOEA/D needs at least 2 weight vectors, got {}", n)));
    }
    if (n > max_weights) {
        return fail(error::invalid_setting(
            "weights", text::fill("must be at most {} (2^24), got {}", max_weights, n)));
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable_components(weights[i])) {
            return fail(error::invalid_setting(
                "weights", "must be non-negative, finite and not all 0, got " +
                               vector_text(weights[i])));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable_length(weights[i])) {
            return fail(error::invalid_setting(
                "weights",
                "must give a direction: the sum of the squared components underflows or "
                "overflows, got " +
                    vector_text(weights[i])));
        }
    }
    if (neighbors < 2) {
        return fail(
            error::invalid_setting("neighbors", text::fill("at least 2, got {}", neighbors)));
    }
    if (!(neighbor_mating >= 0.0 && neighbor_mating <= 1.0)) {
        return fail(error::invalid_setting(
            "neighbor_mating",
            text::fill("must be between 0 and 1, got {}", text::plain(neighbor_mating))));
    }
    if (max_replacements == 0) {
        return fail(error::invalid_setting("max_replacements", "must be at least 1"));
    }
    if (theta && !(std::isfinite(*theta) && *theta >= 0.0)) {
        return fail(error::invalid_setting(
            "theta", text::fill("must be 0 or more and finite, got {}", text::plain(*theta))));
    }
    if (auto ok = skeleton::check_rates(crossover_rate, mutation_rate, recombines); !ok) return ok;
    if (initial_genomes > n) {
        return fail(error::invalid_setting(
            "initial_genomes",
            text::fill("at most the {} weight vectors, got {}", n, initial_genomes)));
    }
    return {};
}

Weights weights_of(std::span<const std::vector<double>> rows, std::size_t m) {
    Weights w;
    w.m = m;
    w.flat.reserve(rows.size() * m);
    for (const auto& row : rows) {
        expect(row.size() == m, "a weight vector of M values");
        w.flat.insert(w.flat.end(), row.begin(), row.end());
    }
    return w;
}

// ---- the replacement walk --------------------------------------------------------------------

namespace {

using genome::real::Range;
using genome::real::Reals;
using RealMember = breed::Member<Reals>;
using Sbx = op::crossover::SimulatedBinaryCrossover;
using rng::u128;

// The run's stream read ahead: its keystream words from its position on,
// computed many blocks at a time (eight together where the CPU allows), and
// handed out as the stream hands them out, so that the many small draws of
// the split breeding and of the replacement walk skip the stream's
// four-block refills. A draw not
// written here takes stream(), a stream at the same place, and then sync()
// with it; finish() gives the stream where the draws have left it.
class Words {
  public:
    // `ahead`: the keystream worked out ahead, where a breeding left some.
    explicit Words(const rng::StreamRng& rng, const SplitScratch* ahead = nullptr)
        : key_(rng.key()), stream_(rng.stream()), spare_(rng.spare()),
          wide_(rng::detail::wide_keystream()) {
        if (ahead != nullptr && ahead->ahead_key == key_ && ahead->ahead_stream == stream_ &&
            !ahead->ahead.empty()) {
            ahead_ = ahead;
        }
        seek(rng.word_position());
    }

    std::uint32_t next_u32() {
        if (at_ == words) fill(first_ + blocks);
        return buffer_[at_++];
    }
    // As StreamRng's draws of the same names.
    std::uint64_t next_u64() {
        const std::uint64_t lo = next_u32();
        const std::uint64_t hi = next_u32();
        return lo | (hi << 32);
    }
    double u53() { return static_cast<double>(next_u64() >> 11) * 0x1p-53; }
    bool coin() { return (next_u64() >> 63) != 0; }
    std::uint64_t below(std::uint64_t s) { return rng::draws::below(*this, s); }
    std::pair<std::size_t, std::size_t> sample_pair(std::size_t n) {
        return rng::draws::sample_pair(*this, n);
    }
    void shuffle(std::span<std::size_t> items) { rng::draws::shuffle(*this, items); }
    bool test(const rng::Chance& c) { return rng::draws::test(c, *this); }

    // The draws of SimulatedBinaryCrossover::crossover on copies of a and b
    // (of one length), appended to `out`. Where four more words are at hand
    // a gene is decided without a branch, for its coins are as often set as
    // not.
    void sbx_draws(std::span<const double> a, std::span<const double> b,
                   std::vector<Sbx::Draw>& out) {
        const std::size_t n = a.size();
        std::size_t count = out.size();
        out.resize(count + n);
        Sbx::Draw* slot = out.data();
        for (std::size_t i = 0; i < n; ++i) {
            const bool apart = !(std::fabs(a[i] - b[i]) <= 1e-14);
            if (at_ + 6 <= words) {
                const std::uint32_t* w = buffer_.data() + at_;
                const bool take = (w[1] >> 31) == 0 && apart;
                const std::uint64_t u = std::uint64_t{w[2]} | (std::uint64_t{w[3]} << 32);
                slot[count] = Sbx::Draw{i, static_cast<double>(u >> 11) * 0x1p-53,
                                        (w[5] >> 31) != 0};
                count += take ? 1 : 0;
                at_ += take ? 6 : 2;
                continue;
            }
            if (coin() || !apart) continue;
            const double u = u53();
            const bool keep = coin();
            slot[count++] = Sbx::Draw{i, u, keep};
        }
        out.resize(count);
    }

    u128 position() const {
        return (u128{first_} * 16 + at_) & (rng::StreamRng::word_position_limit - 1);
    }
    // Back to an earlier position, or on to a later one.
    void seek(u128 position) {
        const u128 start = u128{first_} * 16;
        const u128 ahead = (position - start) & (rng::StreamRng::word_position_limit - 1);
        if (filled_ && ahead < words) {
            at_ = static_cast<std::size_t>(ahead);
            return;
        }
        fill(static_cast<std::uint64_t>(position / 16));
        at_ = static_cast<std::size_t>(position % 16);
    }
    rng::StreamRng stream() const {
        auto r = rng::StreamRng::restore(key_, stream_, position(), spare_);
        expect(r.has_value(), "a word position below the limit");
        return *r;
    }
    void sync(const rng::StreamRng& r) {
        spare_ = r.spare();
        seek(r.word_position());
    }
    void finish(rng::StreamRng& rng) const { rng = stream(); }

    static constexpr std::size_t blocks = 64;
    static constexpr std::size_t words = 16 * blocks;

  private:
    void fill(std::uint64_t first) {
        first_ = first;
        if (ahead_ != nullptr && ahead_->ahead.size() >= words && first >= ahead_->ahead_first &&
            first - ahead_->ahead_first <= ahead_->ahead.size() / 16 - blocks) {
            const std::size_t from = static_cast<std::size_t>(first - ahead_->ahead_first) * 16;
            std::copy_n(ahead_->ahead.begin() + static_cast<std::ptrdiff_t>(from), words,
                        buffer_.begin());
            filled_ = true;
            at_ = 0;
            return;
        }
        rng::detail::keystream(key_, first_, stream_, blocks, buffer_.data(), wide_);
        filled_ = true;
        at_ = 0;
    }

    rng::StreamRng::Key key_;
    std::uint64_t stream_;
    std::optional<double> spare_;
    bool wide_;
    const SplitScratch* ahead_ = nullptr;
    bool filled_ = false;
    std::uint64_t first_ = 0;  // the block at buffer_[0]
    std::size_t at_ = 0;
    std::array<std::uint32_t, words> buffer_;
};

}  // namespace

void replace(const Walk& walk, std::span<const Scores> children, std::span<const Scores> slots,
             rng::StreamRng& rng, std::vector<std::size_t>& index_scratch, Scratch& x,
             const SplitScratch* ahead) {
    const std::size_t n = slots.size();
    expect(children.size() == n, "one child per subproblem");
    x.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) x.order[i] = i;
    // The draws from words read ahead; the stream is left where they end.
    Words words(rng, ahead);
    words.shuffle(std::span<std::size_t>(x.order));
    x.last.assign(n, none);
    x.cached.assign(n, 0.0);
    x.has_cached.assign(n, 0);
    x.slots.assign(slots.begin(), slots.end());

    auto rated = [&](const Scores& s, std::size_t j) {
        return value(s, walk.weights[j], walk.ideal, walk.decomposition, walk.senses, walk.range);
    };
    // Whether child c takes slot j; when it does the slot is its.
    auto offer = [&](std::size_t c, std::size_t j) {
        const Scores& sc = children[c];
        if (sc.is_failed()) return false;
        const Scores& sj = x.slots[j];
        bool takes = false;
        double child_value = 0.0;
        bool keep_value = false;
        if (sj.is_failed()) {
            takes = true;
        } else if (sc.violation() == sj.violation()) {
            if (!x.has_cached[j]) {
                x.cached[j] = rated(sj, j);
                x.has_cached[j] = 1;
            }
            child_value = rated(sc, j);
            takes = child_value < x.cached[j];
            keep_value = true;
        } else {
            takes = sc.violation() < sj.violation();
        }
        if (!takes) return false;
        x.slots[j] = sc;
        x.last[j] = c;
        x.cached[j] = child_value;
        x.has_cached[j] = keep_value ? 1 : 0;
        return true;
    };

    for (std::size_t c : x.order) {
        std::uint64_t placed = 0;
        const bool whole = c < walk.from_population.size() && walk.from_population[c];
        if (whole) {
            index_scratch.resize(n);
            for (std::size_t i = 0; i < n; ++i) index_scratch[i] = i;
            for (std::size_t k = 0; k < n; ++k) {
                if (placed == walk.max_replacements) break;
                const auto r = static_cast<std::size_t>(words.below(n - k));
                std::swap(index_scratch[k], index_scratch[k + r]);
                if (offer(c, index_scratch[k])) ++placed;
            }
            continue;
        }
        const auto list = walk.neighborhoods[c];
        x.pool.assign(list.begin(), list.end());
        words.shuffle(std::span<std::size_t>(x.pool));
        for (std::size_t j : x.pool) {
            if (placed == walk.max_replacements) break;
            if (offer(c, j)) ++placed;
        }
    }
    words.finish(rng);
}

// ---- a state read back -----------------------------------------------------------------------

bool sound(const skeleton::Outline& o, const Own& own) {
    const std::size_t n = own.weights.count();
    const std::size_t m = own.weights.m;
    if (m != o.objectives) return false;
    if (n < 2 || n > max_weights || own.weights.flat.size() != n * m) return false;
    if (own.ideal.items().size() != m) return false;
    if (own.decomposition.extremes != own.extremes.has_value()) return false;
    if (own.decomposition.extremes && !own.decomposition.normalize) return false;
    if (own.extremes) {
        const nsga3::Normalisation& z = *own.extremes;
        if (z.ideal.size() != m || z.worst.size() != m) return false;
        if (z.extremes && z.extremes->size() != m * m) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable_components(own.weights[i]) || !usable_length(own.weights[i])) return false;
    }
    const Neighborhoods& nb = own.neighborhoods;
    if (nb.count() != n || nb.width < 2 || nb.width > n || nb.flat.size() != n * nb.width) {
        return false;
    }
    // seen[j] = i + 1 once j is in list i.
    std::vector<std::uint32_t> seen(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto list = nb[i];
        if (list[0] != i) return false;
        const auto stamp = static_cast<std::uint32_t>(i + 1);
        for (std::uint32_t j : list) {
            if (j >= n || seen[j] == stamp) return false;
            seen[j] = stamp;
        }
    }
    if (!(own.neighbor_mating >= 0.0 && own.neighbor_mating <= 1.0)) return false;
    if (!(own.neighbor_chance == rng::Chance(own.neighbor_mating))) return false;
    if (own.max_replacements == 0) return false;
    if (own.decomposition.theta &&
        !(std::isfinite(*own.decomposition.theta) && *own.decomposition.theta >= 0.0)) {
        return false;
    }
    // The ideal point only ever takes values of scores, or stays +inf.
    for (double z : own.ideal.items()) {
        if (std::isnan(z)) return false;
    }
    if (o.population != n) return false;
    if (o.initialized && !o.scored) return false;
    if (o.last_improvement > o.generation) return false;
    if (!o.initialized && o.generation != 0) return false;
    const bool breeding = o.initialized && o.asked;
    if (o.children != (breeding ? n : 0)) return false;
    if (!o.pending.empty()) {
        for (std::size_t i = 0; i < o.pending.size(); ++i) {
            if (o.pending[i] >= n || (i > 0 && o.pending[i] <= o.pending[i - 1])) return false;
        }
    }
    if (!o.initialized) {
        // The first ask lists every member; nothing is pending before it.
        if (o.asked) {
            if (o.pending.size() != n) return false;
        } else if (!o.pending.empty()) {
            return false;
        }
    }
    return true;
}

bool pools_sound(const skeleton::Outline& o, const Own& own, bool de) {
    const std::size_t n = own.weights.count();
    const std::size_t pools = own.from_population.size();
    if (!de) return pools == 0;
    if (o.initialized && o.asked && pools != n) return false;
    if (!o.initialized && pools != 0) return false;
    return pools == 0 || pools == n;
}

bool same(const Own& a, const Own& b) {
    return a.weights == b.weights && a.neighborhoods == b.neighborhoods &&
           same_bits(a.neighbor_mating, b.neighbor_mating) &&
           a.neighbor_chance == b.neighbor_chance && a.max_replacements == b.max_replacements &&
           a.decomposition == b.decomposition;
}

void write_own(serial::Writer& w, const Own& own, std::size_t m, skeleton::Section part) {
    if (part == skeleton::Section::settings) {
        serial::write_all(w, own.weights, own.neighborhoods, own.neighbor_mating,
                          own.neighbor_chance, own.max_replacements, own.decomposition);
    } else if (part == skeleton::Section::after_discarded) {
        serial::write_all(w, own.from_population, own.ideal);
        // Only a run whose nadir comes from the extreme points has these.
        if (own.extremes) {
            serial::write_all(w, own.extremes->ideal, own.extremes->worst);
            std::optional<std::span<const double>> points;
            if (own.extremes->extremes) points = std::span<const double>(*own.extremes->extremes);
            serial::write_option_matrix(w, points, m);
        }
    }
}

serial::Check read_own(serial::Reader& r, Own& own, std::size_t m, skeleton::Section part) {
    serial::Check ok;
    if (part == skeleton::Section::settings) {
        ok = serial::read_all(r, own.weights, own.neighborhoods, own.neighbor_mating,
                              own.neighbor_chance, own.max_replacements, own.decomposition);
    } else if (part == skeleton::Section::after_discarded) {
        ok = serial::read_all(r, own.from_population, own.ideal);
        if (ok && own.decomposition.extremes) {
            nsga3::Normalisation z;
            ok = serial::read_all(r, z.ideal, z.worst);
            if (ok) {
                auto points = serial::read_option_matrix(r, m);
                if (!points) return serial::fail(points.error());
                z.extremes = std::move(*points);
                own.extremes = std::move(z);
            }
        }
    }
    if (!ok) return serial::fail(ok.error());
    return {};
}

// ---- the differential-evolution crossover ----------------------------------------------------

Result<DifferentialEvolutionCrossover> DifferentialEvolutionCrossover::make(double f, double cr) {
    if (!(f > 0.0 && f <= 2.0)) {
        return fail(error::invalid_setting(
            "f", text::fill("must be greater than 0 and at most 2, got {}", text::plain(f))));
    }
    if (!(cr >= 0.0 && cr <= 1.0)) {
        return fail(error::invalid_setting(
            "cr", text::fill("must be between 0 and 1, got {}", text::plain(cr))));
    }
    return DifferentialEvolutionCrossover(f, cr, rng::Chance(cr), Repair::bounce);
}

bool operator==(const DifferentialEvolutionCrossover& a, const DifferentialEvolutionCrossover& b) {
    return same_bits(a.f_, b.f_) && same_bits(a.cr_, b.cr_) && a.cr_chance_ == b.cr_chance_ &&
           a.repair_ == b.repair_;
}

namespace {

double gene_step(double x, double p1, double p2, double f, genome::real::Range range,
                 Repair repair, rng::StreamRng& rng) {
    const double lo = range.lo, hi = range.hi;
    const double diff = p1 - p2;
    const double step = f * diff;
    const double v = x + step;
    if (lo <= v && v <= hi) return v;
    const double u = rng.u53();
    if (repair == Repair::random) {
        const double r = (hi - lo) * u + lo;
        return r <= hi ? r : hi;
    }
    if (v > hi) {
        const double r = hi - (hi - x) * u;
        return r >= lo ? r : lo;
    }
    const double r = (x - lo) * u + lo;
    return r <= hi ? r : hi;
}

}  // namespace

double de_gene(double x, double p1, double p2, double f, genome::real::Range range, Repair repair,
               rng::StreamRng& rng) {
    return gene_step(x, p1, p2, f, range, repair, rng);
}

genome::real::Reals DifferentialEvolutionCrossover::child(
    const genome::real::Real& rep, const genome::real::Reals& x, const genome::real::Reals& p1,
    const genome::real::Reals& p2, bool crosses, breed::Spares<genome::real::Reals>& spares,
    rng::StreamRng& rng) const {
    genome::real::Reals c = spares.copy(x);
    if (!crosses) return c;
    const auto& bounds = rep.bounds();
    const std::size_t n = c.genes.size();
    expect(p1.genes.size() == n && p2.genes.size() == n && bounds.size() == n,
           "parents of the representation's length");
    rng.chosen(cr_chance_, n, [&](rng::StreamRng& r, std::size_t j) {
        c.genes[j] = gene_step(x.genes[j], p1.genes[j], p2.genes[j], f_, bounds[j], repair_, r);
    });
    return c;
}

// ---- split breeding --------------------------------------------------------------------------

namespace {


static_assert(std::variant_size_v<op::RealMutation::Variant> == 3,
              "every real mutation is recorded below");

// The mutation as RealMutation::mutate makes it, with the same draws, but
// reading each gene through value(gene) and appending its new value to
// `changes` rather than changing a genome: every real mutation picks its
// genes and then steps each from its own value alone.
template <class Value>
void mutate_recorded(const op::RealMutation& mutation, const genome::real::Real& rep,
                     rng::StreamRng& rng, Value&& value,
                     std::vector<SplitScratch::Change>& changes) {
    const auto& free = rep.free_genes();
    const auto& bounds = rep.bounds();
    auto each = [&](const op::mutate::Mode& mode, auto step) {
        mode.pick(rng, free.size(), [&](rng::StreamRng& s, std::size_t p) {
            const std::size_t i = free[p];
            const double x = value(i);
            changes.push_back(SplitScratch::Change{i, step(bounds[i], x, s)});
        });
    };
    std::visit(
        [&](const auto& m) {
            using M = std::remove_cvref_t<decltype(m)>;
            if constexpr (std::is_same_v<M, op::mutate::UniformMutation>) {
                each(m.mode, [](Range r, double x, rng::StreamRng& s) {
                    return genome::real::random_other_in(r, s, x);
                });
            } else if constexpr (std::is_same_v<M, op::mutate::GaussianMutation>) {
                each(m.mode, [&](Range r, double x, rng::StreamRng& s) {
                    return op::mutate::gaussian_step(r, x, m.sigma, s);
                });
            } else {
                static_assert(std::is_same_v<M, op::mutate::PolynomialMutation>);
                each(m.mode, [&](Range r, double x, rng::StreamRng& s) {
                    return op::mutate::polynomial_step(r, x, m.eta, s);
                });
            }
        },
        mutation.variant());
}

// The same from `words`: a polynomial mutation at a rate per gene draws
// there, its rare second attempts and every other mutation on a stream at
// the same place.
template <class Value>
void mutate_recorded(const op::RealMutation& mutation, const genome::real::Real& rep,
                     Words& words, Value&& value, std::vector<SplitScratch::Change>& changes) {
    const auto* poly = std::get_if<op::mutate::PolynomialMutation>(&mutation.variant());
    if (poly == nullptr || poly->mode.kind() != op::mutate::Mode::Kind::PerGene) {
        rng::StreamRng s = words.stream();
        mutate_recorded(mutation, rep, s, value, changes);
        words.sync(s);
        return;
    }
    const auto& free = rep.free_genes();
    const auto& bounds = rep.bounds();
    rng::draws::chosen(words, poly->mode.chance(), free.size(), [&](Words&, std::size_t p) {
        const std::size_t i = free[p];
        const double x = value(i);
        const u128 before = words.position();
        if (const auto c = op::mutate::polynomial_attempt(bounds[i], x, poly->eta, words.u53())) {
            changes.push_back(SplitScratch::Change{i, *c});
            return;
        }
        words.seek(before);
        rng::StreamRng s = words.stream();
        changes.push_back(
            SplitScratch::Change{i, op::mutate::polynomial_step(bounds[i], x, poly->eta, s)});
        words.sync(s);
    });
}

}  // namespace

bool breed_split(const breed::RealVariation& v, std::span<const RealMember> population,
                 const Neighborhoods& neighborhoods, const rng::Chance& neighbor_chance,
                 rng::StreamRng& rng, std::vector<RealMember>& children,
                 breed::Spares<Reals>& spares, SplitScratch& w,
                 std::optional<breed::Scorer<Reals>> scorer,
                 std::vector<breed::EarlyScore>* early) {
    if (early == nullptr) scorer.reset();
    const auto* sbx = std::get_if<Sbx>(&v.crossover.variant());
    if (sbx == nullptr) return false;
    const auto& rep = v.representation;
    const std::size_t genes = rep.bounds().size();
    for (const RealMember& m : population) {
        if (m.genome.genes.size() != genes) return false;
    }
    using Draw = Sbx::Draw;
    const std::size_t n = population.size();
    children.clear();
    w.plans.clear();
    w.draws.clear();
    w.changes.clear();
    w.plans.reserve(n);
    // Every draw, in the serial breeding's order. A gene the mutation reads
    // after the crossover changed it is computed here too; the crossover's
    // other genes wait for the pool.
    Words words(rng, &w);
    for (std::size_t a = 0; a < n; ++a) {
        const auto list = neighborhoods[a];
        const bool near = list.size() > 1 && words.test(neighbor_chance);
        std::size_t first = 0, second = 0;
        if (near) {
            const auto [i, j] = words.sample_pair(list.size());
            first = list[i];
            second = list[j];
        } else {
            std::tie(first, second) = words.sample_pair(n);
        }
        if (words.coin()) std::swap(first, second);
        const std::span<const double> g1 = population[first].genome.genes;
        const std::span<const double> g2 = population[second].genome.genes;
        SplitScratch::Plan plan{first, second, 0, 0, false, false};
        const std::size_t draws_from = w.draws.size();
        plan.crosses = words.test(v.crossover_chance);
        if (plan.crosses) words.sbx_draws(g1, g2, w.draws);
        // Which of the two children the crossover gives, or which parent is copied.
        plan.second_child = words.coin();
        plan.draws_end = w.draws.size();
        const std::size_t changes_from = w.changes.size();
        if (words.test(v.mutation_chance)) {
            const std::span<const Draw> crossed =
                std::span<const Draw>(w.draws).subspan(draws_from, plan.draws_end - draws_from);
            auto value = [&](std::size_t i) {
                for (std::size_t c = w.changes.size(); c > changes_from; --c) {
                    if (w.changes[c - 1].gene == i) return w.changes[c - 1].value;
                }
                const auto at = std::lower_bound(
                    crossed.begin(), crossed.end(), i,
                    [](const Draw& d, std::size_t gene) { return d.gene < gene; });
                if (at != crossed.end() && at->gene == i) {
                    double out = 0.0;
                    sbx->child_genes(rep, g1, g2, std::span<const Draw>(&*at, 1),
                                     plan.second_child, &out);
                    return out;
                }
                return (plan.second_child ? g2 : g1)[i];
            };
            mutate_recorded(v.mutation, rep, words, value, w.changes);
        }
        plan.changes_end = w.changes.size();
        w.plans.push_back(plan);
    }
    words.finish(rng);
    const rng::u128 end_at = rng.word_position();
    const rng::u128 limit = rng::StreamRng::word_position_limit;
    w.cycle = w.last_end ? static_cast<std::uint64_t>((end_at - *w.last_end) & (limit - 1)) : 0;
    w.last_end = end_at;
    // The keystream the walk and the next breeding will draw, about a cycle and an eighth from
    // here, goes beside the arithmetic as items after the children, a run of blocks each, where
    // the pool lately shared this loop: the draws then take it from there. On one thread, or
    // where the loop stays here, it is not worked out ahead (the draws would compute it anyway).
    constexpr std::size_t run = Words::blocks;
    std::size_t runs = 0;
    const auto first_block = static_cast<std::uint64_t>(end_at / 16);
    const std::uint64_t wanted = w.cycle + w.cycle / 8;
    // Blocks of two runs more than wanted: a fill starts where a draw left off.
    // Never more than a run a child: a stream moved far between breedings says nothing.
    const std::uint64_t most_runs = std::min<std::uint64_t>(wanted / (16 * run) + 2, n + 2);
    const auto arithmetic = [&](std::size_t begin, std::size_t end) {
        constexpr std::size_t CHUNK = 64;
        double out[CHUNK];
        for (std::size_t c = begin; c < end; ++c) {
            if (c >= n) {
                const std::size_t r = c - n;
                rng::detail::keystream(w.ahead_key, w.ahead_first + r * run, w.ahead_stream, run,
                                       w.ahead.data() + r * 16 * run,
                                       rng::detail::wide_keystream());
                continue;
            }
            const SplitScratch::Plan& p = w.plans[c];
            const Reals& g1 = population[p.first].genome;
            const Reals& g2 = population[p.second].genome;
            Reals& g = w.genomes[c];
            g = p.second_child ? g2 : g1;  // keeps the spare's storage when large enough
            const std::size_t draws_from = c == 0 ? 0 : w.plans[c - 1].draws_end;
            for (std::size_t k = draws_from; k < p.draws_end; k += CHUNK) {
                const std::size_t count = std::min(CHUNK, p.draws_end - k);
                sbx->child_genes(rep, g1.genes, g2.genes,
                                 std::span<const Draw>(w.draws).subspan(k, count), p.second_child,
                                 out);
                for (std::size_t j = 0; j < count; ++j) g.genes[w.draws[k + j].gene] = out[j];
            }
            const std::size_t changes_from = c == 0 ? 0 : w.plans[c - 1].changes_end;
            for (std::size_t k = changes_from; k < p.changes_end; ++k) {
                g.genes[w.changes[k].gene] = w.changes[k].value;
            }
            w.inherits[c] = g == g1 ? 1 : g == g2 ? 2 : 0;
            // Scored here, on the core that wrote the genome, unless it takes its parent's
            // scores.
            if (scorer) {
                const std::uint8_t from = w.inherits[c];
                const bool inherits = (from == 1 && population[p.first].fitness) ||
                                      (from == 2 && population[p.second].fitness);
                if (!inherits) (*early)[c] = (*scorer)(g);
            }
        }
    };
    const FnRef<void(std::size_t, std::size_t)> shared(arithmetic);
    if (parallel::max_threads() > 1 && w.cycle > 0 && parallel::lately_shared(shared.site()) &&
        first_block <= std::numeric_limits<std::uint64_t>::max() - most_runs * run) {
        runs = static_cast<std::size_t>(most_runs);
        w.ahead.resize(runs * 16 * run);
        w.ahead_key = rng.key();
        w.ahead_stream = rng.stream();
        w.ahead_first = first_block;
    } else {
        w.ahead.clear();
    }
    // The children's storage from the spares, in order; then each child is
    // written in its own slot from its parents and its draws alone.
    w.genomes.resize(n);
    for (std::size_t c = 0; c < n; ++c) w.genomes[c] = spares.take();
    w.inherits.assign(n, 0);
    if (scorer) early->assign(n, breed::EarlyScore{Scores{}, {}});
    parallel::for_each_shared(n + runs, shared);
    children.reserve(n);
    for (std::size_t c = 0; c < n; ++c) {
        const SplitScratch::Plan& p = w.plans[c];
        std::optional<Scores> fitness;
        if (w.inherits[c] == 1) fitness = population[p.first].fitness;
        if (w.inherits[c] == 2) fitness = population[p.second].fitness;
        children.emplace_back(std::move(w.genomes[c]), std::move(fitness), 0);
    }
    return true;
}

}  // namespace brenvald::multi::moead

namespace brenvald::serial {

using multi::moead::Decomposition;
using multi::moead::DifferentialEvolutionCrossover;
using multi::moead::Neighborhoods;
using multi::moead::Repair;
using multi::moead::Weights;

void Codec<DifferentialEvolutionCrossover>::write(Writer& w,
                                                  const DifferentialEvolutionCrossover& c) {
    write_all(w, c.f(), c.cr(), c.cr_chance());
    w.u32(static_cast<std::uint32_t>(c.repair()));
}

Decoded<DifferentialEvolutionCrossover> Codec<DifferentialEvolutionCrossover>::read(Reader& r) {
    double f = 0.0, cr = 0.0;
    if (auto ok = read_all(r, f, cr); !ok) return fail(ok.error());
    auto chance = serial::read<rng::Chance>(r);
    if (!chance) return fail(chance.error());
    auto repair = r.u32();
    if (!repair) return fail(repair.error());
    if (*repair > 1) return fail(DecodeError::Refused);
    return DifferentialEvolutionCrossover::saved(f, cr, *chance, static_cast<Repair>(*repair));
}

void Codec<Decomposition>::write(Writer& w, const Decomposition& d) {
    w.u32((d.theta ? 1 : 0) + (d.normalize ? 2 : 0) + (d.extremes ? 4 : 0));
    if (d.theta) w.f64(*d.theta);
}

Decoded<Decomposition> Codec<Decomposition>::read(Reader& r) {
    auto index = r.u32();
    if (!index) return fail(index.error());
    // The extreme points' nadir goes with normalize only: 4 and 5 are no record.
    if (*index > 7 || *index == 4 || *index == 5) return fail(DecodeError::Refused);
    const bool normalize = (*index & 2) != 0;
    const bool extremes = (*index & 4) != 0;
    if (*index % 2 == 0) return Decomposition{std::nullopt, normalize, extremes};
    auto theta = r.f64();
    if (!theta) return fail(theta.error());
    return Decomposition{*theta, normalize, extremes};
}

void Codec<Weights>::write(Writer& w, const Weights& x) {
    w.index(x.count());
    for (double v : x.flat) w.f64(v);
}

Decoded<Weights> Codec<Weights>::read(Reader& r) {
    auto n = r.index();
    if (!n) return fail(n.error());
    Weights out;
    out.m = r.objectives();
    if (out.m == 0) return fail(DecodeError::Refused);
    out.flat.reserve(r.reservation(*n, 8 * out.m) * out.m);
    for (std::size_t i = 0; i < *n; ++i) {
        for (std::size_t k = 0; k < out.m; ++k) {
            auto v = r.f64();
            if (!v) return fail(v.error());
            out.flat.push_back(*v);
        }
    }
    return out;
}

void Codec<Neighborhoods>::write(Writer& w, const Neighborhoods& x) {
    const std::size_t n = x.count();
    w.index(n);
    for (std::size_t i = 0; i < n; ++i) {
        w.index(x.width);
        for (std::uint32_t j : x[i]) w.index(j);
    }
}

Decoded<Neighborhoods> Codec<Neighborhoods>::read(Reader& r) {
    auto n = r.index();
    if (!n) return fail(n.error());
    Neighborhoods out;
    for (std::size_t i = 0; i < *n; ++i) {
        auto t = r.index();
        if (!t) return fail(t.error());
        if (i == 0) {
            if (*t < 2) return fail(DecodeError::Refused);
            out.width = *t;
        } else if (*t != out.width) {
            return fail(DecodeError::Refused);
        }
        for (std::size_t k = 0; k < *t; ++k) {
            auto j = r.index();
            if (!j) return fail(j.error());
            if (*j >= multi::moead::max_weights) return fail(DecodeError::Refused);
            out.flat.push_back(static_cast<std::uint32_t>(*j));
        }
    }
    return out;
}

}  // namespace brenvald::serial
