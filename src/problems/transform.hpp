#pragma once
// Shift and rotation: a continuous problem evaluated at x - s, or at
// M (x - a) + a for a seeded orthogonal M about the anchor a. Both keep the
// inner problem's bounds, name, direction, citation and what it provides.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "problems/problem.hpp"

namespace brenvald::problems::transform {

// The random streams of the two transforms.
inline constexpr std::uint64_t SHIFT_STREAM = 1;
inline constexpr std::uint64_t ROTATION_STREAM = 2;

// The first known optimal point of p, else the centre of its bounds.
std::vector<double> anchor(const DynProblem& p);

// n x n orthonormal rows, row-major, from the seed's rotation stream.
std::vector<double> orthogonal(std::size_t n, std::uint64_t seed);

// The inner optimum with each point mapped and those outside the bounds
// dropped. A transformed problem is evaluated outside the inner box, where a
// point may beat the copied value, so it is never reported as proven.
using PointMap = std::function<std::vector<double>(std::span<const double>)>;
std::optional<Optimum> moved_optimum(std::optional<Optimum> inner, const DynProblem& bounds,
                                     const PointMap& map);

// What both transforms forward to the inner problem.
class Transformed : public DynProblem {
  public:
    explicit Transformed(Owned inner) : inner_(std::move(inner)) {}

    std::string_view name() const override { return inner_->name(); }
    Real real() const override { return inner_->real(); }
    fitness::Objective objective() const override { return inner_->objective(); }
    Evaluation evaluate(const Reals& x) const override { return evaluate_genes(x.genes); }
    std::string_view reference() const override { return inner_->reference(); }
    std::optional<std::string_view> reference_url() const override {
        return inner_->reference_url();
    }
    engine::Provided provides() const override { return inner_->provides(); }
    std::size_t genes() const override { return inner_->genes(); }
    Range gene_bounds(std::size_t i) const override { return inner_->gene_bounds(i); }
    // The inner problem's at the transformed genes.
    Constraints constraints(const Reals& x) const override;
    Evaluation evaluate_genes(std::span<const double> x) const override;

    const DynProblem& inner() const { return *inner_; }

  protected:
    // The inner problem's genes for x.
    virtual std::vector<double> to_inner(std::span<const double> x) const = 0;

    Owned inner_;
};

class Shifted final : public Transformed {
  public:
    Shifted(Owned inner, std::uint64_t seed);

    std::optional<Optimum> optimum() const override;
    Evaluation evaluate_with(const Reals& x, const engine::extras::Extras& slots) const override;

    const std::vector<double>& shift() const { return shift_; }
    std::uint64_t seed() const { return seed_; }

  private:
    // x - s.
    std::vector<double> to_inner(std::span<const double> x) const override;

    std::vector<double> shift_;
    std::uint64_t seed_;
};

class Rotated final : public Transformed {
  public:
    Rotated(Owned inner, std::uint64_t seed);

    std::optional<Optimum> optimum() const override;
    Evaluation evaluate_with(const Reals& x, const engine::extras::Extras& slots) const override;

    // M (x - a) + a.
    std::vector<double> rotated(std::span<const double> x) const;

    const std::vector<double>& center() const { return anchor_; }
    const std::vector<double>& matrix() const { return matrix_; }
    std::uint64_t seed() const { return seed_; }

  private:
    std::vector<double> to_inner(std::span<const double> x) const override { return rotated(x); }

    std::vector<double> anchor_;
    std::vector<double> matrix_;
    std::uint64_t seed_;
};

}  // namespace brenvald::problems::transform
