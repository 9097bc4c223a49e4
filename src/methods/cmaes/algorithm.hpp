#pragma once
// CMA-ES over the free genes of a real search space, in unit coordinates:
// full or diagonal covariance, seven termination criteria, and IPOP/BIPOP
// restarts. Sampling and the update run on the engine's thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algorithm/reals.hpp"
#include "population.hpp"

namespace brenvald::algorithm::cmaes {

// Dense matrices and sample buffers above this many bytes are refused
// before anything is allocated.
inline constexpr std::uint64_t MEMORY_LIMIT = std::uint64_t{1} << 31;

namespace testing {
// The most deviates a read-ahead of draws holds at once (4M: 32 MB of them and
// about 90 MB of the tries behind them); set lower by tests, never in a run.
inline std::size_t ahead_deviates = std::size_t{1} << 22;
}  // namespace testing

// The strategy parameters of one run; a function of (n, lambda, diagonal).
struct Parameters {
    std::uint64_t lambda = 0;
    std::vector<double> weights;
    double mu_eff = 0.0;
    double c_sigma = 0.0;
    double d_sigma = 0.0;
    double c_c = 0.0;
    double c_1 = 0.0;
    double c_mu = 0.0;
    double chi_n = 0.0;
    std::uint64_t eigen_interval = 0;
    std::uint64_t history = 0;

    // n >= 1, lambda >= 2.
    static Parameters make(std::uint64_t n, std::uint64_t lambda, bool diagonal);

    static constexpr auto saved_fields() {
        return serial::fields(&Parameters::lambda, &Parameters::weights, &Parameters::mu_eff,
                              &Parameters::c_sigma, &Parameters::d_sigma, &Parameters::c_c,
                              &Parameters::c_1, &Parameters::c_mu, &Parameters::chi_n,
                              &Parameters::eigen_interval, &Parameters::history);
    }
    friend bool operator==(const Parameters&, const Parameters&) = default;
};

// The index is the saved form and the order of the tests.
enum class Criterion {
    TolFun,
    EqualFunVals,
    TolX,
    TolUpSigma,
    NoEffectAxis,
    NoEffectCoord,
    ConditionCov,
};
constexpr std::uint32_t saved_count(Criterion) { return 7; }

enum class RestartPolicy { Never, Ipop, Bipop, Stop };
constexpr std::uint32_t saved_count(RestartPolicy) { return 4; }

// Free gene i gets lo + (hi - lo) * x, clamped to its range (a NaN stays
// NaN); fixed genes get lo.
void write_genome(const Real& bounds, std::span<const std::size_t> free, std::span<const double> x,
                  Reals& genome);

// Each setting's default, where the builder and the built algorithm start.
inline constexpr double INITIAL_STEP = 0.3;
inline constexpr double MIN_STEP = 0.0;

class Cmaes;

// out[r * m + c] = the sum over j < n in order, from 0.0, of rows[r][j] *
// cols[j * m + c] (count <= 4 rows; m columns side by side, a multiple of 4);
// `wide` (only where the CPU has AVX2) gives the same bits.
// The tries of the words w (count a multiple of 4) that the polar method
// keeps (0 < s < 1), in order, into u, v, s and end (the word after each:
// end0 + 4 (t + 1) for try t); returns how many. `wide` as above.
std::size_t polar_kept(const std::uint32_t* w, std::size_t count, std::size_t end0, double* u,
                       double* v, double* s, std::size_t* end, bool wide);
// z[2 j], z[2 j + 1] = u[j] f, v[j] f with f = sqrt((ln_s[j] * -2) / s[j]), j < m,
// as rng.normal() makes its pair; `wide` as above.
void polar_pairs(const double* ln_s, const double* s, const double* u, const double* v,
                 std::size_t m, double* z, bool wide);
void rows_times_columns(const double* const* rows, std::size_t count, const double* cols,
                        std::size_t n, std::size_t m, double* acc, bool wide);
// out[j] = the sum over k < mu in order, from 0.0, of a[k] * ys[k][j], for
// j < count; `wide` as above.
void rank_mu_row(const double* a, const double* const* ys, std::size_t mu, std::size_t count,
                 double* out, bool wide);

class CmaesBuilder : public RepresentationBuilder<CmaesBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    CmaesBuilder&& population_size(std::uint64_t n) && { return set(population_size_, n); }
    CmaesBuilder&& initial_mean(Reals g) && { return set(initial_mean_, std::move(g)); }
    CmaesBuilder&& initial_step(double s) && { return set(initial_step_, s); }
    CmaesBuilder&& min_step(double s) && { return set(min_step_, s); }
    CmaesBuilder&& diagonal(bool d) && { return set(diagonal_, d); }
    CmaesBuilder&& restarts(RestartPolicy r) && { return set(restarts_, r); }
    // The first generation evaluates the initial mean too, beside its samples.
    CmaesBuilder&& score_initial_mean(bool on) && { return set(score_mean_, on); }

    Result<Cmaes> build() &&;

  private:
    std::optional<std::uint64_t> population_size_;
    std::optional<Reals> initial_mean_;
    double initial_step_ = INITIAL_STEP;
    double min_step_ = MIN_STEP;
    bool diagonal_ = false;
    RestartPolicy restarts_ = RestartPolicy::Never;
    bool score_mean_ = false;
};

class Cmaes final : public OnReals<Cmaes> {
  public:
    Candidates<Reals> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    bool is_finished() const override;
    Status reevaluate() override;
    const PopulationT& population() const override { return population_; }

