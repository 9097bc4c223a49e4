#include "methods/cmaes/algorithm.hpp"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

#include "algorithm/saved_impl.hpp"
#include "doubles.hpp"
#include "linalg/blas.hpp"
#include "linalg/eigen.hpp"
#include "linalg/row_sums.hpp"
#include "linalg/wide.hpp"
#include "parallel.hpp"
#include "math.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm::cmaes {

namespace {

// Four doubles side by side: plain SSE2 pairs, or one AVX2 vector in the
// functions made for it.
typedef double Four __attribute__((vector_size(32)));

// The smallest normal double: keeps a shifted eigenvalue positive.
constexpr double TINY = 0x1p-1022;

double norm(std::span<const double> v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s);
}

// Largest of the non-NaN entries; NaN when there is none.
double max_of(std::span<const double> v) {
    double m = std::nan("");
    for (double x : v) {
        if (!std::isnan(x) && (std::isnan(m) || x > m)) m = x;
    }
    return m;
}
double min_of(std::span<const double> v) {
    double m = std::nan("");
    for (double x : v) {
        if (!std::isnan(x) && (std::isnan(m) || x < m)) m = x;
    }
    return m;
}

// Both values NaN count as identical, one as different; otherwise violation
// and value must match bit for bit.
bool identical(const fitness::Fitness& a, const fitness::Fitness& b) {
    const bool na = std::isnan(a.value());
    const bool nb = std::isnan(b.value());
    if (na || nb) return na && nb;
    return same_bits(a.violation(), b.violation()) && same_bits(a.value(), b.value());
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    if (__builtin_mul_overflow(a, b, &out)) return UINT64_MAX;
    return out;
}

// The most samples whose points, steps and genomes fit in the memory limit.
std::uint64_t memory_lambda(std::uint64_t n, std::uint64_t genes) {
    const std::uint64_t each = saturating_mul(saturating_mul(2, n) + genes, 8);
    return MEMORY_LIMIT / std::max<std::uint64_t>(each, 1);
}

// The largest population a run of this policy can reach: restarts grow it to a
// thousand times the first, and no further than the memory limit holds, so that a
// run of many genes is not refused for populations its budget may never reach.
std::uint64_t largest_lambda(RestartPolicy restarts, std::uint64_t lambda0, std::uint64_t n,
                             std::uint64_t genes) {
    if (restarts != RestartPolicy::Ipop && restarts != RestartPolicy::Bipop) return lambda0;
    return std::max(lambda0, std::min({saturating_mul(lambda0, 1024), SIZE_LIMIT,
                                       memory_lambda(n, genes)}));
}

Status check_memory(bool diagonal, std::uint64_t n, std::uint64_t genes, RestartPolicy restarts,
                    std::uint64_t lambda0) {
    if (!diagonal) {
        // C, B, B·diag(D) and the decomposition's own copy.
        const std::uint64_t bytes = 4 * n * n * 8;
        if (bytes > MEMORY_LIMIT) {
            return fail(error::invalid_setting(
                "covariance",
                text::fill("a full covariance over {} genes needs {} bytes of dense matrices, "
                           "more than 2 GiB (2147483648); use \"diagonal\"",
                           n, bytes)));
        }
    }
    const std::uint64_t lambda = largest_lambda(restarts, lambda0, n, genes);
    // Points, steps and genomes of the largest population.
    const std::uint64_t bytes = saturating_mul(saturating_mul(lambda, 2 * n + genes), 8);
    if (bytes > MEMORY_LIMIT) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("{} samples of {} genes need {} bytes, more than 2 GiB (2147483648)",
                       lambda, genes, bytes)));
    }
    return {};
}

}  // namespace

Parameters Parameters::make(std::uint64_t n_count, std::uint64_t lambda, bool diagonal) {
    expect(n_count >= 1 && lambda >= 2, "cmaes parameters need n >= 1 and lambda >= 2");
    const double n = static_cast<double>(n_count);
    const std::uint64_t mu = lambda / 2;
    Parameters p;
    p.lambda = lambda;
    p.weights.resize(mu);
    const double top = math::ln((static_cast<double>(lambda) + 1.0) * 0.5);
    double sum = 0.0;
    for (std::uint64_t i = 0; i < mu; ++i) {
        p.weights[i] = top - math::ln(static_cast<double>(i + 1));
        sum += p.weights[i];
    }
    double squares = 0.0;
    for (double& w : p.weights) {
        w /= sum;
        squares += w * w;
    }
    p.mu_eff = 1.0 / squares;
    const double alpha = diagonal ? (n + 2.0) / 3.0 * 2.0 : 2.0;
    p.c_1 = std::min(alpha / ((n + 1.3) * (n + 1.3) + p.mu_eff), 1.0);
    const double c_mu =
        alpha * (p.mu_eff - 2.0 + 1.0 / p.mu_eff) / ((n + 2.0) * (n + 2.0) + p.mu_eff);
    p.c_mu = c_mu <= 1.0 - p.c_1 ? c_mu : 1.0 - p.c_1;
    p.eigen_interval =
        diagonal ? 1 : 1 + math::saturating_u64(std::floor(0.5 / ((p.c_1 + p.c_mu) * n)));
    p.c_c = (4.0 + p.mu_eff / n) / (n + 4.0 + 2.0 * p.mu_eff / n);
    p.c_sigma = (p.mu_eff + 2.0) / (n + p.mu_eff + 5.0);
    p.d_sigma = 1.0 + 2.0 * std::max(0.0, std::sqrt((p.mu_eff - 1.0) / (n + 1.0)) - 1.0) + p.c_sigma;
    p.chi_n = std::sqrt(n) * (1.0 - 1.0 / (4.0 * n) + 1.0 / (21.0 * n * n));
    p.history = 10 + math::saturating_u64(std::ceil(30.0 * n / static_cast<double>(lambda)));
    return p;
}

void write_genome(const Real& bounds, std::span<const std::size_t> free, std::span<const double> x,
                  Reals& genome) {
    const auto& ranges = bounds.bounds();
    auto gene = [&](std::size_t i, double v) {
        const double lo = ranges[i].lo;
        const double hi = ranges[i].hi;
        const double t = lo + (hi - lo) * v;
        if (std::isnan(t)) return t;
        return std::min(hi, std::max(lo, t));
    };
    if (free.size() == genome.len()) {
        for (std::size_t i = 0; i < free.size(); ++i) genome[i] = gene(i, x[i]);
        return;
    }
    for (std::size_t i = 0; i < genome.len(); ++i) genome[i] = ranges[i].lo;
    for (std::size_t k = 0; k < free.size(); ++k) genome[free[k]] = gene(free[k], x[k]);
}

// ---- builder ----------------------------------------------------------------------------

