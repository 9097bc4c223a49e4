#pragma once
// Bayesian optimisation: Gaussian-process models of the objective (and of
// each constraint) fitted to every evaluation, and batches chosen by
// maximising an acquisition function over the unit cube of the free genes,
// the later slots of a batch seeing the models conditioned on made-up values
// at the earlier ones.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "algorithm/builder.hpp"
#include "algorithm/reevaluate.hpp"
#include "algorithm/reported.hpp"
#include "error.hpp"
#include "fitness.hpp"
#include "genome/integer.hpp"
#include "genome/real.hpp"
#include "model/gp.hpp"
#include "serial/codec.hpp"
#include "serial/core.hpp"
#include "serial/genome.hpp"

namespace brenvald::algorithm::bo {

using genome::real::Real;
using genome::real::Reals;
using model::gp::GaussianProcess;
using model::gp::Kernel;
using model::gp::Noise;

// Draws of a random point before the space counts as exhausted.
inline constexpr std::uint64_t MAX_DRAWS = 1000;
// The largest initial design: every model is fitted to all the points
// evaluated, and a kernel matrix of 2^16 points already takes 32 GiB.
inline constexpr std::uint64_t MOST_INITIAL_POINTS = std::uint64_t{1} << 16;

struct ExpectedImprovement {};
struct LogExpectedImprovement {};
struct ProbabilityOfImprovement {
    double xi = 0.0;
    static constexpr auto saved_fields() { return serial::fields(&ProbabilityOfImprovement::xi); }
};
struct UpperConfidenceBound {
    double beta = 0.0;
    static constexpr auto saved_fields() { return serial::fields(&UpperConfidenceBound::beta); }
};
using Acquisition = std::variant<ExpectedImprovement, LogExpectedImprovement,
                                 ProbabilityOfImprovement, UpperConfidenceBound>;

enum class Output : std::uint8_t { Standardize, Log };
constexpr std::uint32_t saved_count(Output) { return 2; }

struct Believer {};
enum class Liar : std::uint8_t { Min, Mean, Max };
constexpr std::uint32_t saved_count(Liar) { return 3; }
using Fantasy = std::variant<Believer, Liar>;

// Gene `gene` counts only while gene `on` counts and its value lies in the
// cell of a whole number from `low` to `high` (k owns [k - 0.5, k + 0.5), the
// top one its upper bound too). Where it does not count, the model sees it at
// the middle of its range, and `on`, a gene of cells, at its cell's number.
struct Condition {
    std::size_t gene = 0;
    std::size_t on = 0;
    std::int64_t low = 0;
    std::int64_t high = 0;
};

// InvalidSetting "batch" outside 1..=2^24.
Status check_batch(std::uint64_t batch);
// InvalidSetting "acquisition" for a parameter that is negative or not finite.
Status check_acquisition(const Acquisition& a);

// The models of one ask; values on each model's standardised scale.
struct Surrogate {
    std::optional<double> incumbent;
    GaussianProcess objective;
    std::vector<GaussianProcess> constraints;
    std::vector<double> thresholds;
};

// The acquisition function of one slot or query.
struct Search {
    Acquisition acquisition;
    const Surrogate* surrogate = nullptr;
    double scale = 1.0;

    // The value at unit point u; `gradient` (d entries) receives its gradient.
    double value(std::span<const double> u, std::optional<std::span<double>> gradient) const;
};

// The log of the standard normal distribution at z, with φ(z)/Φ(z).
std::pair<double, double> log_phi(double z);
// ln h(z), h = φ(z) + zΦ(z), with Φ(z)/h(z).
std::pair<double, double> log_h(double z);

// The output transform: absent entries (and NaN) become the largest mapped
// value; nothing when no entry is a value below +inf.
std::optional<std::vector<double>> transform(std::span<const std::optional<double>> values,
                                             bool log);
double log_offset(std::span<const std::optional<double>> values, double m);

// The settings a builder takes and an optimiser keeps, with their defaults.
struct Settings {
    Acquisition acquisition = LogExpectedImprovement{};
    Kernel kernel = Kernel::Matern52;
    Noise noise = model::gp::noise::Fixed{0.0};
    Output output = Output::Standardize;
    std::uint64_t raw_samples = 1000;
    std::uint64_t acquisition_starts = 10;
    std::uint64_t hyperparameter_starts = 5;
    std::uint64_t batch = 1;
    Fantasy fantasy = Believer{};
};

template <class R>
class Bo;

template <class R>
class BoBuilder : public Builder<BoBuilder<R>> {
  public:
    using Genome = typename Bo<R>::Genome;

