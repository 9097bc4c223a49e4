#include "algorithm/line_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "serial_check.hpp"

namespace test_line_search {

namespace {

using namespace brenvald::algorithm::line_search;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The driver's constants.
brenvald::Result<MoreThuente> search(double value0, double slope0, double initial,
                                     double max_step = 1e10, std::size_t max_trials = 20,
                                     double tolerance = 1e-10) {
    return MoreThuente::make(1e-4, 0.9, tolerance, 0.0, max_step, max_trials, value0, slope0,
                             initial);
}

struct Phi {
    std::function<double(double)> value;
    std::function<double(double)> slope;
};

// Runs a search to its end; the steps it asked for go to `asked`.
Status drive(MoreThuente& s, const Phi& phi, std::vector<double>* asked = nullptr) {
    Status st = Evaluate{s.step()};
    for (int guard = 0; guard < 1000; ++guard) {
        const double a = s.step();
        if (asked) asked->push_back(a);
        st = s.advance(phi.value(a), phi.slope(a));
        if (!std::holds_alternative<Evaluate>(st)) return st;
    }
    ADD_FAILURE() << "the search did not end";
    return st;
}

TEST(LineSearch, CreationRefusesInOrder) {
    struct Case {
        double min_step, max_step;
        std::size_t trials;
        double value0, initial;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.0, -1.0, 0, NaN, -1.0,
         "invalid setting `max_step`: must be finite and at least min_step (0.0), got -1.0"},
        {0.0, INFINITY, 1, 0.0, 1.0,
         "invalid setting `max_step`: must be finite and at least min_step (0.0), got inf"},
        {0.0, 1.0, 0, NaN, 2.0, "invalid setting `max_trials`: must be at least 1, got 0"},
        {0.0, 1.0, 1, INFINITY, 2.0, "invalid setting `value`: φ(0) must be finite, got inf"},
        {0.0, 1.0, 1, 0.0, 2.0,
         "invalid setting `initial_step`: must be positive and between min_step (0.0) and "
         "max_step (1.0), got 2.0"},
        {0.0, 1.0, 1, 0.0, 0.0,
         "invalid setting `initial_step`: must be positive and between min_step (0.0) and "
         "max_step (1.0), got 0.0"},
        {0.5, 1.0, 1, 0.0, 0.25,
         "invalid setting `initial_step`: must be positive and between min_step (0.5) and "
         "max_step (1.0), got 0.25"},
    };
    for (const Case& c : cases) {
        auto s = MoreThuente::make(1e-4, 0.9, 1e-10, c.min_step, c.max_step, c.trials, c.value0,
                                   -1.0, c.initial);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(s.error().text(), c.text);
    }
}

TEST(LineSearch, NewSearchExtrapolatesFromZero) {
    auto s = search(3.0, -1.0, 2.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->step(), 2.0);
    EXPECT_EQ(s->low(), 2.0 + 1.1 * 2.0);
    EXPECT_EQ(s->high(), 10.0);
    EXPECT_EQ(s->best(), (Point{0.0, 3.0, -1.0}));
    EXPECT_EQ(s->other(), s->best());
    EXPECT_FALSE(s->bracketed());
}

TEST(LineSearch, FirstTrialMeetingBothConditionsConverges) {
    auto s = search(1.0, -2.0, 1.0);
    // φ(α) = (α − 1)²: the minimiser is the first trial.
    EXPECT_EQ(s->advance(0.0, 0.0), Status(Converged{1.0}));
    EXPECT_EQ(s->trials(), 1u);
    // A finished search answers the same again.
    EXPECT_EQ(s->advance(5.0, 5.0), Status(Converged{1.0}));
}

TEST(LineSearch, OneTrialEndsEverySearch) {
    struct Case {
        double max_step, value, slope;
        Status expected;
    };
    const std::vector<Case> cases = {
        {10.0, -1.0, 0.0, Converged{1.0}},
        // Sufficient decrease, still steep, at the largest step.
        {1.0, -5.0, -2.0, Stopped{1.0, Warning::AtMaxStep}},
        // Sufficient decrease and steep: the trial became the best end.
        {10.0, -5.0, -2.0, Stopped{1.0, Warning::TooManyTrials}},
        // No decrease: the best end is still the start.
        {10.0, 5.0, 2.0, Stopped{0.0, Warning::TooManyTrials}},
        {10.0, NaN, NaN, Stopped{0.0, Warning::TooManyTrials}},
    };
    for (const Case& c : cases) {
        auto s = search(0.0, -1.0, 1.0, c.max_step, 1);
        EXPECT_EQ(s->advance(c.value, c.slope), c.expected) << c.value << " " << c.slope;
    }
    auto at_min = MoreThuente::make(1e-4, 0.9, 1e-10, 1.0, 2.0, 1, 0.0, -1.0, 1.0);
    EXPECT_EQ(at_min->advance(5.0, 2.0), Status(Stopped{1.0, Warning::AtMinStep}));
}

TEST(LineSearch, NonFiniteTrialsHalveTowardsTheBest) {
    auto s = search(0.0, -1.0, 1.0, 1e10, 40);
    std::vector<double> proposed;
    for (int i = 0; i < 5; ++i) {
        const Status st = s->advance(NaN, NaN);
        ASSERT_TRUE(std::holds_alternative<Evaluate>(st));
        proposed.push_back(std::get<Evaluate>(st).step);
    }
    EXPECT_EQ(proposed, (std::vector<double>{0.5, 0.25, 0.125, 0.0625, 0.03125}));
    // A finite trial with decrease now extrapolates, but never up to 0.0625,
    // the smallest step known to fail.
    const Status st = s->advance(-0.1, -1.0);
    ASSERT_TRUE(std::holds_alternative<Evaluate>(st));
    EXPECT_GT(s->step(), 0.03125);
    EXPECT_LT(s->step(), 0.0625);
}

TEST(LineSearch, ExtrapolationAfterADecreasingFirstTrial) {
    // Steeper than at 0: the upper end of the range, 5·α₀.
    auto steep = search(0.0, -1.0, 1.0);
    EXPECT_EQ(steep->advance(-5.0, -2.0), Status(Evaluate{5.0}));
    // Less steep: a step between 2.1·α₀ and 5·α₀.
    auto gentle = search(0.0, -1.0, 1.0);
    const Status st = gentle->advance(-0.96, -0.95);
    ASSERT_TRUE(std::holds_alternative<Evaluate>(st));
    EXPECT_GE(gentle->step(), 2.1);
    EXPECT_LE(gentle->step(), 5.0);
    // Clipping to a max step at the trial leaves no room to extrapolate.
    auto clipped = MoreThuente::make(1e-4, 0.9, 1e-10, 0.0, 1.0, 20, 0.0, -1.0, 0.5);
    EXPECT_EQ(clipped->advance(-0.48, -0.95), Status(Evaluate{1.0}));
    EXPECT_EQ(clipped->advance(-2.0, -0.96), Status(Stopped{1.0, Warning::AtMaxStep}));
}

// Classic test functions: every search that converges meets the strong
// Wolfe conditions, from tiny and huge first steps alike.
TEST(LineSearch, ConvergedStepsMeetStrongWolfe) {
    const std::vector<Phi> functions = {
        {[](double a) { return -a / (a * a + 2.0); },
         [](double a) { return (a * a - 2.0) / ((a * a + 2.0) * (a * a + 2.0)); }},
        {[](double a) { return std::pow(a + 0.004, 5) - 2.0 * std::pow(a + 0.004, 4); },
         [](double a) { return 5.0 * std::pow(a + 0.004, 4) - 8.0 * std::pow(a + 0.004, 3); }},
        {[](double a) { return (a - 3.0) * (a - 3.0); },
         [](double a) { return 2.0 * (a - 3.0); }},
        {[](double a) { return std::exp(a) - 4.0 * a; },
         [](double a) { return std::exp(a) - 4.0; }},
    };
    for (std::size_t f = 0; f < functions.size(); ++f) {
        const Phi& phi = functions[f];
        for (double initial : {1e-3, 1e-1, 1.0, 10.0, 1000.0}) {
            auto s = search(phi.value(0.0), phi.slope(0.0), initial, 1e10, 100);
            ASSERT_TRUE(s.has_value());
            const Status st = drive(*s, phi);
            ASSERT_TRUE(std::holds_alternative<Converged>(st)) << f << " from " << initial;
            const double a = std::get<Converged>(st).step;
            EXPECT_LE(phi.value(a), phi.value(0.0) + 1e-4 * a * phi.slope(0.0)) << f;
            EXPECT_LE(std::fabs(phi.slope(a)), 0.9 * std::fabs(phi.slope(0.0))) << f;
        }
    }
}

TEST(LineSearch, TooWideTolerancesStopOnceBracketed) {
    // A trial past the minimiser with a higher value brackets it at once.
    const Phi phi{[](double a) { return (a - 1.0) * (a - 1.0); },
                  [](double a) { return 2.0 * (a - 1.0); }};
    auto s = search(1.0, -2.0, 4.0, 1e10, 20, 0.9);
    const Status st = drive(*s, phi);
    EXPECT_TRUE(s->bracketed());
    ASSERT_TRUE(std::holds_alternative<Stopped>(st) || std::holds_alternative<Converged>(st));
    if (const auto* stop = std::get_if<Stopped>(&st)) {
        EXPECT_EQ(stop->warning, Warning::IntervalTooSmall);
        EXPECT_EQ(stop->step, s->best().step);
    }
}

TEST(LineSearch, BisectsFromTheThirdBracketedTrial) {
    // A function whose interpolants crawl: the bracket must still shrink by
    // at least a third every two bracketed trials.
    const Phi phi{[](double a) { return std::pow(std::fabs(a - 0.3), 1.5) - 0.3 * a; },
                  [](double a) {
                      const double d = a - 0.3;
                      return 1.5 * std::sqrt(std::fabs(d)) * (d < 0 ? -1.0 : 1.0) - 0.3;
                  }};
    auto s = MoreThuente::make(1e-4, 0.1, 1e-10, 0.0, 1e10, 100, phi.value(0.0), phi.slope(0.0),
                               1.0);
    std::vector<double> widths;
    Status st = Evaluate{s->step()};
    while (std::holds_alternative<Evaluate>(st)) {
        const double a = s->step();
        st = s->advance(phi.value(a), phi.slope(a));
        if (s->bracketed()) widths.push_back(std::fabs(s->other().step - s->best().step));
    }
    for (std::size_t i = 2; i + 1 < widths.size(); ++i) {
        EXPECT_LT(widths[i + 1], widths[i - 2]) << i;
    }
}

TEST(LineSearch, SavedSearchResumesTheSameWay) {
    const Phi phi{[](double a) { return -a / (a * a + 2.0); },
                  [](double a) { return (a * a - 2.0) / ((a * a + 2.0) * (a * a + 2.0)); }};
    auto whole = search(0.0, phi.slope(0.0), 1e-3, 1e10, 100);
    std::vector<double> whole_steps;
    const Status end = drive(*whole, phi, &whole_steps);

    auto part = search(0.0, phi.slope(0.0), 1e-3, 1e10, 100);
    for (int i = 0; i < 3; ++i) {
        const double a = part->step();
        ASSERT_TRUE(std::holds_alternative<Evaluate>(part->advance(phi.value(a), phi.slope(a))));
    }
    MoreThuente back = serial_check::round_trip(*part);
    EXPECT_EQ(back, *part);
    std::vector<double> rest;
    EXPECT_EQ(drive(back, phi, &rest), end);
    EXPECT_EQ(std::vector<double>(whole_steps.begin() + 3, whole_steps.end()), rest);
}

TEST(LineSearch, RestoredRequestIsAnsweredOnce) {
    // A state that holds a request to evaluate (written by an older writer)
    // asks for that step once, then goes on as usual.
    auto s = search(1.0, -2.0, 0.25);
    auto bytes = serial_check::encode(*s);
    // The status is the last field: replace "absent" by Evaluate(1.0).
    ASSERT_EQ(bytes.back(), 0);
    bytes.back() = 1;
    bytes.push_back(0);  // variant index 0: Evaluate
    {
        brenvald::serial::Writer w(bytes);
        w.f64(1.0);
    }
    auto back = serial_check::decode<MoreThuente>(bytes);
    ASSERT_TRUE(back.has_value());
    const Phi phi{[](double a) { return (a - 1.0) * (a - 1.0); },
                  [](double a) { return 2.0 * (a - 1.0); }};
    EXPECT_EQ(back->advance(NaN, NaN), Status(Evaluate{1.0}));
    EXPECT_EQ(back->advance(phi.value(1.0), phi.slope(1.0)), Status(Converged{1.0}));
}

TEST(LineSearch, ReaderRefusesBrokenInvariants) {
    auto s = search(1.0, -2.0, 0.25);
    const auto valid = serial_check::encode(*s);
    serial_check::fuzz<MoreThuente>(valid, 17, 300);
}

}  // namespace

}  // namespace test_line_search