Result<Cmaes> CmaesBuilder::build() && {
    const auto& free = representation_.free_genes();
    if (free.empty()) {
        return fail(error::invalid_setting("real", "CMA-ES needs a gene with more than one value"));
    }
    const std::uint64_t n = free.size();
    const std::uint64_t lambda0 =
        population_size_ ? *population_size_
                         : 4 + math::saturating_u64(std::floor(3.0 * math::ln(static_cast<double>(n))));
    if (lambda0 < 2) {
        return fail(error::invalid_setting(
            "population_size", text::fill("CMA-ES needs at least 2 samples, got {}", lambda0)));
    }
    if (lambda0 > SIZE_LIMIT) {
        return fail(error::invalid_setting(
            "population_size",
            text::fill("must be at most {} (2^24), got {}", SIZE_LIMIT, lambda0)));
    }
    if (!(initial_step_ > 0.0 && initial_step_ <= 1.0)) {
        return fail(error::invalid_setting(
            "initial_step",
            text::fill("must be greater than 0 and at most 1, got {}", text::plain(initial_step_))));
    }
    if (!(min_step_ >= 0.0 && min_step_ <= initial_step_)) {
        return fail(error::invalid_setting(
            "min_step", text::fill("must be at least 0 and at most the initial step size {}, got {}",
                                   text::plain(initial_step_), text::plain(min_step_))));
    }
    if (auto s = check_memory(diagonal_, n, representation_.len(), restarts_, lambda0); !s) {
        return fail(std::move(s.error()));
    }
    if (auto s = check_initial_genome(representation_, initial_mean_); !s) {
        return fail(std::move(s.error()));
    }
    Cmaes c(std::move(representation_));
    c.free_ = c.bounds_.free_genes();
    c.restarts_ = restarts_;
    c.diagonal_ = diagonal_;
    c.initial_step_ = initial_step_;
    c.min_step_ = min_step_;
    c.population_size_ = lambda0;
    c.start(objective_, seed_);
    std::vector<double> start(n);
    const auto& ranges = c.bounds_.bounds();
    for (std::size_t k = 0; k < n; ++k) {
        if (initial_mean_) {
            const auto r = ranges[c.free_[k]];
            start[k] = std::clamp(((*initial_mean_)[c.free_[k]] - r.lo) / (r.hi - r.lo), 0.0, 1.0);
        } else {
            start[k] = c.rng_.u53();
        }
    }
    c.large_population_ = lambda0;
    c.small_run_ = true;
    c.start_run(lambda0, std::move(start), initial_step_);
    c.sample();
    if (score_mean_ && initial_mean_) c.start_ = *initial_mean_;
    return c;
}

// ---- a run ------------------------------------------------------------------------------

void Cmaes::start_run(std::uint64_t lambda, std::vector<double> mean, double sigma) {
    const std::size_t n = free_.size();
    parameters_ = Parameters::make(n, lambda, diagonal_);
    mean_ = std::move(mean);
    sigma_ = sigma;
    initial_sigma_ = sigma;
    if (diagonal_) {
        covariance_.assign(n, 1.0);
        eigenvectors_.clear();
    } else {
        covariance_.assign(n * n, 0.0);
        eigenvectors_.assign(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            covariance_[i * n + i] = 1.0;
            eigenvectors_[i * n + i] = 1.0;
        }
    }
    scales_.assign(n, 1.0);
    path_sigma_.assign(n, 0.0);
    path_c_.assign(n, 0.0);
    decay_ = 1.0;
    run_generation_ = 0;
    eigen_generation_ = 0;
    best_history_.clear();
    flat_history_.clear();
    criterion_.reset();
    run_evaluations_ = 0;
}

// n normal deviates taken as rng.normal() takes them, in two steps: `take`
// draws the polar method's pairs from the stream (a spare in front and an odd
// one out at the end come from rng.normal() itself), `finish` then takes their
// logarithms two at a time. The stream, the spare and every bit are those of
// n calls of rng.normal().
void Cmaes::Normals::take(rng::StreamRng& rng, std::size_t n) {
    z.resize(n);
    std::size_t j = 0;
    if (j < n && rng.spare()) z[j++] = rng.normal();
    front = j;
    pairs = (n - j) / 2;
    uvs.resize(4 * pairs);
    double* u = uvs.data();
    double* v = u + pairs;
    double* s = v + pairs;
    for (std::size_t p = 0; p < pairs; ++p) {
        double a, b, q;
        do {
            a = 2.0 * rng.u53() - 1.0;
            b = 2.0 * rng.u53() - 1.0;
            q = a * a + b * b;
        } while (!(q > 0.0 && q < 1.0));
        u[p] = a;
        v[p] = b;
        s[p] = q;
    }
    j += 2 * pairs;
    if (j < n) z[j] = rng.normal();
}

void Cmaes::Normals::finish() {
    const double* u = uvs.data();
    const double* v = u + pairs;
    const double* s = v + pairs;
    double* ln_s = uvs.data() + 3 * pairs;
    math::lanes::ln(s, 1, pairs, ln_s);
    for (std::size_t p = 0, j = front; p < pairs; ++p) {
        const double f = std::sqrt((ln_s[p] * -2.0) / s[p]);
        z[j++] = u[p] * f;
        z[j++] = v[p] * f;
    }
}

namespace {

// The sum over j in order, from +0, of row[j] z[j] (z finite) when row[i] is
// the row's only nonzero entry, from p = row[i] z[i]: the zero products change
// nothing but the sign of a zero sum.
inline double lone_term(double p) { return p == 0.0 ? 0.0 : p; }

// out[i] = the sum over j in order of m[i][j] squared, for the n rows of the
// n x n matrix m.
void row_squares(const double* m, std::size_t n, double* out) {
    linalg::row_sums(
        n, n, [&](std::size_t i) { return m + i * n; },
        [](const double* row, std::size_t j) { return row[j] * row[j]; },
        [&](std::size_t i, double s) { out[i] = s; });
}

}  // namespace

// Rows rows[0..count) of B·diag(D) times z into y. Each row's sum runs over
// j in order; four rows at a time only interleave independent sums.
void Cmaes::times_z(const double* z, const std::size_t* rows, std::size_t count,
                    double* y) const {
    const std::size_t n = free_.size();
    if (diagonal_) {
        for (std::size_t t = 0; t < count; ++t) y[rows[t]] = scales_[rows[t]] * z[rows[t]];
        return;
    }
    if (bd_diagonal_) {
        for (std::size_t t = 0; t < count; ++t) {
            const std::size_t i = rows[t];
            y[i] = lone_term(bd_[i * n + i] * z[i]);
        }
        return;
    }
    linalg::row_sums(
        count, n, [&](std::size_t t) { return bd_.data() + rows[t] * n; },
        [&](const double* row, std::size_t j) { return row[j] * z[j]; },
        [&](std::size_t t, double s) { y[rows[t]] = s; });
}

// The step y and point x of the draw z, a few genes at a time in the order
// `probe`; stops at the first gene outside the box and returns its place in
// that order, or n when the whole draw is inside (then x and y are whole).
std::size_t Cmaes::first_outside(const double* z, std::span<const std::size_t> probe, double* x,
                                 double* y) const {
    const std::size_t n = probe.size();
    constexpr std::size_t group = 4;
    for (std::size_t t0 = 0; t0 < n; t0 += group) {
        const std::size_t count = std::min(group, n - t0);
        times_z(z, probe.data() + t0, count, y);
        for (std::size_t t = t0; t < t0 + count; ++t) {
            const std::size_t i = probe[t];
            x[i] = mean_[i] + y[i] * sigma_;
            if (!(x[i] >= 0.0 && x[i] <= 1.0)) return t;
        }
    }
    return n;
}

// A gene found outside moves halfway to the front of the order in which
// draws are checked: genes that leave often gather there.
void Cmaes::left_at(std::size_t t) { std::swap(probe_[t], probe_[t / 2]); }

// Draws for one sample until one is inside the box, at most 100; the last is
// kept whatever it gives. A draw that leaves the box is given up at its first
// gene outside, its numbers still taken from the stream. Returns whether the
// kept draw is inside, and how many draws were made.
std::pair<bool, int> Cmaes::draw_one(double* x, double* y) {
    const std::size_t n = free_.size();
    for (int attempt = 0; attempt < 100; ++attempt) {
        normals_.take(rng_, n);
        normals_.finish();
        const double* z = normals_.z.data();
        if (attempt < 99) {
            const std::size_t t = first_outside(z, probe_, x, y);
            if (t == n) return {true, attempt + 1};
            left_at(t);
            continue;
        }
        times_z(z, probe_.data(), n, y);
    }
    bool inside = true;
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = mean_[i] + y[i] * sigma_;
        if (!(x[i] >= 0.0 && x[i] <= 1.0)) inside = false;
    }
    return {inside, 100};
}