    BoBuilder(R representation, fitness::Objective objective)
        : representation_(std::move(representation)), objective_(objective) {}

    BoBuilder&& initial_points(std::uint64_t t) && { return this->set(initial_points_, t); }
    BoBuilder&& initial_genomes(std::vector<Genome> g) && {
        return this->set(initial_genomes_, std::move(g));
    }
    BoBuilder&& acquisition(Acquisition a) && { return this->set(settings_.acquisition, a); }
    BoBuilder&& kernel(Kernel k) && { return this->set(settings_.kernel, k); }
    BoBuilder&& noise(Noise n) && { return this->set(settings_.noise, n); }
    BoBuilder&& output(Output o) && { return this->set(settings_.output, o); }
    BoBuilder&& raw_samples(std::uint64_t n) && { return this->set(settings_.raw_samples, n); }
    BoBuilder&& acquisition_starts(std::uint64_t n) && {
        return this->set(settings_.acquisition_starts, n);
    }
    BoBuilder&& hyperparameter_starts(std::uint64_t n) && {
        return this->set(settings_.hyperparameter_starts, n);
    }
    BoBuilder&& batch(std::uint64_t n) && { return this->set(settings_.batch, n); }
    BoBuilder&& fantasy(Fantasy f) && { return this->set(settings_.fantasy, f); }
    BoBuilder&& seed(std::uint64_t s) && { return this->set(seed_, s); }
    // The most evaluations: the design or batch that would pass it is cut to
    // what is left.
    BoBuilder&& evaluation_budget(std::uint64_t n) && { return this->set(budget_, n); }
    // On a Real genome only.
    BoBuilder&& conditions(std::vector<Condition> c) && {
        return this->set(conditions_, std::move(c));
    }
    // Genes of whole numbers (bounds k - 0.5 and m + 0.5, as a gene of
    // options): where they count, the model sees each at its cell's number and
    // the points asked are so, so that no evaluation goes to a point that
    // differs from one already asked only within such cells. On a Real genome
    // only.
    BoBuilder&& whole_genes(std::vector<std::size_t> g) && {
        return this->set(whole_genes_, std::move(g));
    }
    // The acquisition's search steps the whole genes too: from the points its local
    // search reaches, each by one either way (a gene of `option_genes` to each other
    // option), while a step raises the acquisition; and a point reached that was asked
    // before gives way to the best of its neighbours not asked. On a Real genome only.
    BoBuilder&& whole_steps(bool on) && { return this->set(whole_steps_, on); }
    // Whole genes whose numbers name options without an order: their steps go to each
    // other option.
    BoBuilder&& option_genes(std::vector<std::size_t> g) && {
        return this->set(option_genes_, std::move(g));
    }

    // A raised `cancel` ends the initial design's construction early with an
    // error nobody reads.
    Result<Bo<R>> build(const std::atomic<bool>* cancel = nullptr) &&;

  private:
    R representation_;
    fitness::Objective objective_;
    std::optional<std::uint64_t> initial_points_;
    std::vector<Genome> initial_genomes_;
    Settings settings_;
    std::optional<std::uint64_t> seed_;
    std::optional<std::uint64_t> budget_;
    std::vector<Condition> conditions_;
    std::vector<std::size_t> whole_genes_;
    bool whole_steps_ = false;
    std::vector<std::size_t> option_genes_;
};

template <class R>
class Bo final : public Reported<typename R::Genome>, public Reevaluate {
  public:
    using Genome = typename R::Genome;
    using Ind = individual::Individual<Genome>;
    using PopulationT = population::Population<Genome>;

    Status prepare(const engine::Provided& provided) override;
    engine::Wants wants() const override;
    Candidates<Genome> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    Status tell_evaluations(const engine::extras::Evaluations& evaluations) override;
    bool is_finished() const override;
    Status reevaluate() override;
    const PopulationT& population() const override { return evaluated_; }

