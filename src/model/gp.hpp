#pragma once
// Gaussian-process regression of one scalar function of a real genome. All
// arithmetic happens on the unit cube of the genes that can vary and on
// standardised values; the public operations convert at their edges. Made
// once (by the multi-start likelihood fit or from given hyperparameters) and
// read-only afterwards, so predictions may run on many threads at once.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"
#include "genome/real.hpp"
#include "model/minimizer.hpp"

namespace brenvald::model::gp {

using genome::real::Range;
using genome::real::Reals;

// Fits and the Python class refuse more points than this: a likelihood
// evaluation keeps three n×n matrices per running start.
inline constexpr std::size_t MAX_POINTS = 4096;
inline constexpr std::uint64_t MAX_STARTS = 1024;

// The gene box and the unit cube over its genes that can vary.
struct Scaling {
    std::vector<double> base;
    std::vector<std::size_t> active;
    std::vector<double> lows;
    std::vector<double> highs;
    std::vector<double> widths;

    static Scaling from_bounds(std::span<const Range> bounds);
    std::size_t dimensions() const { return active.size(); }
    double gene_at(std::size_t i, double u) const;
    void to_unit(std::span<const double> genome, std::span<double> out) const;
    Reals to_genome(std::span<const double> unit) const;
};

enum class Kernel : std::uint8_t { Matern52, SquaredExponential };

// "matern52", "squared_exponential".
std::string_view kernel_name(Kernel k);

namespace noise {
struct Learned {
    double min = 0.0;
};
struct Fixed {
    double variance = 0.0;
};
}  // namespace noise

struct Noise : std::variant<noise::Learned, noise::Fixed> {
    using variant::variant;
    // InvalidSetting "noise".
    Status validate() const;
    // Learned { min: 0.01 }, Fixed(0.5).
    std::string debug() const;
};

struct Hyperparameters {
    double mean = 0.0;
    std::vector<double> length_scales;
    double signal_variance = 0.0;
    double noise_variance = 0.0;
    std::string debug() const;
};

// Scratch of one factorisation at a time.
struct Workspace {
    std::vector<double> kernel_matrix;
    std::vector<double> factor;
    std::vector<double> inverse;
    std::vector<double> mean_weights;
    std::vector<double> alpha;
    std::vector<double> distances;
    static Workspace make(std::size_t n);
};

// A training set seen read-only by any number of factorisations.
struct Data {
    Noise noise;
    std::span<const double> points;  // n rows of d unit coordinates
    std::span<const double> values;  // standardised
    std::size_t count = 0;
    std::size_t dimensions = 0;
    Kernel kernel = Kernel::Matern52;
    // Raised from another thread: the factorisations and likelihoods under
    // way end soon as failed (the caller drops them).
    const std::atomic<bool>* cancel = nullptr;

    // The jitter that made K factor into the workspace, or nothing.
    std::optional<double> factor(std::span<const double> length_scales, Workspace& w,
                                 double signal, double noise_variance) const;
    // (μ, log likelihood) after a successful factor; μ estimated when absent.
    std::pair<double, double> solve(Workspace& w, std::optional<double> mean) const;
    // NaN when K does not factor; the gradient (when given) is left as it was then.
    double log_likelihood(std::span<const double> theta, Workspace& w,
                          std::optional<std::span<double>> gradient) const;
};

struct Unpacked {
    std::vector<double> length_scales;
    double signal = 0.0;
    double noise = 0.0;
};
Unpacked unpack(std::span<const double> theta, std::size_t d, const Noise& noise);

struct FitSettings {
    Noise noise = noise::Learned{0.0001};
    std::uint64_t starts = 1;
    std::uint64_t seed = 0;
    Kernel kernel = Kernel::Matern52;
    // Raised from another thread: the starts stop early and the fit fails
    // (the caller drops the result).
    const std::atomic<bool>* cancel = nullptr;
    // Runs each start; a fit without one is a Bug.
    Minimizer minimize = nullptr;
};

class GaussianProcess {
  public:
    // Mean and latent variance at a genome (one value per gene).
    std::pair<double, double> predict(std::span<const double> genome) const;
    std::pair<double, double> predict_with_gradient(std::span<const double> genome,
                                                    std::span<double> mean_gradient,
                                                    std::span<double> variance_gradient) const;
    // On the unit cube and the standardised scale.
    std::pair<double, double> predict_unit(
        std::span<const double> u,
        std::optional<std::pair<std::span<double>, std::span<double>>> gradients) const;
    // Conditioned on further unit points with standardised values; nothing
    // when that kernel matrix does not factor or `cancel` was raised.
    std::optional<GaussianProcess> with_points(std::span<const double> points,
                                               std::span<const double> values,
                                               const std::atomic<bool>* cancel = nullptr) const;
    Hyperparameters hyperparameters() const;

    // The multi-start likelihood fit on unit points (n rows of d).
    static Result<GaussianProcess> fit_unit(const FitSettings& settings, Scaling scaling,
                                            std::vector<double> unit_points,
                                            std::span<const double> values,
                                            std::optional<std::span<const double>> initial);

    const Scaling& scaling() const { return scaling_; }
    std::size_t genes() const { return scaling_.base.size(); }
    std::size_t count() const { return count_; }
    Kernel kernel() const { return kernel_; }
    double jitter() const { return jitter_; }
    double log_likelihood() const { return log_likelihood_; }
    double value_mean() const { return value_mean_; }
    double value_scale() const { return value_scale_; }
    double mean() const { return mean_; }
    double signal_variance() const { return signal_variance_; }
    double noise_variance() const { return noise_variance_; }
    const std::vector<double>& parameters() const { return parameters_; }
    // The standardised training values.
    const std::vector<double>& values() const { return values_; }
    const std::vector<double>& length_scales() const { return length_scales_; }

  private:
    friend class GaussianProcessBuilder;

    // Takes what a fit ends with: its points and standardised values, the
    // factor and weights in `w`, the mean, the jitter and the likelihood.
    void take_fit(Scaling scaling, std::vector<double> points, std::vector<double> values,
                  double value_mean, double value_scale, Workspace& w, double mean, double jitter,
                  double log_likelihood, Kernel kernel);

    Scaling scaling_;
    std::vector<double> points_;
    std::vector<double> values_;
    std::vector<double> length_scales_;
    std::vector<double> parameters_;
    std::vector<double> factor_;
    std::vector<double> alpha_;
    std::size_t count_ = 0;
    double value_mean_ = 0.0;
    double value_scale_ = 1.0;
    double mean_ = 0.0;
    double signal_variance_ = 0.0;
    double noise_variance_ = 0.0;
    double jitter_ = 0.0;
    double log_likelihood_ = 0.0;
    Kernel kernel_ = Kernel::Matern52;
};

class GaussianProcessBuilder {
  public:
    Kernel kernel = Kernel::Matern52;
    std::vector<Range> bounds;
    Noise noise = noise::Learned{0.0001};
    std::uint64_t starts = 1;
    std::uint64_t seed = 0;
    std::optional<Hyperparameters> hyperparameters;
    const std::atomic<bool>* cancel = nullptr;
    Minimizer minimize = nullptr;

    Result<GaussianProcess> fit(std::span<const Reals> points, std::span<const double> values) const;

    static Result<GaussianProcess> with_hyperparameters(const Hyperparameters& h, Kernel kernel,
                                                        Scaling scaling,
                                                        std::vector<double> unit_points,
                                                        std::span<const double> values);
};

}  // namespace brenvald::model::gp