namespace {

// out[r * m + c] = the sum over j in order, from 0.0, of rows[r][j] *
// cols[j * m + c], for `count` (at most 4) rows and m columns, m a multiple of
// 4: every sum is times_z's, four columns sharing a vector.
[[gnu::always_inline]] inline void rows_times_columns_body(const double* const* rows,
                                                           std::size_t count, const double* cols,
                                                           std::size_t n, std::size_t m,
                                                           double* out) {
    const double* r0 = rows[0];
    const double* r1 = rows[count > 1 ? 1 : 0];
    const double* r2 = rows[count > 2 ? 2 : 0];
    const double* r3 = rows[count > 3 ? 3 : 0];
    for (std::size_t c = 0; c < m; c += 4) {
        Four a0 = {0.0, 0.0, 0.0, 0.0}, a1 = a0, a2 = a0, a3 = a0;
        for (std::size_t j = 0; j < n; ++j) {
            Four z;
            __builtin_memcpy(&z, cols + j * m + c, sizeof z);
            a0 = a0 + r0[j] * z;
            a1 = a1 + r1[j] * z;
            a2 = a2 + r2[j] * z;
            a3 = a3 + r3[j] * z;
        }
        const Four sums[4] = {a0, a1, a2, a3};
        for (std::size_t r = 0; r < count; ++r) {
            __builtin_memcpy(out + r * m + c, &sums[r], sizeof a0);
        }
    }
}

}  // namespace

namespace {

// out[j] = the sum over k < mu in order, from 0.0, of a[k] * ys[k][j], for
// j < count: four j side by side, each lane one sum.
[[gnu::always_inline]] inline void rank_mu_row_body(const double* a, const double* const* ys,
                                                    std::size_t mu, std::size_t count,
                                                    double* out) {
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        Four s = {0.0, 0.0, 0.0, 0.0};
        for (std::size_t k = 0; k < mu; ++k) {
            Four y;
            __builtin_memcpy(&y, ys[k] + j, sizeof y);
            s = s + a[k] * y;
        }
        __builtin_memcpy(out + j, &s, sizeof s);
    }
    for (; j < count; ++j) {
        double s = 0.0;
        for (std::size_t k = 0; k < mu; ++k) s += a[k] * ys[k][j];
        out[j] = s;
    }
}

}  // namespace

void rank_mu_row(const double* a, const double* const* ys, std::size_t mu, std::size_t count,
                 double* out, bool wide) {
    linalg::either_form<rank_mu_row_body>(wide, a, ys, mu, count, out);
}

void rows_times_columns(const double* const* rows, std::size_t count, const double* cols,
                        std::size_t n, std::size_t m, double* acc, bool wide) {
    linalg::either_form<rows_times_columns_body>(wide, rows, count, cols, n, m, acc);
}

// For each of `count` draws (n deviates each, one after the other from z):
// the place in probe_ order of its first gene outside the box, or n, as
// first_outside finds it. The draws go side by side four genes at a time,
// lanes of draws that left dropping out once a whole vector of them is free.
void Cmaes::leaving(const double* z, std::size_t count, std::size_t* outside) const {
    const std::size_t n = free_.size();
    if (bd_diagonal_) {
        for (std::size_t a = 0; a < count; ++a) {
            std::size_t t = 0;
            for (; t < n; ++t) {
                const std::size_t i = probe_[t];
                const double x = mean_[i] + lone_term(bd_[i * n + i] * z[a * n + i]) * sigma_;
                if (!(x >= 0.0 && x <= 1.0)) break;
            }
            outside[a] = t;
        }
        return;
    }
    const bool wide = math::cpu_has_avx2();
    // Columns padded with zeros to a multiple of four.
    auto padded = [](std::size_t m) { return (m + 3) / 4 * 4; };
    constexpr std::size_t gone = std::numeric_limits<std::size_t>::max();
    std::size_t pm = padded(count), live = count;
    // Lane c holds draw lane[c], or `gone`.
    std::vector<std::size_t> lane(pm, gone);
    std::iota(lane.begin(), lane.begin() + static_cast<std::ptrdiff_t>(count), std::size_t{0});
    const std::unique_ptr<double[]> cols(new double[n * pm]);
    for (std::size_t j = 0; j < n; ++j) {
        double* col = cols.get() + j * pm;
        for (std::size_t c = 0; c < count; ++c) col[c] = z[c * n + j];
        for (std::size_t c = count; c < pm; ++c) col[c] = 0.0;
    }
    constexpr std::size_t group = 4;
    std::vector<double> acc(group * pm);
    for (std::size_t t0 = 0; t0 < n && live > 0; t0 += group) {
        const std::size_t rows = std::min(group, n - t0);
        const double* row[group];
        for (std::size_t r = 0; r < rows; ++r) row[r] = bd_.data() + probe_[t0 + r] * n;
        rows_times_columns(row, rows, cols.get(), n, pm, acc.data(), wide);
        for (std::size_t c = 0; c < pm; ++c) {
            if (lane[c] == gone) continue;
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t i = probe_[t0 + r];
                const double x = mean_[i] + acc[r * pm + c] * sigma_;
                if (!(x >= 0.0 && x <= 1.0)) {
                    outside[lane[c]] = t0 + r;
                    lane[c] = gone;
                    --live;
                    break;
                }
            }
        }
        const std::size_t pk = padded(live);
        if (pk == pm || live == 0) continue;
        // Fewer vectors: the draws still inside move to the front, in place
        // (no column moves up past one not yet read).
        std::vector<std::size_t> from_lane, draws(pk, gone);
        for (std::size_t c = 0; c < pm; ++c) {
            if (lane[c] == gone) continue;
            draws[from_lane.size()] = lane[c];
            from_lane.push_back(c);
        }
        for (std::size_t j = 0; j < n; ++j) {
            double* col = cols.get() + j * pk;
            const double* from = cols.get() + j * pm;
            for (std::size_t c = 0; c < live; ++c) col[c] = from[from_lane[c]];
            for (std::size_t c = live; c < pk; ++c) col[c] = 0.0;
        }
        lane = std::move(draws);
        pm = pk;
    }
    for (std::size_t c = 0; c < pm; ++c) {
        if (lane[c] != gone) outside[lane[c]] = n;
    }
}

