// Gradient sources and finite-difference stencils: resolution against what
// the fitness function provides, point placement at and near the bounds,
// the difference formulas, the messages, and the saved forms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "algorithm/gradient.hpp"
#include "serial_check.hpp"

namespace test_gradient {

namespace {

using namespace brenvald;
using genome::real::Real;
using gradient::Gradients;
using gradient::Stencil;
namespace source = gradient::source;

// `proven` unwraps a result the test expects to succeed; the string names the spot if it doesn't.
Real space(std::size_t n, double lo, double hi) {
    return proven(Real::uniform(n, {lo, hi}), "space");
}

// n free genes plus `fixed` fixed ones.
Real mixed(std::size_t n, std::size_t fixed) {
    // A fixed gene has equal bounds, 0.5 and 0.5. The fixed ones come after the free ones, so the
    // index of a free gene is the same with or without them.
    std::vector<genome::real::Range> b(n, {-1.0, 1.0});
    b.insert(b.end(), fixed, {0.5, 0.5});
    return proven(Real::make(std::move(b)), "mixed");
}

// Turns success and failure into one string, so a single table can expect either.
std::string text_of(const Result<Gradients>& r) { return r ? r->debug() : r.error().text(); }

const std::string AUTO_TEXT =
    "invalid setting `gradients`: the fitness function supplies no gradient, and forward "
    "differences would cost 10001 evaluations per gradient, above the 10000 of "
    "`Gradients::Auto`: supply the gradient (`Differentiable`, or `FitnessFunction::provides` "
    "and `evaluate_with`), or ask for finite differences explicitly (`Gradients::Forward` or "
    "`Gradients::Central`)";

TEST(Gradients, ResolvesAgainstWhatIsProvided) {
    const engine::Provided none{};
    // The flag set to true here is what makes the function count as supplying a gradient; `none`
    // leaves it off.
    const engine::Provided with{0, true, false};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Gradients g;
        engine::Provided p;
        Real r;
        std::string expected;
    };
    // Auto costs one evaluation per free gene: 10000 pass, 10001 don't, and 10000 fixed genes on
    // top change nothing. With a supplied gradient the count doesn't matter. An explicit request
    // is kept even then, and its step is still checked. The smallest positive double is above 0
    // and so accepted; it prints in its shortest form, 5e-324.
    const std::vector<Case> cases{
        {source::Auto{}, none, mixed(10000, 0), "Forward { step: None }"},
        {source::Auto{}, none, mixed(10001, 0), AUTO_TEXT},
        {source::Auto{}, none, mixed(10000, 10000), "Forward { step: None }"},
        {source::Auto{}, with, mixed(20000, 0), "Supplied"},
        {source::Supplied{}, with, mixed(2, 0), "Supplied"},
        {source::Supplied{}, none, mixed(2, 0),
         "invalid setting `gradients`: `Gradients::Supplied`, but the fitness function provides no "
         "gradient: supply it (`Differentiable`, or `FitnessFunction::provides` and "
         "`evaluate_with`), or use `Gradients::Auto` or finite differences"},
        {source::Forward{0.0}, none, mixed(2, 0),
         "invalid setting `gradients`: a finite-difference step must be finite and above 0, got 0"},
        {source::Forward{-1e-3}, with, mixed(2, 0),
         "invalid setting `gradients`: a finite-difference step must be finite and above 0, got "
         "-0.001"},
        {source::Central{nan}, none, mixed(2, 0),
         "invalid setting `gradients`: a finite-difference step must be finite and above 0, got "
         "NaN"},
        {source::Central{inf}, none, mixed(2, 0),
         "invalid setting `gradients`: a finite-difference step must be finite and above 0, got "
         "inf"},
        {source::Forward{4.9406564584124654e-324}, none, mixed(2, 0),
         "Forward { step: Some(5e-324) }"},
        {source::Central{}, with, mixed(2, 0), "Central { step: None }"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.g.resolve(c.p, c.r)), c.expected) << c.g.debug();
    }
}

TEST(Gradients, SameAsComparesVariantAndStep) {
    EXPECT_TRUE(Gradients(source::Forward{}).same_as(source::Forward{}));
    // An absent step differs from a given one, whatever the default works out to.
    EXPECT_FALSE(Gradients(source::Forward{}).same_as(source::Forward{1e-6}));
    EXPECT_TRUE(Gradients(source::Central{1e-6}).same_as(source::Central{1e-6}));
    EXPECT_FALSE(Gradients(source::Central{}).same_as(source::Forward{}));
    EXPECT_EQ(Gradients(source::Auto{}).name(), "auto");
    EXPECT_EQ(Gradients(source::Central{}).name(), "central");
}