    const Real& bounds() const { return bounds_; }
    std::span<const std::size_t> free() const { return free_; }
    RestartPolicy restarts() const { return restarts_; }
    bool diagonal() const { return diagonal_; }
    double initial_step() const { return initial_step_; }
    double min_step() const { return min_step_; }
    std::uint64_t population_size() const { return population_size_; }
    const Parameters& parameters() const { return parameters_; }
    std::span<const double> mean() const { return mean_; }
    double sigma() const { return sigma_; }
    double initial_sigma() const { return initial_sigma_; }
    std::span<const double> covariance() const { return covariance_; }
    std::span<const double> eigenvectors() const { return eigenvectors_; }
    std::span<const double> scales() const { return scales_; }
    std::span<const double> path_sigma() const { return path_sigma_; }
    std::span<const double> path_c() const { return path_c_; }
    std::uint64_t run_generation() const { return run_generation_; }
    std::uint64_t eigen_generation() const { return eigen_generation_; }
    const std::vector<std::vector<double>>& points() const { return points_; }
    const std::vector<std::vector<double>>& steps() const { return steps_; }
    const std::deque<std::optional<double>>& best_history() const { return best_history_; }
    const std::deque<bool>& flat_history() const { return flat_history_; }
    std::optional<Criterion> criterion() const { return criterion_; }
    std::uint64_t restart_count() const { return restart_count_; }
    std::uint64_t large_population() const { return large_population_; }
    std::uint64_t large_budget() const { return large_budget_; }
    std::uint64_t small_budget() const { return small_budget_; }
    bool small_run() const { return small_run_; }
    std::uint64_t run_evaluations() const { return run_evaluations_; }
    bool reevaluating() const { return reevaluating_; }
    bool told() const { return told_; }
    bool asked() const { return asked_; }

  private:
    friend class CmaesBuilder;
    friend class SavedAs<Cmaes, Real>;

    explicit Cmaes(Real bounds) : bounds_(std::move(bounds)) {}

    void start_run(std::uint64_t lambda, std::vector<double> mean, double sigma);
    void sample();
    // Normal deviates of one draw; see algorithm.cpp.
    struct Normals {
        std::vector<double> z, uvs;
        std::size_t front = 0, pairs = 0;
        void take(rng::StreamRng& rng, std::size_t n);
        void finish();
    };
    void times_z(const double* z, const std::size_t* rows, std::size_t count, double* y) const;
    std::size_t first_outside(const double* z, std::span<const std::size_t> probe, double* x,
                              double* y) const;
    void leaving(const double* z, std::size_t count, std::size_t* outside) const;
    void left_at(std::size_t t);
    std::pair<bool, int> draw_one(double* x, double* y);
    std::size_t draw_ahead(double* z, std::size_t ahead);
    // draw_ahead's draws on one thread; see algorithm.cpp.
    std::size_t draw_in_order(double* z);
    void restart();
    void update();
    void decompose();
    void record_histories(std::span<const std::size_t> ranked);
    std::optional<Criterion> first_criterion() const;
    void rescore();
    Candidates<Reals> view() const;
    bool consistent() const;
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    Real bounds_;
    std::vector<std::size_t> free_;
    RestartPolicy restarts_ = RestartPolicy::Never;
    bool diagonal_ = false;
    double initial_step_ = INITIAL_STEP;
    double min_step_ = MIN_STEP;
    std::uint64_t population_size_ = 0;
    Parameters parameters_;
    std::vector<double> mean_;
    double sigma_ = 0.0;
    double initial_sigma_ = 0.0;
    std::vector<double> covariance_;
    std::vector<double> eigenvectors_;
    std::vector<double> scales_;
    std::vector<double> path_sigma_;
    std::vector<double> path_c_;
    double decay_ = 1.0;
    std::uint64_t run_generation_ = 0;
    std::uint64_t eigen_generation_ = 0;
    std::vector<std::vector<double>> points_;
    std::vector<std::vector<double>> steps_;
    std::deque<std::optional<double>> best_history_;
    std::deque<bool> flat_history_;
    std::optional<Criterion> criterion_;
    std::uint64_t restart_count_ = 0;
    std::uint64_t large_population_ = 0;
    std::uint64_t large_budget_ = 0;
    std::uint64_t small_budget_ = 0;
    bool small_run_ = true;
    std::uint64_t run_evaluations_ = 0;
    PopulationT population_;
    bool reevaluating_ = false;
    bool told_ = false;
    bool asked_ = false;
    // The given start, evaluated after the first generation's samples; not
    // saved: every checkpoint comes after the first generation.
    std::optional<Reals> start_;
    std::vector<std::size_t> candidates_;
    // Scratch, not saved: B·diag(D), a normal vector, the ranking, and the
    // weighted steps, ranked steps and sums of the rank-mu update.
    std::vector<double> bd_;
    // Whether bd_ is zero off its diagonal (B still the identity): a
    // product's sum is then its one nonzero term.
    bool bd_diagonal_ = false;
    // Scratch of the sampler, and what only makes it faster: the order in
    // which a draw's genes are checked against the box, and how many draws
    // the last sample took.
    Normals normals_;
    struct Ahead {
        std::vector<double> u, v, s, z;
        std::vector<std::size_t> end;          // the word after each pair
        std::vector<std::size_t> held, first;  // per piece: its pairs, the run's pairs before it
    };
    Ahead ahead_;
    std::vector<std::size_t> probe_;
    std::size_t last_draws_ = 0;
    std::vector<std::size_t> ranked_;
    std::vector<double> scaled_;
    std::vector<const double*> ranked_rows_;
    std::vector<double> sums_;
};

}  // namespace brenvald::algorithm::cmaes

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<cmaes::Cmaes, Real>;
}  // namespace brenvald::algorithm