namespace {

typedef std::uint64_t Words4 __attribute__((vector_size(32)));

// 2 u53() - 1 of four draws w: (w >> 11) as a double, made exactly from its
// high and low halves (each exact, and so their sum), times 2^-53.
[[gnu::always_inline]] inline void centred(const Words4& w, Four& out) {
    const Words4 x = w >> 11;
    const Words4 exponent = Words4{} + 0x4330000000000000ULL;
    const Four high = reinterpret_cast<Four>((x >> 32) | exponent) - 0x1p52;
    const Four low = reinterpret_cast<Four>((x & 0xFFFFFFFFULL) | exponent) - 0x1p52;
    out = 2.0 * ((high * 0x1p32 + low) * 0x1p-53) - 1.0;
}

// Four tries of the polar method from their 16 words w: u and v as
// rng.normal() makes them from their words, and s = u u + v v.
[[gnu::always_inline]] inline void four_tries(const std::uint32_t* w, Four& u, Four& v, Four& s) {
    Words4 lo, hi;
    __builtin_memcpy(&lo, w, sizeof lo);
    __builtin_memcpy(&hi, w + 8, sizeof hi);
    const Words4 wu = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
    const Words4 wv = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
    centred(wu, u);
    centred(wv, v);
    s = u * u + v * v;
}

// z[2 j] and z[2 j + 1] = u[j] f and v[j] f, f = sqrt((ln_s[j] * -2) / s[j]):
// the polar method's pair.
void polar_pairs_portable(const double* ln_s, const double* s, const double* u, const double* v,
                          std::size_t m, double* z) {
    for (std::size_t j = 0; j < m; ++j) {
        const double f = std::sqrt((ln_s[j] * -2.0) / s[j]);
        z[2 * j] = u[j] * f;
        z[2 * j + 1] = v[j] * f;
    }
}

#if defined(__x86_64__)
// The same, four pairs at a time.
[[gnu::target("avx2")]] void polar_pairs_avx2(const double* ln_s, const double* s, const double* u,
                                              const double* v, std::size_t m, double* z) {
    std::size_t j = 0;
    for (; j + 4 <= m; j += 4) {
        const __m256d l = _mm256_mul_pd(_mm256_loadu_pd(ln_s + j), _mm256_set1_pd(-2.0));
        const __m256d f = _mm256_sqrt_pd(_mm256_div_pd(l, _mm256_loadu_pd(s + j)));
        const __m256d a = _mm256_mul_pd(_mm256_loadu_pd(u + j), f);
        const __m256d b = _mm256_mul_pd(_mm256_loadu_pd(v + j), f);
        // (a0 b0 a1 b1) and (a2 b2 a3 b3)
        const __m256d lo = _mm256_unpacklo_pd(a, b), hi = _mm256_unpackhi_pd(a, b);
        _mm256_storeu_pd(z + 2 * j, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(z + 2 * j + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    polar_pairs_portable(ln_s + j, s + j, u + j, v + j, m - j, z + 2 * j);
}
#endif

// The tries kept by the polar method (0 < s < 1) of the words w, in order:
// their u, v and s, and the word after each (end0 + 4 (t + 1) for try t);
// count a multiple of 4. Returns how many.
std::size_t polar_kept_portable(const std::uint32_t* w, std::size_t count, std::size_t end0,
                                double* u, double* v, double* s, std::size_t* end) {
    std::size_t c = 0;
    for (std::size_t t0 = 0; t0 < count; t0 += 4) {
        Four us, vs, ss;
        four_tries(w + 4 * t0, us, vs, ss);
        for (int k = 0; k < 4; ++k) {
            if (!(ss[k] > 0.0 && ss[k] < 1.0)) continue;
            u[c] = us[k];
            v[c] = vs[k];
            s[c] = ss[k];
            end[c] = end0 + 4 * (t0 + k + 1);
            ++c;
        }
    }
    return c;
}

#if defined(__x86_64__)
// For each mask of kept lanes, the 32-bit halves of the kept lanes first.
constexpr auto kept_first = [] {
    std::array<std::array<std::int32_t, 8>, 16> table{};
    for (int mask = 0; mask < 16; ++mask) {
        int k = 0;
        for (int lane = 0; lane < 4; ++lane) {
            if ((mask >> lane) & 1) {
                table[mask][2 * k] = 2 * lane;
                table[mask][2 * k + 1] = 2 * lane + 1;
                ++k;
            }
        }
    }
    return table;
}();

// The same, four tries at a time: the kept lanes moved to the front of each
// vector, stored whole (the next store overwrites the rest).
[[gnu::target("avx2")]] std::size_t polar_kept_avx2(const std::uint32_t* w, std::size_t count,
                                                    std::size_t end0, double* u, double* v,
                                                    double* s, std::size_t* end) {
    std::size_t c = 0;
    for (std::size_t t = 0; t < count; t += 4) {
        Four fa, fb, fq;
        four_tries(w + 4 * t, fa, fb, fq);
        const __m256d q = reinterpret_cast<__m256d>(fq);
        const int mask = _mm256_movemask_pd(
            _mm256_and_pd(_mm256_cmp_pd(q, _mm256_setzero_pd(), _CMP_GT_OQ),
                          _mm256_cmp_pd(q, _mm256_set1_pd(1.0), _CMP_LT_OQ)));
        const __m256i order =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept_first[mask].data()));
        const __m256 lanes[3] = {_mm256_castpd_ps(reinterpret_cast<__m256d>(fa)),
                                 _mm256_castpd_ps(reinterpret_cast<__m256d>(fb)),
                                 _mm256_castpd_ps(q)};
        double* const to[3] = {u + c, v + c, s + c};
        for (int k = 0; k < 3; ++k) {
            _mm256_storeu_pd(to[k], _mm256_castps_pd(_mm256_permutevar8x32_ps(lanes[k], order)));
        }
        const auto e = static_cast<long long>(end0 + 4 * (t + 1));
        const __m256i ends = _mm256_setr_epi64x(e, e + 4, e + 8, e + 12);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(end + c),
                            _mm256_permutevar8x32_epi32(ends, order));
        c += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(mask)));
    }
    return c;
}
#endif

}  // namespace

void polar_pairs(const double* ln_s, const double* s, const double* u, const double* v,
                 std::size_t m, double* z, bool wide) {
#if defined(__x86_64__)
    if (wide) {
        polar_pairs_avx2(ln_s, s, u, v, m, z);
        return;
    }
#endif
    polar_pairs_portable(ln_s, s, u, v, m, z);
}

std::size_t polar_kept(const std::uint32_t* w, std::size_t count, std::size_t end0, double* u,
                       double* v, double* s, std::size_t* end, bool wide) {
#if defined(__x86_64__)
    if (wide) return polar_kept_avx2(w, count, end0, u, v, s, end);
#endif
    return polar_kept_portable(w, count, end0, u, v, s, end);
}

