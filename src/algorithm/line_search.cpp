/*
 * Runs a Moré-Thuente line search as a state machine that leaves the evaluation to its caller.
 * After make, the caller evaluates the function at the current step and passes value and slope to
 * advance, which answers with the next step to evaluate or a final verdict. Finite trials update
 * the pair best_ and other_, which becomes a bracket once a minimum is known to lie between them;
 * non-finite ones only set limits that later steps must stay short of.
 */
#include "algorithm/line_search.hpp"

#include <cmath>

#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::algorithm::line_search {

namespace {

// Minimum and maximum that skip a NaN operand.
double min_of(double a, double b) {
    // The number wins from either side, so a NaN step becomes min_step_ in within_failures.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b < a ? b : a;
}
double max_of(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return b > a ? b : a;
}

// Comparing signs avoids a product, which could underflow to 0 for two tiny slopes.
bool opposite_signs(double a, double b) { return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0); }

// The point as the modified function of the first stage sees it.
Point modified(const Point& p, double gtest) {
    // The start value is not subtracted; only differences of values are used, so it cancels.
    return Point{p.step, p.value - p.step * gtest, p.slope - gtest};
}

}  // namespace

std::optional<double> cubic_step(const Point& p, const Point& q, bool strict) {
    const double h = q.step - p.step;
    // In u = (step - p.step) / h the cubic is p.value + a*u + c2*u^2 + c3*u^3. For p = (0, 1, -2)
    // and q = (2, 1, 2), a is -4, c2 is 4 and c3 is 0, which gives u = 0.5 and step 1.
    double a = p.slope * h;
    const double b = q.slope * h;
    const double delta = q.value - p.value;
    double c3 = a + b - 2.0 * delta;
    double c2 = 3.0 * delta - 2.0 * a - b;
    // Strict accepts only a cubic that rises without bound in the direction from p to q.
    if (strict && !(c3 > 0.0)) return std::nullopt;
    // The minimizer depends only on the ratios of the coefficients, so dividing by the largest
    // keeps the squares below from overflowing.
    const double m = max_of(max_of(std::fabs(c2), std::fabs(c3)), std::fabs(a));
    if (!(m > 0.0) || !std::isfinite(m)) return std::nullopt;
    a = a / m;
    c2 = c2 / m;
    c3 = c3 / m;
    double d = c2 * c2 - 3.0 * c3 * a;
    if (d < 0.0) {
        if (strict) return std::nullopt;
        d = 0.0;
    }
    const double root = std::sqrt(d);
    // Two forms of the same root, chosen so that no nearly equal numbers are subtracted. The first
    // also works for c3 = 0, a plain parabola.
    const double u = c2 >= 0.0 ? -a / (c2 + root) : (root - c2) / (3.0 * c3);
    const double step = p.step + u * h;
    if (!std::isfinite(step)) return std::nullopt;
    return step;
}

Result<MoreThuente> MoreThuente::make(double decrease, double curvature, double tolerance,
                                      double min_step, double max_step, std::size_t max_trials,
                                      double value0, double slope0, double initial_step) {
    if (!std::isfinite(max_step) || max_step < min_step) {
        return fail(error::invalid_setting(
            "max_step", text::fill("must be finite and at least min_step ({}), got {}",
                                   text::round_trip(min_step), text::round_trip(max_step))));
    }
    if (max_trials < 1) return fail(error::invalid_setting("max_trials", "must be at least 1, got 0"));
    if (!std::isfinite(value0)) {
        return fail(error::invalid_setting(
            "value", text::fill("φ(0) must be finite, got {}", text::round_trip(value0))));
    }
    // Written as a negation so that a NaN step is refused.
    if (!(initial_step > 0.0) || initial_step < min_step || initial_step > max_step) {
        return fail(error::invalid_setting(
            "initial_step",
            text::fill("must be positive and between min_step ({}) and max_step ({}), got {}",
                       text::round_trip(min_step), text::round_trip(max_step),
                       text::round_trip(initial_step))));
    }
    MoreThuente s;
    s.decrease_ = decrease;
    s.curvature_ = curvature;
    s.tolerance_ = tolerance;
    s.min_step_ = min_step;
    s.max_step_ = max_step;
    s.max_trials_ = max_trials;
    s.start_ = Point{0.0, value0, slope0};
    s.best_ = s.start_;
    s.other_ = s.start_;
    s.step_ = initial_step;
    // The extrapolation range as if a step at 0 had just been taken.
    s.low_ = initial_step + 1.1 * initial_step;
    // An initial step of 1 gives a range from 2.1 to 5.
    s.high_ = initial_step + 4.0 * initial_step;
    return s;
}

