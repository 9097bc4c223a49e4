#pragma once
// A gradient evolution strategy: one mean moved along a search gradient
// estimated from mirrored normal perturbations ranked by fitness, stepped by
// momentum SGD or Adam.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "algorithm/moments.hpp"
#include "algorithm/reals.hpp"

namespace brenvald::algorithm::open_es {

namespace optimizer {

struct Sgd {
    double learning_rate = 0.0;
    double momentum = 0.0;
    static constexpr auto saved_fields() {
        return serial::fields(&Sgd::learning_rate, &Sgd::momentum);
    }
    friend bool operator==(const Sgd&, const Sgd&) = default;
};

struct Adam {
    double learning_rate = 0.01;
    double beta1 = 0.9;
    double beta2 = 0.999;
    static constexpr auto saved_fields() {
        return serial::fields(&Adam::learning_rate, &Adam::beta1, &Adam::beta2);
    }
    friend bool operator==(const Adam&, const Adam&) = default;
};

}  // namespace optimizer

// The variant index is the saved one: sgd 0, adam 1.
struct Optimizer : std::variant<optimizer::Sgd, optimizer::Adam> {
    using variant::variant;

    // InvalidSetting "optimizer" on a bad learning rate or decay rate.
    Status validate() const;
    double learning_rate() const;
    void set_learning_rate(double rate);
};

// InvalidSetting "sigma" unless greater than 0 and finite.
Status check_sigma(double sigma);

// Each setting's default, where the builder and the built algorithm start.
inline constexpr double SIGMA = 0.02;
inline constexpr double WEIGHT_DECAY = 0.0;

class OpenEs;

class OpenEsBuilder : public RepresentationBuilder<OpenEsBuilder, Real> {
  public:
    using RepresentationBuilder::RepresentationBuilder;

    OpenEsBuilder&& population_size(std::uint64_t n) && { return set(population_size_, n); }
    OpenEsBuilder&& sigma(double s) && { return set(sigma_, s); }
    OpenEsBuilder&& optimizer(Optimizer o) && { return set(optimizer_, std::move(o)); }
    OpenEsBuilder&& weight_decay(double d) && { return set(weight_decay_, d); }
    OpenEsBuilder&& initial_mean(Reals g) && { return set(initial_mean_, std::move(g)); }
    OpenEsBuilder&& evaluate_mean(bool e) && { return set(evaluate_mean_, e); }
    OpenEsBuilder&& parallel_breeding(bool p) && { return set(parallel_breeding_, p); }

    Result<OpenEs> build() &&;

  private:
    std::optional<std::uint64_t> population_size_;
    double sigma_ = SIGMA;
    Optimizer optimizer_ = optimizer::Adam{};
    double weight_decay_ = WEIGHT_DECAY;
    std::optional<Reals> initial_mean_;
    bool evaluate_mean_ = false;
    bool parallel_breeding_ = false;
};

class OpenEs final : public OnReals<OpenEs> {
  public:
    Candidates<Reals> ask() override;
    Status tell(std::span<const fitness::Fitness> values) override;
    Status reevaluate() override;
    const PopulationT& population() const override { return population_; }

    // Between generations; a refused value changes nothing.
    Status set_sigma(double sigma);
    Status set_learning_rate(double rate);

    const Real& real() const { return real_; }
    std::uint64_t population_size() const { return population_size_; }
    double sigma() const { return sigma_; }
    const Optimizer& optimizer() const { return optimizer_; }
    double weight_decay() const { return weight_decay_; }
    bool evaluate_mean() const { return evaluate_mean_; }
    bool parallel_breeding() const { return parallel_breeding_; }
    std::span<const double> mean() const { return mean_; }
    const first_order::Moments& moments() const { return moments_; }
    const std::vector<std::vector<double>>& noises() const { return noises_; }
    bool rescoring() const { return rescore_; }
    bool stepped() const { return stepped_; }
    bool asked() const { return asked_; }
    std::span<const std::size_t> pending() const { return pending_; }

  private:
    friend class OpenEsBuilder;
    friend class SavedAs<OpenEs, Real>;

    explicit OpenEs(Real real) : real_(std::move(real)) {}

    void sample();
    std::optional<std::size_t> best_of_population() const;
    std::vector<double> rank_weights() const;
    void step(std::span<const double> gradient);
    bool consistent() const;
    // Every saved field, the representation first (see SavedAs).
    template <class Self, class F>
    static void saved_state(Self& s, F&& f);

    Real real_;
    std::uint64_t population_size_ = 0;
    double sigma_ = SIGMA;
    Optimizer optimizer_ = optimizer::Adam{};
    double weight_decay_ = WEIGHT_DECAY;
    bool evaluate_mean_ = false;
    bool parallel_breeding_ = false;
    std::vector<double> mean_;
    first_order::Moments moments_;
    std::vector<std::vector<double>> noises_;
    PopulationT population_;
    bool rescore_ = false;
    bool stepped_ = false;
    bool asked_ = false;
    std::vector<std::size_t> pending_;
};

}  // namespace brenvald::algorithm::open_es

// Compiled once, in algorithm.cpp, where `saved_state` is defined.
namespace brenvald::algorithm {
extern template class SavedAs<open_es::OpenEs, Real>;
}  // namespace brenvald::algorithm