// The same draws when most leave the box. The polar method's tries of a run
// of draws are drawn on the pool, from streams restored at their word
// positions; the deviates and the checks of the draws are made on the pool,
// and the stream is set to just after the draw kept, with its spare. The
// kept draw's deviates go to z and its count of draws is returned: the same
// draws, the same bits and the same stream as draw_one.
std::size_t Cmaes::draw_ahead(double* z, std::size_t ahead) {
    const std::size_t n = free_.size();
    const rng::StreamRng::Key key = rng_.key();
    const std::uint64_t stream = rng_.stream();
    constexpr rng::u128 limit = rng::StreamRng::word_position_limit;
    Ahead& r = ahead_;
    // Draws of many genes are read ahead fewer at a time, so that the buffers
    // stay within some tens of megabytes: a draw that long shares well alone.
    const std::size_t most =
        std::max<std::size_t>(1, testing::ahead_deviates / std::max<std::size_t>(n, 1));
    for (std::size_t start = 0; start < 100;) {
        const std::size_t count = std::min({ahead, most, 100 - start});
        const rng::u128 origin = rng_.word_position();
        const std::optional<double> spare = rng_.spare();
        const std::size_t front = spare ? 1 : 0;
        const std::size_t wanted = count * n, pairs = (wanted - front + 1) / 2;
        // The polar method's tries, four keystream words each, accepted or
        // not: a try's words are known in advance, so pieces of tries are
        // drawn on the pool from streams restored at their word positions,
        // and a piece keeps its accepted pairs in order.
        constexpr std::size_t tries = 1024;
        const bool wide = math::cpu_has_avx2();
        std::size_t pieces = 0, held = 0;
        while (held < pairs) {
            // A try is kept with odds pi/4.
            const std::size_t more = std::max<std::size_t>(1, ((pairs - held) * 21 / 16 + 64) / tries);
            const std::size_t from = pieces;
            pieces += more;
            r.u.resize(pieces * tries);
            r.v.resize(pieces * tries);
            r.s.resize(pieces * tries);
            r.end.resize(pieces * tries);
            r.held.resize(pieces);
            parallel::for_each_position(more, [&](std::size_t q0) {
                const std::size_t q = from + q0, base = q * tries;
                auto s = *rng::StreamRng::restore(key, stream, (origin + 4 * base) & (limit - 1), {});
                std::uint32_t w[4 * tries];
                s.words(w, 4 * tries);
                r.held[q] = polar_kept(w, tries, 4 * base, r.u.data() + base, r.v.data() + base,
                                       r.s.data() + base, r.end.data() + base, wide);
            });
            for (std::size_t q = from; q < pieces; ++q) held += r.held[q];
        }
        // Pair p of the run is pair p - first[q] of the piece q holding it.
        r.first.resize(pieces);
        for (std::size_t q = 0, p = 0; q < pieces; ++q) {
            r.first[q] = p;
            p += r.held[q];
        }
        auto pair_at = [&](std::size_t p) {
            const std::size_t q = static_cast<std::size_t>(
                std::upper_bound(r.first.begin(), r.first.end(), p) - r.first.begin() - 1);
            return q * tries + (p - r.first[q]);
        };
        // The deviates in order: the spare, then both of every pair.
        r.z.resize(front + 2 * pairs);
        if (spare) r.z[0] = *spare;
        parallel::for_each_position(pieces, [&](std::size_t q) {
            if (r.first[q] >= pairs) return;
            const std::size_t base = q * tries, m = std::min(r.held[q], pairs - r.first[q]);
            double ln_s[tries];
            math::lanes::ln(r.s.data() + base, 1, m, ln_s);
            polar_pairs(ln_s, r.s.data() + base, r.u.data() + base, r.v.data() + base, m,
                        r.z.data() + front + 2 * r.first[q], wide);
        });
        const bool last_run = start + count == 100;
        std::vector<std::size_t> outside(count, n);
        // The 100th is kept as it is.
        const std::size_t checked = last_run ? count - 1 : count;
        parallel::for_each_range(checked, 16, [&](std::size_t a0, std::size_t a1) {
            if (diagonal_) {
                std::vector<double> xs(n), ys(n);
                for (std::size_t a = a0; a < a1; ++a) {
                    outside[a] = first_outside(r.z.data() + a * n, probe_, xs.data(), ys.data());
                }
                return;
            }
            leaving(r.z.data() + a0 * n, a1 - a0, outside.data() + a0);
        });
        std::size_t kept = count;
        for (std::size_t a = 0; a < count && kept == count; ++a) {
            if (last_run && a + 1 == count) {
                kept = a;
            } else if (outside[a] == n) {
                kept = a;
            } else {
                left_at(outside[a]);
            }
        }
        // The stream just after the last deviate used (of the kept draw, or of
        // the run when none was kept): past its pair, with the pair's second
        // deviate as the spare when only its first was used.
        const std::size_t used = std::min(kept + 1, count) * n, pair = (used - front - 1) / 2;
        const bool half = (used - front) % 2 == 1;
        rng_ = *rng::StreamRng::restore(
            key, stream, (origin + r.end[pair_at(pair)]) & (limit - 1),
            half ? std::optional<double>(r.z[front + 2 * pair + 1]) : std::nullopt);
        if (kept == count) {
            start += count;
            ahead = 100;
            continue;
        }
        std::copy_n(r.z.data() + kept * n, n, z);
        return start + kept + 1;
    }
    throw Bug("a sample without a draw");
}

// draw_ahead's draws on one thread: the tries come in order from one copy of
// the stream, a piece at a time, and the draws are made and checked four at
// a time, so that little is drawn past the kept draw.
std::size_t Cmaes::draw_in_order(double* z) {
    const std::size_t n = free_.size();
    const rng::StreamRng::Key key = rng_.key();
    const std::uint64_t stream = rng_.stream();
    constexpr rng::u128 limit = rng::StreamRng::word_position_limit;
    const rng::u128 origin = rng_.word_position();
    const std::optional<double> spare = rng_.spare();
    const std::size_t front = spare ? 1 : 0;
    const bool wide = math::cpu_has_avx2();
    constexpr std::size_t tries = 1024;
    // A piece's kept tries are stored whole vectors at a time.
    constexpr std::size_t slack = 4;
    rng::StreamRng in_order = rng_;
    Ahead& r = ahead_;
    // Pair p of the run is held at p - dropped: the pairs of the draws that
    // left the box are let go, so a draw of many genes holds its own alone.
    std::size_t held = 0, made = 0, drawn = 0, dropped = 0;
    // The kept tries of the stream, up to pair `pairs` at least.
    auto hold = [&](std::size_t pairs) {
        while (held < pairs) {
            const std::size_t at = held - dropped;
            // Grown, never cut: what stays from an earlier sample is overwritten.
            if (r.u.size() < at + tries + slack) {
                r.u.resize(at + tries + slack);
                r.v.resize(at + tries + slack);
                r.s.resize(at + tries + slack);
                r.end.resize(at + tries + slack);
            }
            std::uint32_t w[4 * tries];
            in_order.words(w, 4 * tries);
            held += polar_kept(w, tries, 4 * tries * made, r.u.data() + at, r.v.data() + at,
                               r.s.data() + at, r.end.data() + at, wide);
            ++made;
        }
    };
    // Lets go of the pairs before pair p.
    auto drop_before = [&](std::size_t p) {
        if (p <= dropped) return;
        const auto from = static_cast<std::ptrdiff_t>(std::min(p, held) - dropped);
        const auto to = static_cast<std::ptrdiff_t>(held - dropped);
        std::copy(r.u.begin() + from, r.u.begin() + to, r.u.begin());
        std::copy(r.v.begin() + from, r.v.begin() + to, r.v.begin());
        std::copy(r.s.begin() + from, r.s.begin() + to, r.s.begin());
        std::copy(r.end.begin() + from, r.end.begin() + to, r.end.begin());
        dropped = std::min(p, held);
    };
    // The stream just after deviate `used` - 1 of the run: past its pair,
    // with the pair's second deviate as the spare when only its first was
    // used.
    auto resume_after = [&](std::size_t used, auto second) {
        const std::size_t pair = (used - front - 1) / 2;
        const bool half = (used - front) % 2 == 1;
        rng_ = *rng::StreamRng::restore(key, stream,
                                        (origin + r.end[pair - dropped]) & (limit - 1),
                                        half ? std::optional<double>(second(pair)) : std::nullopt);
    };
    if (diagonal_ || bd_diagonal_) {
        // Each gene's step is its own deviate's one term: a draw's deviates
        // are made one at a time, as its genes are checked, and a draw that
        // leaves the box needs no more of them than its tries.
        // Pair p of the run, by its place held.
        auto pair_factor = [&](std::size_t p) {
            const double s = r.s[p - dropped];
            return std::sqrt((math::ln(s) * -2.0) / s);
        };
        auto deviate = [&](std::size_t q) {
            if (q < front) return *spare;
            const std::size_t p = (q - front) / 2;
            return ((q - front) % 2 == 0 ? r.u[p - dropped] : r.v[p - dropped]) * pair_factor(p);
        };
        for (std::size_t d = 0; d < 100; ++d) {
            hold(((d + 1) * n - front + 1) / 2);
            if (d + 1 < 100) {
                std::size_t t = 0;
                for (; t < n; ++t) {
                    const std::size_t i = probe_[t];
                    const double dz = deviate(d * n + i);
                    const double y = diagonal_ ? scales_[i] * dz : lone_term(bd_[i * n + i] * dz);
                    const double x = mean_[i] + y * sigma_;
                    if (!(x >= 0.0 && x <= 1.0)) break;
                }
                if (t < n) {
                    left_at(t);
                    // The next draw's first deviate is of this pair or a later one.
                    drop_before(((d + 1) * n - front) / 2);
                    continue;
                }
            }
            for (std::size_t j = 0; j < n; ++j) z[j] = deviate(d * n + j);
            resume_after((d + 1) * n,
                         [&](std::size_t p) { return r.v[p - dropped] * pair_factor(p); });
            return d + 1;
        }
    }
    std::size_t outside[4];
    for (std::size_t d0 = 0; d0 < 100; d0 += 4) {
        const std::size_t count = std::min<std::size_t>(4, 100 - d0);
        const std::size_t pairs = ((d0 + count) * n - front + 1) / 2;
        hold(pairs);
        // The deviates in order: the spare, then both of every pair.
        if (r.z.size() < front + 2 * pairs) r.z.resize(front + 2 * pairs);
        if (spare) r.z[0] = *spare;
        for (std::size_t p = drawn; p < pairs; p += tries) {
            const std::size_t m = std::min(tries, pairs - p);
            double ln_s[tries];
            math::lanes::ln(r.s.data() + p, 1, m, ln_s);
            polar_pairs(ln_s, r.s.data() + p, r.u.data() + p, r.v.data() + p, m,
                        r.z.data() + front + 2 * p, wide);
        }
        drawn = pairs;
        const bool last_run = d0 + count == 100;
        // The 100th is kept as it is.
        const std::size_t checked = last_run ? count - 1 : count;
        if (checked > 0) leaving(r.z.data() + d0 * n, checked, outside);
        std::size_t kept = count;
        for (std::size_t a = 0; a < count && kept == count; ++a) {
            if ((last_run && a + 1 == count) || outside[a] == n) {
                kept = a;
            } else {
                left_at(outside[a]);
            }
        }
        if (kept == count) continue;
        resume_after((d0 + kept + 1) * n, [&](std::size_t p) { return r.z[front + 2 * p + 1]; });
        std::copy_n(r.z.data() + (d0 + kept) * n, n, z);
        return d0 + kept + 1;
    }
    throw Bug("a sample without a draw");
}