    // Nothing without a stored surrogate.
    std::optional<double> acquisition_at(std::span<const double> point) const;
    std::optional<double> probability_of_feasibility_at(std::span<const double> point) const;
    Status set_acquisition(Acquisition a);
    Status set_batch(std::uint64_t batch);
    void set_fantasy(Fantasy f) { settings_.fantasy = f; }
    const std::optional<std::uint64_t>& evaluation_budget() const { return budget_; }
    // What the saved state leaves to the settings, from the run being resumed.
    void adopt_unsaved(const Bo& fresh) {
        budget_ = fresh.budget_;
        conditions_ = fresh.conditions_;
        whole_genes_ = fresh.whole_genes_;
        whole_steps_ = fresh.whole_steps_;
        option_genes_ = fresh.option_genes_;
    }
    const std::vector<Condition>& conditions() const { return conditions_; }
    const std::vector<std::size_t>& whole_genes() const { return whole_genes_; }
    bool whole_steps() const { return whole_steps_; }
    const std::vector<std::size_t>& option_genes() const { return option_genes_; }
    // The genome with the genes that do not count at their fixed values: the
    // point the model sees, and the one a candidate becomes.
    Genome canonical(Genome g) const;
    // Points handed out one at a time (set by the one-at-a-time ask and tell):
    // after the design, an ask returns the pending point `set_returning` named,
    // for its value, or else chooses one new point with the pending ones
    // fantasised, adds it to them and returns none. Kept in the second
    // reserved count, so a state without it reads as before.
    bool asynchronous() const { return reserved_count_2_ == 1; }
    void set_asynchronous(bool on) { reserved_count_2_ = on ? 1 : 0; }
    const std::vector<Genome>& pending_points() const { return pending_points_; }
    // The pending point the next ask returns; kept in the reserved points.
    Status set_returning(std::uint64_t index);
    // Raised from another thread, it ends an ask under way soon (the model
    // fits, the acquisition search, the fantasies) with the points chosen so
    // far; the caller then drops the run.
    void set_cancel(const std::atomic<bool>* flag) { cancel_ = flag; }
    // The unit coordinates of a point of one value per gene.
    std::vector<double> unit_of(std::span<const double> point) const;

    const R& representation() const { return representation_; }
    std::uint64_t initial_points() const { return initial_points_; }
    const Acquisition& acquisition() const { return settings_.acquisition; }
    Kernel kernel() const { return settings_.kernel; }
    const Noise& noise() const { return settings_.noise; }
    Output output() const { return settings_.output; }
    std::uint64_t raw_samples() const { return settings_.raw_samples; }
    std::uint64_t acquisition_starts() const { return settings_.acquisition_starts; }
    std::uint64_t hyperparameter_starts() const { return settings_.hyperparameter_starts; }
    std::uint64_t batch() const { return settings_.batch; }
    const Fantasy& fantasy() const { return settings_.fantasy; }
    std::uint64_t seed() const { return seed_; }
    const std::vector<Genome>& design() const { return design_; }
    std::optional<std::uint64_t> constraint_count() const { return constraint_count_; }
    const std::vector<double>& constraint_values() const { return constraint_values_; }
    const std::optional<std::vector<double>>& objective_parameters() const {
        return objective_parameters_;
    }
    std::span<const Ind> candidates() const { return candidates_; }
    bool asked() const { return asked_; }
    std::uint64_t best_evaluation() const { return best_evaluation_; }
    const std::optional<Surrogate>& surrogate() const { return surrogate_; }
    // Model-based asks that found no model and handed out random points.
    std::uint64_t fallbacks() const { return reserved_count_1_; }
    const model::gp::Scaling& scaling() const { return scaling_; }

    void save(serial::Writer& w) const;
    static serial::Decoded<Bo> load(serial::Reader& r);

  private:
    friend class BoBuilder<R>;

    explicit Bo(R representation);