bool MoreThuente::saved_check(MoreThuente& s) {
    if (s.max_trials_ < 1 || !(s.min_step_ <= s.max_step_)) return false;
    // With a status already set, the current step is not range-checked.
    if (s.status_) return true;
    return s.min_step_ <= s.step_ && s.step_ <= s.max_step_;
}

Status MoreThuente::advance(double value, double slope) {
    if (status_) {
        // A restored request is answered once; the trial it asks for then
        // goes through the ordinary path.
        if (const auto* e = std::get_if<Evaluate>(&*status_)) {
            const double next = e->step;
            status_.reset();
            return propose(next);
        }
        // A finished search repeats its verdict and ignores the arguments.
        return *status_;
    }
    if (std::isfinite(value) && std::isfinite(slope)) return finite_trial(value, slope);
    return non_finite_trial(step_);
}

Status MoreThuente::stop(double step, Warning w) {
    status_ = Stopped{step, w};
    return *status_;
}

Status MoreThuente::propose(double next) {
    step_ = next;
    return Evaluate{next};
}

bool MoreThuente::within_failures(double& next) const {
    // Steps at or past a failure are pulled halfway back to best: best 1, failure 4 and next 5
    // give 2.5. Clamping to the step limits can push the result onto a failure again, hence the
    // second test.
    if (upper_failure_ && next >= *upper_failure_) {
        next = best_.step + 0.5 * (*upper_failure_ - best_.step);
    } else if (lower_failure_ && next <= *lower_failure_) {
        next = best_.step + 0.5 * (*lower_failure_ - best_.step);
    }
    next = min_of(max_of(next, min_step_), max_step_);
    if (upper_failure_ && next >= *upper_failure_) return false;
    if (lower_failure_ && next <= *lower_failure_) return false;
    return true;
}