void Cmaes::sample() {
    const std::size_t n = free_.size();
    const std::size_t lambda = parameters_.lambda;
    if (!diagonal_) {
        bd_.resize(n * n);
        bd_diagonal_ = true;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                bd_[i * n + j] = eigenvectors_[i * n + j] * scales_[j];
                if (i != j && bd_[i * n + j] != 0.0) bd_diagonal_ = false;
            }
        }
    }
    // Draws are checked first at the genes whose mean lies nearest a face of
    // the box for the spread of their steps: those leave it most often.
    {
        std::vector<double> odds(n);
        std::vector<double> squares;
        if (!diagonal_) {
            squares.resize(n);
            row_squares(bd_.data(), n, squares.data());
        }
        for (std::size_t i = 0; i < n; ++i) {
            const double spread = diagonal_ ? scales_[i] : std::sqrt(squares[i]);
            const double margin = std::min(mean_[i], 1.0 - mean_[i]) / spread;
            odds[i] = margin >= 0.0 ? margin : std::numeric_limits<double>::infinity();
        }
        probe_.resize(n);
        std::iota(probe_.begin(), probe_.end(), std::size_t{0});
        std::stable_sort(probe_.begin(), probe_.end(),
                         [&](std::size_t a, std::size_t b) { return odds[a] < odds[b]; });
    }
    points_.resize(lambda);
    steps_.resize(lambda);
    // A draw kept outside the box: projected onto it, its step made to match.
    auto project = [&](std::vector<double>& x, std::vector<double>& y) {
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = std::isnan(x[i]) ? mean_[i] : std::clamp(x[i], 0.0, 1.0);
            y[i] = sigma_ > 0.0 ? (x[i] - mean_[i]) / sigma_ : 0.0;
        }
    };
    std::vector<std::size_t> waiting;
    for (std::size_t k = 0; k < lambda; ++k) {
        std::vector<double>& x = points_[k];
        std::vector<double>& y = steps_[k];
        x.resize(n);
        y.resize(n);
        // Reading ahead pays when the draws before needed many tries and
        // each try is long enough to share; the kept draw's deviates then
        // wait in y for their product, made for all such samples at once.
        if (last_draws_ > 2 && n >= 64) {
            last_draws_ = parallel::max_threads() == 1
                              ? draw_in_order(y.data())
                              : draw_ahead(y.data(), std::min<std::size_t>(100, 2 * last_draws_));
            waiting.push_back(k);
            continue;
        }
        const auto [inside, draws] = draw_one(x.data(), y.data());
        last_draws_ = static_cast<std::size_t>(draws);
        if (!inside) project(x, y);
    }
    if (!diagonal_ && bd_diagonal_) {
        for (std::size_t k : waiting) times_z(steps_[k].data(), probe_.data(), n, steps_[k].data());
    } else if (!diagonal_ && !waiting.empty()) {
        // B·diag(D) times the waiting deviates, side by side, four rows at a
        // time: each sum is times_z's.
        const std::size_t m = (waiting.size() + 3) / 4 * 4;
        std::vector<double> cols(n * m, 0.0);
        for (std::size_t c = 0; c < waiting.size(); ++c) {
            const std::vector<double>& z = steps_[waiting[c]];
            for (std::size_t j = 0; j < n; ++j) cols[j * m + c] = z[j];
        }
        const bool wide = math::cpu_has_avx2();
        parallel::for_each_range((n + 3) / 4, 8, [&](std::size_t g0, std::size_t g1) {
            std::vector<double> acc(4 * m);
            for (std::size_t g = g0; g < g1; ++g) {
                const std::size_t rows = std::min<std::size_t>(4, n - 4 * g);
                const double* row[4];
                for (std::size_t r = 0; r < rows; ++r) row[r] = bd_.data() + (4 * g + r) * n;
                rows_times_columns(row, rows, cols.data(), n, m, acc.data(), wide);
                for (std::size_t r = 0; r < rows; ++r) {
                    for (std::size_t c = 0; c < waiting.size(); ++c) {
                        steps_[waiting[c]][4 * g + r] = acc[r * m + c];
                    }
                }
            }
        });
    }
    parallel::for_each_position(waiting.size(), [&](std::size_t w) {
        std::vector<double>& x = points_[waiting[w]];
        std::vector<double>& y = steps_[waiting[w]];
        if (diagonal_) {
            const std::vector<double> z = y;
            times_z(z.data(), probe_.data(), n, y.data());
        }
        bool inside = true;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = mean_[i] + y[i] * sigma_;
            if (!(x[i] >= 0.0 && x[i] <= 1.0)) inside = false;
        }
        if (!inside) project(x, y);
    });
    if (population_.size() == lambda) {
        for (std::size_t k = 0; k < lambda; ++k) {
            Ind& ind = population_[k];
            write_genome(bounds_, free_, points_[k], ind.genome);
            ind.fitness.reset();
            ind.age = 0;
        }
        return;
    }
    population_.individuals.clear();
    population_.individuals.reserve(lambda);
    for (std::size_t k = 0; k < lambda; ++k) {
        Reals g(std::vector<double>(bounds_.len(), 0.0));
        write_genome(bounds_, free_, points_[k], g);
        population_.individuals.emplace_back(std::move(g));
    }
}

Candidates<Reals> Cmaes::view() const {
    return Candidates<Reals>(std::span<const Ind>(population_.individuals), candidates_);
}

Candidates<Reals> Cmaes::ask() {
    if (asked_) return view();
    if (told_ && !reevaluating_) {
        if (criterion_ && (restarts_ == RestartPolicy::Ipop || restarts_ == RestartPolicy::Bipop)) {
            restart();
        }
        sample();
    } else if (!told_ && start_ && population_.size() == parameters_.lambda) {
        // The start is scored with the first samples, so the best is never worse than it.
        population_.individuals.emplace_back(*start_);
    }
    candidates_.resize(population_.size());
    std::iota(candidates_.begin(), candidates_.end(), std::size_t{0});
    asked_ = true;
    return view();
}