std::string make_text(const Gradients& g) {
    auto s = Stencil::make(space(2, 0, 1), g);
    return s ? "built" : s.error().text();
}

TEST(Stencil, RefusesAutoAndSupplied) {
    EXPECT_EQ(make_text(source::Supplied{}),
              "invalid setting `gradients`: a stencil needs finite differences, "
              "`Gradients::Forward` or `Gradients::Central`, got Supplied");
    EXPECT_EQ(make_text(source::Auto{}),
              "invalid setting `gradients`: a stencil needs finite differences, "
              "`Gradients::Forward` or `Gradients::Central`, got Auto");
    EXPECT_EQ(make_text(source::Forward{-1.0}),
              "invalid setting `gradients`: a finite-difference step must be finite and above 0, "
              "got -1");
    EXPECT_EQ(make_text(source::Central{}), "built");
}

std::vector<double> point(const Stencil& s, std::size_t k) {
    // Sizes the buffer from the center, so the center must be set before this is called. The check
    // is an EXPECT because ASSERT can't be used in a function that returns a value.
    std::vector<double> out(s.center().size());
    EXPECT_TRUE(s.write_point(k, out).has_value());
    return out;
}

TEST(Stencil, ForwardPointsOfTheWorkedExample) {
    Stencil s = proven(Stencil::make(space(2, -1e4, 1e4), source::Forward{}), "stencil");
    // The step is the relative step times the larger of 1 and the gene's magnitude: about 1.49e-8
    // at 0 and 1.49e-5 at 1000. Point k moves free gene k and leaves the other at the center.
    ASSERT_TRUE(s.set_center(std::vector<double>{0.0, 1000.0}).has_value());
    EXPECT_EQ(point(s, 0), (std::vector<double>{1.4901161193847656e-08, 1000.0}));
    EXPECT_EQ(point(s, 1), (std::vector<double>{0.0, 1000.0000149011612}));
}

TEST(Stencil, CentralAtTheUpperBoundIsExactForAQuadratic) {
    Stencil s = proven(Stencil::make(space(1, 0, 1), source::Central{}), "stencil");
    // There is no room above 1, so both points go below it, at 1 - h and 1 - 2h with h about
    // 6.06e-6.
    ASSERT_TRUE(s.set_center(std::vector<double>{1.0}).has_value());
    EXPECT_EQ(point(s, 0)[0], 0.9999939445455476);
    EXPECT_EQ(point(s, 1)[0], 0.9999878890910953);
    const double f1 = point(s, 0)[0] * point(s, 0)[0];
    const double f2 = point(s, 1)[0] * point(s, 1)[0];
    std::vector<double> g(1);
    // The center's own value, 1.0, enters the one-sided formula. For x^2 with offsets -h and -2h,
    // (4 f1 - f2 - 3 f0) / (-2h) is (-4h) / (-2h) = 2, the true slope.
    ASSERT_TRUE(s.gradient(std::vector<double>{f1, f2}, 1.0, g).has_value());
    EXPECT_NEAR(g[0], 2.0, 1e-9);
}

TEST(Stencil, ForwardAtTheUpperBoundStepsDown) {
    Stencil s = proven(Stencil::make(space(1, -5, 5), source::Forward{}), "stencil");
    ASSERT_TRUE(s.set_center(std::vector<double>{5.0}).has_value());
    EXPECT_EQ(point(s, 0)[0], 5.0 - 5.0 * gradient::FORWARD_STEP);
    // The offset keeps its sign, and the difference is divided by it, so stepping down needs no
    // separate formula.
    EXPECT_LT(s.offsets()[0].first, 0.0);
}

TEST(Stencil, NarrowRangesUseTheRoomThereIs) {
    // Both rooms below h: forward takes the larger room (the upper on a tie).
    Stencil f = proven(Stencil::make(space(1, 0, 1e-10), source::Forward{}), "forward");
    // The usual step of about 1.49e-8 is far wider than the whole range of 1e-10. From the middle
    // both rooms are 0.5e-10, and the tie goes upwards, onto the bound.
    ASSERT_TRUE(f.set_center(std::vector<double>{0.5e-10}).has_value());
    EXPECT_EQ(point(f, 0)[0], 1e-10);
    Stencil c = proven(Stencil::make(space(1, 0, 1e-10), source::Central{}), "central");
    // At the lower bound the second point lands on the far bound and the first halfway. From the
    // upper bound, set further down, the second point is the lower bound, exactly 0.
    ASSERT_TRUE(c.set_center(std::vector<double>{0.0}).has_value());
    EXPECT_EQ(point(c, 0)[0], 0.5e-10);
    EXPECT_EQ(point(c, 1)[0], 1e-10);
    ASSERT_TRUE(c.set_center(std::vector<double>{1e-10}).has_value());
    EXPECT_EQ(point(c, 1)[0], 0.0);
}