    void build_ask();
    void model_based_ask(std::uint64_t slots);
    void asynchronous_ask();
    // The surrogate of this ask with its reference point's row; nothing when
    // no model can be fitted.
    std::optional<std::pair<Surrogate, std::size_t>> fit(std::uint64_t iteration,
                                                         std::vector<double>& unit);
    std::optional<Genome> maximize(const Search& search, std::span<const double> reference,
                                   std::uint64_t iteration, std::uint64_t slot) const;
    std::optional<Genome> maximize_lattice(const Search& search, std::span<const double> reference,
                                           std::uint64_t iteration, std::uint64_t slot) const;
    std::optional<Genome> random_point(std::uint64_t iteration, std::uint64_t slot) const;
    bool excluded(const Genome& g) const;
    // The first canonical point, in the order of the genes' cells, that `taken` does not
    // hold, its active real genes drawn from `s`: on a shaped genome, where random draws
    // reach the deep options of nested conditions too seldom to tell them all taken.
    template <class F>
    std::optional<Genome> free_point(F&& taken, rng::StreamRng& s) const;
    bool cancelled() const {
        return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed);
    }
    void update_best(std::size_t from);
    bool consistent() const;

    R representation_;
    model::gp::Scaling scaling_;  // derived from the representation
    std::uint64_t initial_points_ = 0;
    Settings settings_;
    std::uint64_t seed_ = 0;
    std::vector<Genome> design_;
    PopulationT evaluated_;
    std::optional<std::uint64_t> constraint_count_;
    std::vector<double> constraint_values_;
    std::optional<std::vector<double>> objective_parameters_;
    std::vector<std::optional<std::vector<double>>> constraint_parameters_;
    std::vector<Ind> candidates_;
    std::vector<std::size_t> candidate_indices_;
    bool asked_ = false;
    bool reevaluation_ = false;
    std::uint64_t best_evaluation_ = 0;
    std::vector<Genome> pending_points_;
    std::vector<Genome> reserved_points_;
    std::uint64_t reserved_count_1_ = 0;
    std::uint64_t reserved_count_2_ = 0;
    // Not saved.
    std::optional<Surrogate> surrogate_;
    std::vector<Genome> chosen_;  // the points of the batch being chosen
    // The evaluated, pending and chosen genomes during an ask.
    std::unordered_set<Genome> taken_;
    bool exhausted_ = false;  // an ask found no point left to hand out
    const std::atomic<bool>* cancel_ = nullptr;
    // Not saved: the settings, which a resumed run must repeat, give them.
    std::optional<std::uint64_t> budget_;
    std::vector<Condition> conditions_;  // in gene order
    std::vector<std::size_t> whole_genes_;  // in gene order
    bool whole_steps_ = false;
    std::vector<std::size_t> option_genes_;  // in gene order
    // The points one whole-gene step from unit point u, each with its acquisition.
    template <class F>
    std::vector<std::pair<double, std::vector<double>>> whole_neighbours(
        std::span<const double> u, F&& at) const;
    // From unit point u of acquisition a, whole-gene steps while one raises it.
    template <class F>
    bool climb_whole(std::vector<double>& u, double& a, F&& at) const;
    // Whether points are made canonical: with conditions or whole genes.
    bool shaped() const { return !conditions_.empty() || !whole_genes_.empty(); }
    // The points an ask may hand out under the budget (`wanted` without one,
    // or once it is spent: a run resumed past it).
    std::uint64_t within_budget(std::uint64_t wanted) const;
};

using RealBo = Bo<Real>;
using IntegerBo = Bo<genome::integer::Integer>;

extern template class Bo<Real>;
extern template class BoBuilder<Real>;
extern template class Bo<genome::integer::Integer>;
extern template class BoBuilder<genome::integer::Integer>;

// The integer lattice: its size (saturating), the nearest point of unit
// coordinates, and its Latin-hypercube design.
unsigned __int128 lattice_size(const genome::integer::Integer& space);
genome::integer::Integers lattice_point(const genome::integer::Integer& space,
                                        const model::gp::Scaling& scaling,
                                        std::span<const double> unit);
// A raised `cancel` ends the work between two genes with an empty list.
std::vector<genome::integer::Integers> lattice_design(const genome::integer::Integer& space,
                                                      std::size_t count, rng::StreamRng& rng,
                                                      const std::atomic<bool>* cancel = nullptr);

}  // namespace brenvald::algorithm::bo

namespace brenvald::serial {

template <>
struct Codec<model::gp::Kernel> : EnumCodec<model::gp::Kernel, 2> {};

template <>
struct Codec<model::gp::Noise> {
    static void write(Writer& w, const model::gp::Noise& n);
    static Decoded<model::gp::Noise> read(Reader& r);
};

}  // namespace brenvald::serial