void Cmaes::restart() {
    if (small_run_) {
        small_budget_ += run_evaluations_;
    } else {
        large_budget_ += run_evaluations_;
    }
    ++restart_count_;
    std::uint64_t lambda = 0;
    double sigma = initial_step_;
    if (restarts_ == RestartPolicy::Bipop && small_budget_ < large_budget_) {
        const double lambda0 = static_cast<double>(population_size_);
        const double u1 = rng_.u53();
        const double e =
            math::exp(math::ln(static_cast<double>(large_population_) * 0.5 / lambda0) * (u1 * u1));
        lambda = std::max<std::uint64_t>(math::saturating_u64(std::floor(e * lambda0)), 2);
        const double u2 = rng_.u53();
        sigma = initial_step_ * math::exp(u2 * -2.0 * 2.302585092994046);
        small_run_ = true;
    } else {
        large_population_ = std::min(saturating_mul(2, large_population_),
                                     largest_lambda(restarts_, population_size_, free_.size(),
                                                    bounds_.len()));
        lambda = large_population_;
        small_run_ = false;
    }
    std::vector<double> mean(free_.size());
    for (double& m : mean) m = rng_.u53();
    start_run(lambda, std::move(mean), sigma);
}

Status Cmaes::tell(std::span<const fitness::Fitness> values) {
    if (auto s = accept_tell(asked_, candidates_.size(), values.size()); !s) return s;
    run_evaluations_ += values.size();
    for (std::size_t i = 0; i < values.size(); ++i) population_[candidates_[i]].fitness = values[i];
    if (reevaluating_) {
        rescore();
        return {};
    }
    if (told_) ++generation_;
    bool improved = false;
    for (const Ind& ind : population_.individuals) {
        if (offer_best(ind)) improved = true;
    }
    if (improved) last_improvement_ = generation_;
    if (population_.size() > parameters_.lambda) {
        // The start has had its say on the best; the update reads the samples alone.
        population_.individuals.pop_back();
        candidates_.resize(parameters_.lambda);
    }
    start_.reset();
    update();
    told_ = true;
    return {};
}

void Cmaes::update() {
    const std::size_t n = free_.size();
    const std::size_t lambda = parameters_.lambda;
    const std::size_t mu = parameters_.weights.size();
    const auto& w = parameters_.weights;
    const Parameters& p = parameters_;

    ranked_.resize(lambda);
    std::iota(ranked_.begin(), ranked_.end(), std::size_t{0});
    std::stable_sort(ranked_.begin(), ranked_.end(), [&](std::size_t a, std::size_t b) {
        return fitness::better(population_[a].fitness, population_[b].fitness, objective_);
    });

    std::vector<double> mean_step(n, 0.0);
    for (std::size_t k = 0; k < mu; ++k) {
        const std::vector<double>& y = steps_[ranked_[k]];
        for (std::size_t j = 0; j < n; ++j) mean_step[j] += w[k] * y[j];
    }
    for (std::size_t j = 0; j < n; ++j) {
        mean_[j] = std::clamp(mean_[j] + sigma_ * mean_step[j], 0.0, 1.0);
    }

    std::vector<double> whitened(n);
    if (diagonal_) {
        for (std::size_t j = 0; j < n; ++j) whitened[j] = mean_step[j] / scales_[j];
    } else {
        // B^T times the step: every sum over j in order, all of them at
        // once, so that B is read along its rows.
        std::vector<double> u(n, 0.0);
        for (std::size_t j = 0; j < n; ++j) {
            const double* row = eigenvectors_.data() + j * n;
            const double step = mean_step[j];
            for (std::size_t i = 0; i < n; ++i) u[i] += row[i] * step;
        }
        for (std::size_t i = 0; i < n; ++i) u[i] /= scales_[i];
        linalg::blas::gemv(n, eigenvectors_, u, whitened);
    }

    const double gain_sigma = std::sqrt(p.c_sigma * (2.0 - p.c_sigma) * p.mu_eff);
    for (std::size_t j = 0; j < n; ++j) {
        path_sigma_[j] = (1.0 - p.c_sigma) * path_sigma_[j] + gain_sigma * whitened[j];
    }
    decay_ = (1.0 - p.c_sigma) * (1.0 - p.c_sigma) * decay_;
    const double length = norm(path_sigma_);
    const double nd = static_cast<double>(n);
    const bool h_sigma =
        length / std::sqrt(1.0 - decay_) < (2.0 / (nd + 1.0) + 1.4) * p.chi_n;

    const double gain_c = h_sigma ? std::sqrt(p.mu_eff * p.c_c * (2.0 - p.c_c)) : 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        path_c_[j] = (1.0 - p.c_c) * path_c_[j] + gain_c * mean_step[j];
    }

    const double e = h_sigma ? 0.0 : p.c_c * (2.0 - p.c_c);
    const double delta = 1.0 - p.c_1 - p.c_mu + e * p.c_1;
    if (diagonal_) {
        for (std::size_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < mu; ++k) {
                const double y = steps_[ranked_[k]][j];
                s += w[k] * y * y;
            }
            covariance_[j] = p.c_1 * path_c_[j] * path_c_[j] + delta * covariance_[j] + p.c_mu * s;
        }
    } else {
        // The mu best steps scaled by their weights, gene-major; entry (i, j)
        // sums over k in order the products of the plain triple loop, four
        // entries of a row side by side (rank_mu_row).
        scaled_.resize(n * mu);
        ranked_rows_.resize(mu);
        for (std::size_t k = 0; k < mu; ++k) {
            const std::vector<double>& y = steps_[ranked_[k]];
            ranked_rows_[k] = y.data();
            for (std::size_t i = 0; i < n; ++i) scaled_[i * mu + k] = w[k] * y[i];
        }
        sums_.resize(n);
        const bool wide = math::cpu_has_avx2();
        for (std::size_t i = 0; i < n; ++i) {
            rank_mu_row(scaled_.data() + i * mu, ranked_rows_.data(), mu, i + 1, sums_.data(),
                        wide);
            for (std::size_t j = 0; j <= i; ++j) {
                const double c = p.c_mu * sums_[j] + p.c_1 * path_c_[i] * path_c_[j] +
                                 delta * covariance_[i * n + j];
                covariance_[i * n + j] = c;
                covariance_[j * n + i] = c;
            }
        }
    }

    // A NaN exponent leaves sigma as it is: replacing it by the cap would
    // grow sigma e-fold every generation without end.
    double t = (p.c_sigma / p.d_sigma) * (length / p.chi_n - 1.0);
    if (std::isnan(t)) t = 0.0;
    if (t > 1.0) t = 1.0;
    const double grown = math::exp(t) * sigma_;
    sigma_ = std::isnan(grown) ? min_step_ : std::max(grown, min_step_);

    ++run_generation_;
    if (run_generation_ - eigen_generation_ >= p.eigen_interval) decompose();

    record_histories(ranked_);
    if (!criterion_) criterion_ = first_criterion();
}

void Cmaes::decompose() {
    const std::size_t n = free_.size();
    eigen_generation_ = run_generation_;
    std::vector<double> values;
    std::vector<double> vectors;
    if (diagonal_) {
        values = covariance_;
    } else {
        auto d = linalg::eigen::eigen_transposed(covariance_, n);
        if (!d) {
            // No decomposition: the previous factor stays, and the run ends as
            // it does for a degenerate covariance.
            criterion_ = Criterion::ConditionCov;
            return;
        }
        values = std::move(d->values);
        vectors = std::move(d->vectors);
    }
    const double hi = max_of(values);
    const double lo = min_of(values);
    if (!(lo > 0.0) || !(hi <= 1e14 * lo)) {
        criterion_ = Criterion::ConditionCov;
        const double gap = hi / 1e14 - lo;
        const double shift = (gap > 0.0 ? gap : 0.0) + TINY;
        if (diagonal_) {
            for (double& c : covariance_) c += shift;
        } else {
            for (std::size_t i = 0; i < n; ++i) covariance_[i * n + i] += shift;
        }
        for (double& v : values) v += shift;
    }
    if (!diagonal_) linalg::eigen::transpose_into(vectors, n, eigenvectors_);
    for (std::size_t j = 0; j < n; ++j) {
        scales_[j] = values[j] > 0.0 ? std::sqrt(values[j]) : 0.0;
    }
}