TEST(Stencil, CentralOnAGeneNarrowerThanTheNormalProducts) {
    // One-sided offsets whose products are subnormal or 0: a flat gene's slope stays 0
    // (the products' lost digits gave 1e159 or NaN), a linear one's is its own.
    for (double width : {1e-160, 1e-200, 1e-300, 4e-323}) {
        for (double at : {0.0, 0.5, 1.0}) {
            Stencil s = proven(Stencil::make(space(1, 0, width), source::Central{}), "narrow");
            ASSERT_TRUE(s.set_center(std::vector<double>{at * width}).has_value());
            const auto [d1, d2] = s.offsets()[0];
            ASSERT_NE(d1, d2);
            // Starts at 7 so that the 0 expected below must have been written.
            std::vector<double> g(1, 7.0);
            ASSERT_TRUE(s.gradient(std::vector<double>{18.0, 18.0}, 18.0, g).has_value());
            EXPECT_EQ(g[0], 0.0) << width << " at " << at;
            const double slope = 3.0 / width;
            // 3 / 4e-323 is beyond the doubles, so that width stops after the flat case. The
            // slopes of the others, up to 3e300, are finite.
            if (!std::isfinite(slope)) continue;
            ASSERT_TRUE(s.gradient(std::vector<double>{3.0 * (d1 / width), 3.0 * (d2 / width)},
                                   0.0, g)
                            .has_value());
            // Compares the ratio with 1, because an absolute tolerance would mean nothing for
            // slopes between 3e160 and 3e300.
            EXPECT_NEAR(g[0] / slope, 1.0, 1e-12) << width << " at " << at;
        }
    }
}

TEST(Stencil, DifferencesOfValuesNearTheLargestDoubles) {
    // A line of slope a near 1e307: the terms f / d of the central formula overflowed,
    // and the slope came out NaN (inf - inf) where it is a, on both sides of the center
    // or on one; a slope beyond the doubles stays inf.
    for (double at : {1.0, 5.0, -5.0, 0.0}) {
        // 1 and 0 leave room on both sides, while 5 and -5 sit on the bounds and use the one-sided
        // formula.
        Stencil s = proven(Stencil::make(space(1, -5.0, 5.0), source::Central{}), "central");
        ASSERT_TRUE(s.set_center(std::vector<double>{at}).has_value());
        for (double a : {1e307, -1e307, 1.7e307}) {
            std::vector<double> g(1, 7.0);
            // The largest value is 1.7e307 * 5 = 8.5e307, still a finite double. Dividing it by a
            // step of about 3e-5 is what would overflow.
            ASSERT_TRUE(s.gradient(std::vector<double>{a * point(s, 0)[0], a * point(s, 1)[0]},
                                   a * at, g)
                            .has_value());
            EXPECT_NEAR(g[0] / a, 1.0, 1e-6) << a << " at " << at;
        }
        const double big = std::numeric_limits<double>::max();
        std::vector<double> g(1);
        ASSERT_TRUE(s.gradient(std::vector<double>{big, -big}, 0.0, g).has_value());
        EXPECT_TRUE(std::isinf(g[0])) << at;
    }
    // Values of opposite signs overflow a forward difference whose quotient is finite.
    Stencil s = proven(Stencil::make(space(1, 1e9, 2e9), source::Forward{}), "forward");
    ASSERT_TRUE(s.set_center(std::vector<double>{1.5e9}).has_value());
    // The step is about 1.5e9 * 1.49e-8 = 22. The difference of the values, 3.4e308, overflows,
    // but divided by anything above 2 it fits again, hence the check on `d`.
    const double d = s.offsets()[0].first;
    ASSERT_GT(d, 2.0);
    std::vector<double> g(1);
    ASSERT_TRUE(s.gradient(std::vector<double>{1.7e308}, -1.7e308, g).has_value());
    // The expected slope divides before doubling, so that the test doesn't overflow in its own
    // arithmetic.
    EXPECT_NEAR(g[0] / (1.7e308 / d * 2.0), 1.0, 1e-12);
}