Status MoreThuente::finite_trial(double value, double slope) {
    trials_ += 1;
    const double alpha = step_;
    const double gtest = decrease_ * start_.slope;
    // Sufficient decrease: from value 10 and slope -2 with decrease 1e-4, a step of 1 must reach
    // 9.9998.
    const double ftest = start_.value + alpha * gtest;
    const Point trial{alpha, value, slope};
    bool use_modified = false;
    if (value <= ftest) {
        if (std::fabs(slope) <= curvature_ * -start_.slope) {
            status_ = Converged{alpha};
            return *status_;
        }
        if (alpha == max_step_ && slope <= gtest) return stop(alpha, Warning::AtMaxStep);
        if (alpha == min_step_ && slope >= gtest) return stop(alpha, Warning::AtMinStep);
        // Stays set for the rest of the search and ends the use of the modified function.
        if (slope > 0.0) second_stage_ = true;
    } else {
        if (alpha == min_step_) return stop(alpha, Warning::AtMinStep);
        use_modified = !(second_stage_ || value > best_.value);
    }

    // The modified points serve only to choose the next step; best_ and other_ keep the real
    // values.
    const Point x = use_modified ? modified(best_, gtest) : best_;
    const Point y = use_modified ? modified(other_, gtest) : other_;
    const Point t = use_modified ? modified(trial, gtest) : trial;
    const double h = alpha - x.step;
    double next = 0.0;
    if (t.value > x.value) {
        // A higher value: the minimum lies between best and the trial.
        const double q = x.step + (x.slope / ((x.value - t.value) / h + x.slope)) * 0.5 * h;
        const auto c = cubic_step(x, t);
        // The cubic step is taken if it is nearer to best, else the midpoint of both: 0.4 and 0.3
        // from best at 0 give 0.35.
        if (c && std::fabs(*c - x.step) < std::fabs(q - x.step)) {
            next = *c;
        } else if (c) {
            next = *c + 0.5 * (q - *c);
        } else {
            next = q;
        }
        other_ = trial;
        bracketed_ = true;
    } else {
        if (opposite_signs(x.slope, t.slope)) {
            const double s = x.step + (x.slope / (x.slope - t.slope)) * h;
            const auto c = cubic_step(x, t);
            // The slope changed sign, so a minimum was passed; the candidate farther from the
            // trial is taken.
            next = c && std::fabs(*c - alpha) >= std::fabs(s - alpha) ? *c : s;
        } else if (std::fabs(t.slope) < std::fabs(x.slope)) {
            const double s = x.step + (x.slope / (x.slope - t.slope)) * h;
            auto c = cubic_step(x, t, true);
            if (c && !(alpha > x.step ? *c > alpha : *c < alpha)) c.reset();
            if (bracketed_) {
                next = c && std::fabs(*c - alpha) < std::fabs(s - alpha) ? *c : s;
                // At most 66% of the way to the other end: trial 1 and other 2 allow up to 1.66.
                const double b = alpha + 0.66 * (y.step - alpha);
                next = alpha > x.step ? min_of(next, b) : max_of(next, b);
            } else {
                // Without a bracket the farther candidate wins, kept within the extrapolation
                // range.
                const double cc = c ? *c : (x.step < alpha ? high_ : low_);
                next = std::fabs(s - alpha) < std::fabs(cc - alpha) ? cc : s;
                next = min_of(max_of(next, low_), high_);
            }
        } else if (bracketed_) {
            const auto c = cubic_step(t, y);
            next = c ? *c : alpha + 0.5 * (y.step - alpha);
        } else {
            next = x.step < alpha ? high_ : low_;
        }
        const double towards = x.step - alpha;
        if ((towards > 0.0 && t.slope < 0.0) || (towards < 0.0 && t.slope > 0.0)) {
            // The slope at the trial descends towards the old best, so that point becomes the
            // other end; this must happen before best_ is overwritten.
            other_ = best_;
            bracketed_ = true;
        }
        best_ = trial;
    }

    // Tested after the update, so the last trial can still be the step returned.
    if (trials_ >= max_trials_) return stop(best_.step, Warning::TooManyTrials);

    if (bracketed_) {
        const double w = std::fabs(other_.step - best_.step);
        // The bracket must shrink below 66% of its width two updates earlier, or it is bisected.
        if (previous_width_ && w >= 0.66 * *previous_width_) {
            next = best_.step + 0.5 * (other_.step - best_.step);
        }
        previous_width_ = width_;
        width_ = w;
        low_ = min_of(best_.step, other_.step);
        high_ = max_of(best_.step, other_.step);
    } else {
        low_ = next + 1.1 * (next - best_.step);
        high_ = next + 4.0 * (next - best_.step);
    }

    // May move next, so the tests below see the adjusted step.
    if (!within_failures(next)) return stop(best_.step, Warning::NoFiniteStep);
    if (!bracketed_) {
        if (next > best_.step) return propose(next);
        return stop(best_.step, Warning::AtMaxStep);
    }
    if (high_ - low_ <= tolerance_ * high_) return stop(best_.step, Warning::IntervalTooSmall);
    if (low_ < next && next < high_) return propose(next);
    return stop(best_.step, Warning::NoProgress);
}

Status MoreThuente::non_finite_trial(double alpha) {
    trials_ += 1;
    if (alpha > best_.step) {
        // Keeps the failure nearest to best on each side.
        upper_failure_ = upper_failure_ ? min_of(*upper_failure_, alpha) : alpha;
    } else {
        lower_failure_ = lower_failure_ ? max_of(*lower_failure_, alpha) : alpha;
    }
    if (trials_ >= max_trials_) return stop(best_.step, Warning::TooManyTrials);
    double next = best_.step + 0.5 * (alpha - best_.step);
    if (!within_failures(next)) return stop(best_.step, Warning::NoFiniteStep);
    // The midpoint can round or be clamped back to best, which would repeat a known point.
    if (next == best_.step) return stop(best_.step, Warning::NoFiniteStep);
    if (!bracketed_) {
        low_ = next + 1.1 * (next - best_.step);
        high_ = next + 4.0 * (next - best_.step);
    }
    return propose(next);
}

}  // namespace brenvald::algorithm::line_search
