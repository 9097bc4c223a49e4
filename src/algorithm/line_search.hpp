#pragma once
// A line search for strong Wolfe steps, driven one trial at a time: the
// owner evaluates each proposed step and hands back its value and slope.
// Interpolation is safeguarded inside an interval of uncertainty that is
// first extrapolated, then bracketed; trials whose value or slope is not
// finite shrink the search towards the best step instead of ending it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "error.hpp"
#include "serial/codec.hpp"

namespace brenvald::algorithm::line_search {

// One evaluated trial: the step, φ(step) and φ'(step).
struct Point {
    double step = 0.0;
    double value = 0.0;
    double slope = 0.0;

    bool operator==(const Point&) const = default;
    static constexpr auto saved_fields() {
        return serial::fields(&Point::step, &Point::value, &Point::slope);
    }
};

// Why a search ended without meeting the conditions.
enum class Warning : std::uint8_t {
    AtMaxStep,
    AtMinStep,
    NoProgress,
    IntervalTooSmall,
    TooManyTrials,
    NoFiniteStep,
};
constexpr std::uint32_t saved_count(Warning) { return 6; }

struct Evaluate {
    double step = 0.0;
    bool operator==(const Evaluate&) const = default;
    static constexpr auto saved_fields() { return serial::fields(&Evaluate::step); }
};

struct Converged {
    double step = 0.0;
    bool operator==(const Converged&) const = default;
    static constexpr auto saved_fields() { return serial::fields(&Converged::step); }
};

struct Stopped {
    double step = 0.0;
    Warning warning = Warning::AtMaxStep;
    bool operator==(const Stopped&) const = default;
    static constexpr auto saved_fields() {
        return serial::fields(&Stopped::step, &Stopped::warning);
    }
};

// Evaluate asks for the next trial; the other two are final.
using Status = std::variant<Evaluate, Converged, Stopped>;

class MoreThuente {
  public:
    // The first trial is `initial_step`. The caller guarantees slope0 < 0.
    static Result<MoreThuente> make(double decrease, double curvature, double tolerance,
                                    double min_step, double max_step, std::size_t max_trials,
                                    double value0, double slope0, double initial_step);

    // Takes φ and φ' at step() (NaN for both when the trial is not finite)
    // and answers with the next request or the final status.
    Status advance(double value, double slope);

    double step() const { return step_; }
    std::size_t trials() const { return trials_; }
    const Point& best() const { return best_; }
    const Point& other() const { return other_; }
    bool bracketed() const { return bracketed_; }
    double low() const { return low_; }
    double high() const { return high_; }
    const std::optional<Status>& status() const { return status_; }

    bool operator==(const MoreThuente&) const = default;

    static constexpr auto saved_fields() {
        return serial::fields(&MoreThuente::decrease_, &MoreThuente::curvature_,
                              &MoreThuente::tolerance_, &MoreThuente::min_step_,
                              &MoreThuente::max_step_, &MoreThuente::max_trials_,
                              &MoreThuente::start_, &MoreThuente::best_, &MoreThuente::other_,
                              &MoreThuente::bracketed_, &MoreThuente::second_stage_,
                              &MoreThuente::width_, &MoreThuente::previous_width_,
                              &MoreThuente::low_, &MoreThuente::high_, &MoreThuente::step_,
                              &MoreThuente::trials_, &MoreThuente::upper_failure_,
                              &MoreThuente::lower_failure_, &MoreThuente::status_);
    }
    // A restored search must keep the invariants the proposals rely on.
    static bool saved_check(MoreThuente& s);

  private:
    Status finite_trial(double value, double slope);
    Status non_finite_trial(double step);
    // Applies the failure window and the step limits to `next`; false when no
    // finite step can be placed.
    bool within_failures(double& next) const;
    Status stop(double step, Warning w);
    Status propose(double next);

    double decrease_ = 0.0;
    double curvature_ = 0.0;
    double tolerance_ = 0.0;
    double min_step_ = 0.0;
    double max_step_ = 0.0;
    std::size_t max_trials_ = 1;
    Point start_;
    Point best_;
    Point other_;
    bool bracketed_ = false;
    bool second_stage_ = false;
    std::optional<double> width_;
    std::optional<double> previous_width_;
    double low_ = 0.0;
    double high_ = 0.0;
    double step_ = 0.0;
    std::size_t trials_ = 0;
    std::optional<double> upper_failure_;
    std::optional<double> lower_failure_;
    std::optional<Status> status_;
};

// The minimiser of the cubic Hermite interpolant through p and q (values and
// slopes), or nothing when it does not exist. `strict` also refuses a negative
// discriminant and a cubic coefficient that is not positive.
std::optional<double> cubic_step(const Point& p, const Point& q, bool strict = false);

}  // namespace brenvald::algorithm::line_search