TEST(Stencil, StepScalesWithTheValueAndNeverVanishes) {
    Stencil s = proven(Stencil::make(space(2, -1e6, 1e6), source::Forward{1e-3}), "stencil");
    ASSERT_TRUE(s.set_center(std::vector<double>{0.0, 1000.0}).has_value());
    EXPECT_EQ(s.offsets()[0].first, 1e-3);
    // The offset is the distance between the two doubles after rounding, not the step asked for.
    // Dividing by the distance actually moved keeps rounding of the point out of the slope.
    EXPECT_EQ(s.offsets()[1].first, (1000.0 + 1000.0 * 1e-3) - 1000.0);
    Stencil tiny = proven(Stencil::make(space(1, -2, 2), source::Forward{1e-300}), "tiny");
    ASSERT_TRUE(tiny.set_center(std::vector<double>{1.0}).has_value());
    // 1 + 1e-300 rounds back to 1, which would make the offset 0. The point moves to the next
    // double instead.
    EXPECT_EQ(point(tiny, 0)[0], std::nextafter(1.0, 2.0));
}

TEST(Stencil, MessagesOfPointsAndGradients) {
    // Two genes but one free, so the stencil has a single point. The calls before the center is
    // set must fail and say so.
    Stencil s = proven(Stencil::make(mixed(1, 1), source::Forward{}), "stencil");
    std::vector<double> out(2);
    EXPECT_EQ(s.write_point(0, out).error().text(),
              "invalid genome: no point 0 of a stencil with 1 points and no center");
    EXPECT_EQ(s.set_center(std::vector<double>{0.0}).error().text(),
              "invalid genome: the stencil is for 2 genes, the center has 1");
    // The refused center above left nothing behind, as this message still reports that there is
    // none. Later, with a center, the messages drop that part.
    EXPECT_EQ(s.gradient(std::vector<double>{1.0}, 0.0, out).error().text(),
              "invalid genome: the gradient needs a value per gene, 2, got 2, and the stencil has "
              "no center");
    ASSERT_TRUE(s.set_center(std::vector<double>{0.25, 0.5}).has_value());
    EXPECT_EQ(s.write_point(1, out).error().text(),
              "invalid genome: no point 1 of a stencil with 1 points");
    std::vector<double> short_out(1);
    EXPECT_EQ(s.write_point(0, short_out).error().text(),
              "invalid genome: a point of the stencil has 2 genes, got 1");
    // The output has the right size here, but one value is needed and none came. That is a wrong
    // count of fitness values, a different kind of error from the invalid genomes above.
    EXPECT_TRUE(s.gradient(std::vector<double>{}, 0.0, out).error().is<error::FitnessCount>());
    out = {7.0, 7.0};
    ASSERT_TRUE(s.gradient(std::vector<double>{1.0}, 0.0, out).has_value());
    // The slot of the fixed gene is overwritten with 0 and not left at 7, so a caller can reuse
    // its buffer.
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[0], 1.0 / s.offsets()[0].first);
}

TEST(Stencil, CentralSymmetricFormula) {
    Stencil s = proven(Stencil::make(space(1, -10, 10), source::Central{0.5}), "stencil");
    // The points are at 0.5 and -0.5. The true slope of x^3 at 0 is 0, so the 0.25 is the error
    // h^2 of the formula, which shows that the step given was used.
    ASSERT_TRUE(s.set_center(std::vector<double>{0.0}).has_value());
    // f = x^3: (f1 - f2) / (2h) = 0.25 at h = 0.5.
    std::vector<double> g(1);
    ASSERT_TRUE(s.gradient(std::vector<double>{0.125, -0.125}, 0.0, g).has_value());
    EXPECT_EQ(g[0], 0.25);
}

TEST(StencilSaved, RoundTrips) {
    Stencil s = proven(Stencil::make(mixed(3, 1), source::Central{}), "stencil");
    // The center is set first so that the round trip covers it and the offsets, not just an empty
    // stencil.
    ASSERT_TRUE(s.set_center(std::vector<double>{0.1, -0.2, 0.3, 0.5}).has_value());
    EXPECT_EQ(serial_check::round_trip(s), s);
    EXPECT_EQ(serial_check::round_trip(std::optional<Stencil>(s)), std::optional<Stencil>(s));
    for (const Gradients& g : {Gradients(source::Auto{}), Gradients(source::Supplied{}),
                               Gradients(source::Forward{}), Gradients(source::Central{1e-4})}) {
        EXPECT_TRUE(serial_check::round_trip(g).same_as(g));
    }
    // 4 is one past the variants of the four sources saved above.
    EXPECT_EQ(serial_check::error_of<Gradients>({4}), serial_check::Refused);
}

}  // namespace

}  // namespace test_gradient