void Cmaes::record_histories(std::span<const std::size_t> ranked) {
    const std::size_t lambda = ranked.size();
    const fitness::Fitness& first = *population_[ranked[0]].fitness;
    if (first.violation() == 0.0 && !std::isnan(first.value())) {
        best_history_.emplace_back(first.value());
    } else {
        best_history_.emplace_back(std::nullopt);
    }
    while (best_history_.size() > parameters_.history) best_history_.pop_front();
    const std::size_t c = std::min<std::uint64_t>(
        lambda - 1, math::saturating_u64(std::ceil(0.25 * static_cast<double>(lambda) + 0.1)));
    flat_history_.push_back(identical(first, *population_[ranked[c]].fitness));
    while (flat_history_.size() > free_.size()) flat_history_.pop_front();
}

std::optional<Criterion> Cmaes::first_criterion() const {
    const std::size_t n = free_.size();
    if (best_history_.size() == parameters_.history &&
        std::all_of(best_history_.begin(), best_history_.end(),
                    [](const std::optional<double>& v) { return v.has_value(); })) {
        double hi = *best_history_.front();
        double lo = hi;
        for (const auto& v : best_history_) {
            hi = std::max(hi, *v);
            lo = std::min(lo, *v);
        }
        bool flat = hi - lo < 1e-12;
        if (flat) {
            double vhi = 0.0;
            double vlo = 0.0;
            for (std::size_t k = 0; k < population_.size() && flat; ++k) {
                const fitness::Fitness& f = *population_[k].fitness;
                if (std::isnan(f.value()) || f.violation() != 0.0) {
                    flat = false;
                    break;
                }
                if (k == 0 || f.value() > vhi) vhi = f.value();
                if (k == 0 || f.value() < vlo) vlo = f.value();
            }
            if (flat && vhi - vlo < 1e-12) return Criterion::TolFun;
        }
    }
    if (flat_history_.size() == n) {
        const auto trues = static_cast<std::size_t>(
            std::count(flat_history_.begin(), flat_history_.end(), true));
        if (3 * trues > n) return Criterion::EqualFunVals;
    }
    const double tiny_step = 1e-12 * initial_sigma_;
    bool small = true;
    for (std::size_t i = 0; i < n && small; ++i) {
        const double c = diagonal_ ? covariance_[i] : covariance_[i * n + i];
        small = sigma_ * std::abs(path_c_[i]) < tiny_step && sigma_ * std::sqrt(c) < tiny_step;
    }
    if (small) return Criterion::TolX;
    const double widest = n == 0 ? 0.0 : max_of(scales_);
    if (sigma_ * (std::isnan(widest) ? 0.0 : widest) > 1000.0 * initial_sigma_) {
        return Criterion::TolUpSigma;
    }
    const std::size_t a = run_generation_ % n;
    const double s = 0.1 * sigma_ * scales_[a];
    bool no_effect = true;
    for (std::size_t j = 0; j < n && no_effect; ++j) {
        const double dir = diagonal_ ? (j == a ? 1.0 : 0.0) : eigenvectors_[j * n + a];
        no_effect = mean_[j] + s * dir == mean_[j];
    }
    if (no_effect) return Criterion::NoEffectAxis;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = diagonal_ ? covariance_[i] : covariance_[i * n + i];
        if (mean_[i] + 0.2 * sigma_ * std::sqrt(c) == mean_[i]) return Criterion::NoEffectCoord;
    }
    return std::nullopt;
}

bool Cmaes::is_finished() const {
    return restarts_ == RestartPolicy::Stop && criterion_.has_value() && !reevaluating_;
}

Status Cmaes::reevaluate() { return mark_reevaluation(asked_, reevaluating_, told_); }

void Cmaes::rescore() {
    std::size_t top = 0;
    for (std::size_t k = 1; k < population_.size(); ++k) {
        if (fitness::better(population_[k].fitness, population_[top].fitness, objective_)) top = k;
    }
    best_.emplace(population_[top]);
    last_improvement_ = generation_;
    best_history_.clear();
    flat_history_.clear();
    if (criterion_ == Criterion::TolFun || criterion_ == Criterion::EqualFunVals) criterion_.reset();
    reevaluating_ = false;
}

// ---- saved state ------------------------------------------------------------------------

template <class Self, class F>
void Cmaes::saved_state(Self& s, F&& f) {
    f(s.bounds_, s.free_, s.restarts_, s.diagonal_, s.initial_step_, s.min_step_,
      s.population_size_, s.objective_, s.seed_, s.rng_, s.parameters_, s.mean_, s.sigma_,
      s.initial_sigma_, s.covariance_, s.eigenvectors_, s.scales_, s.path_sigma_, s.path_c_,
      s.decay_, s.run_generation_, s.eigen_generation_, s.points_, s.steps_, s.best_history_,
      s.flat_history_, s.criterion_, s.restart_count_, s.large_population_, s.large_budget_,
      s.small_budget_, s.small_run_, s.run_evaluations_, s.population_, s.reevaluating_, s.told_,
      s.asked_, s.candidates_, s.generation_, s.evaluations_, s.best_, s.last_improvement_);
}

// The links between fields that sampling and the update index by, checked
// as the builder checks its settings.
bool Cmaes::consistent() const {
    const auto& free = bounds_.free_genes();
    if (free_ != free || free_.empty()) return false;
    const std::uint64_t n = free_.size();
    if (!(initial_step_ > 0.0 && initial_step_ <= 1.0)) return false;
    if (!(min_step_ >= 0.0 && min_step_ <= initial_step_)) return false;
    if (population_size_ < 2 || population_size_ > SIZE_LIMIT) return false;
    if (!check_memory(diagonal_, n, bounds_.len(), restarts_, population_size_)) return false;
    const std::uint64_t lambda = parameters_.lambda;
    if (lambda < 2 || lambda > largest_lambda(restarts_, population_size_, n, bounds_.len())) {
        return false;
    }
    if (!(parameters_ == Parameters::make(n, lambda, diagonal_))) return false;
    if (large_population_ < population_size_ || large_population_ > SIZE_LIMIT) return false;
    if (std::isnan(sigma_) || sigma_ < 0.0 || std::isnan(initial_sigma_)) return false;
    const std::uint64_t dense = diagonal_ ? n : n * n;
    if (mean_.size() != n || scales_.size() != n || path_sigma_.size() != n ||
        path_c_.size() != n || covariance_.size() != dense ||
        eigenvectors_.size() != (diagonal_ ? 0 : n * n)) {
        return false;
    }
    if (eigen_generation_ > run_generation_) return false;
    if (points_.size() != lambda || steps_.size() != lambda || population_.size() != lambda) {
        return false;
    }
    auto has_n = [&](const std::vector<double>& v) { return v.size() == n; };
    if (!std::all_of(points_.begin(), points_.end(), has_n)) return false;
    if (!std::all_of(steps_.begin(), steps_.end(), has_n)) return false;
    auto fits = [&](const Ind& i) { return bounds_.validate(i.genome).has_value(); };
    if (!std::all_of(population_.individuals.begin(), population_.individuals.end(), fits)) {
        return false;
    }
    if (best_ && !fits(*best_)) return false;
    if (best_history_.size() > parameters_.history || flat_history_.size() > n) return false;
    if (told_ != best_.has_value()) return false;
    if (reevaluating_ && !told_) return false;
    if (asked_ || told_) {
        // A file saved after a scored start's first generation may still name the start,
        // one past the samples; the next ask renews the list.
        const bool named_start = told_ && !asked_ && generation_ == 0 &&
                                 candidates_.size() == lambda + 1;
        if (candidates_.size() != lambda && !named_start) return false;
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            if (candidates_[i] != i) return false;
        }
    } else if (!candidates_.empty()) {
        return false;
    }
    return true;
}

}  // namespace brenvald::algorithm::cmaes

namespace brenvald::algorithm {
template class SavedAs<cmaes::Cmaes, Real>;
}  // namespace brenvald::algorithm
