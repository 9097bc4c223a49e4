/*
 * Turns an entry of the INFOS table into a regression with its data. A caller gets an entry from
 * all or find and gives it to the RegressionProblem constructor, where build draws the points,
 * runs the entry's target over them and joins the result to a primitive set. Seeds, sizes and
 * ranges are fixed, so building a problem again repeats the same draws. An entry's position in
 * INFOS selects its seeds and range, so the table order and NGUYEN_RANGES have to change together.
 */
#include "gp/regression_problems.hpp"

#include <array>
#include <bit>
#include <cmath>

#include "math.hpp"
#include "rng.hpp"

namespace brenvald::gp::regression::problems {

namespace {

constexpr std::string_view KOZA_1_REF =
    "J. R. Koza, Genetic Programming: On the Programming of Computers by Means of Natural "
    "Selection, MIT Press, 1992.";
constexpr std::string_view KOZA_2_REF =
    "J. R. Koza, Genetic Programming II: Automatic Discovery of Reusable Programs, MIT Press, "
    "1994.";
constexpr std::string_view NGUYEN_REF =
    "N. Q. Uy, N. X. Hoai, M. O'Neill, R. I. McKay and E. Galvan-Lopez, Semantically-based "
    "crossover in genetic programming: application to real-valued symbolic regression, Genetic "
    "Programming and Evolvable Machines 12(2), 91-119, 2011.";
constexpr std::string_view NGUYEN_URL = "https://doi.org/10.1007/s10710-010-9121-2";

// Powers multiply from the left, so p4(2) is ((2 * 2) * 2) * 2 = 16. Regrouping these products or
// the sums in the targets can alter the last bits of the generated data.
double p2(double x) { return x * x; }
double p3(double x) { return p2(x) * x; }
double p4(double x) { return p3(x) * x; }
double p5(double x) { return p4(x) * x; }
double p6(double x) { return p5(x) * x; }

double koza1(std::span<const double> p) { double x = p[0]; return ((p4(x) + p3(x)) + p2(x)) + x; }
double koza2(std::span<const double> p) {
    double x = p[0];
    return (p5(x) - ((x + x) * x) * x) + x;
}
double koza3(std::span<const double> p) {
    double x = p[0];
    return (p6(x) - (((x + x) * x) * x) * x) + p2(x);
}
double nguyen1(std::span<const double> p) { double x = p[0]; return (p3(x) + p2(x)) + x; }
double nguyen3(std::span<const double> p) {
    double x = p[0];
    return (((p5(x) + p4(x)) + p3(x)) + p2(x)) + x;
}
double nguyen4(std::span<const double> p) {
    double x = p[0];
    return ((((p6(x) + p5(x)) + p4(x)) + p3(x)) + p2(x)) + x;
}
double nguyen5(std::span<const double> p) {
    double x = p[0];
    return math::sin(x * x) * math::cos(x) - 1.0;
}
double nguyen6(std::span<const double> p) {
    double x = p[0];
    return math::sin(x) + math::sin(x * x + x);
}
double nguyen7(std::span<const double> p) {
    double x = p[0];
    return math::ln(x + 1.0) + math::ln(x * x + 1.0);
}
double nguyen8(std::span<const double> p) { return std::sqrt(p[0]); }
double nguyen9(std::span<const double> p) { return math::sin(p[0]) + math::sin(p[1] * p[1]); }
double nguyen10(std::span<const double> p) {
    const double s = math::sin(p[0]);
    return (s + s) * math::cos(p[1]);
}
double nguyen11(std::span<const double> p) { return math::powf(p[0], p[1]); }
double nguyen12(std::span<const double> p) {
    double x = p[0], y = p[1];
    return ((p4(x) - p3(x)) + (0.5 * y) * y) - y;
}

// Entries 0 to 2 are the Koza problems and entry k + 2 is Nguyen-k, positions that build relies
// on. Nguyen-2 shares koza1 because the formulas are equal, though its data differs.
constexpr std::array<Info, 15> INFOS{{
    {"Koza-1", "Koza1", "x^4 + x^3 + x^2 + x", 1, koza1, KOZA_1_REF, std::nullopt},
    {"Koza-2", "Koza2", "x^5 - 2x^3 + x", 1, koza2, KOZA_2_REF, std::nullopt},
    {"Koza-3", "Koza3", "x^6 - 2x^4 + x^2", 1, koza3, KOZA_2_REF, std::nullopt},
    {"Nguyen-1", "Nguyen1", "x^3 + x^2 + x", 1, nguyen1, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-2", "Nguyen2", "x^4 + x^3 + x^2 + x", 1, koza1, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-3", "Nguyen3", "x^5 + x^4 + x^3 + x^2 + x", 1, nguyen3, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-4", "Nguyen4", "x^6 + x^5 + x^4 + x^3 + x^2 + x", 1, nguyen4, NGUYEN_REF,
     NGUYEN_URL},
    {"Nguyen-5", "Nguyen5", "sin(x^2) cos(x) - 1", 1, nguyen5, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-6", "Nguyen6", "sin(x) + sin(x + x^2)", 1, nguyen6, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-7", "Nguyen7", "ln(x + 1) + ln(x^2 + 1)", 1, nguyen7, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-8", "Nguyen8", "sqrt(x)", 1, nguyen8, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-9", "Nguyen9", "sin(x) + sin(y^2)", 2, nguyen9, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-10", "Nguyen10", "2 sin(x) cos(y)", 2, nguyen10, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-11", "Nguyen11", "x^y", 2, nguyen11, NGUYEN_REF, NGUYEN_URL},
    {"Nguyen-12", "Nguyen12", "x^4 - x^3 + y^2/2 - y", 2, nguyen12, NGUYEN_REF, NGUYEN_URL},
}};

struct Range {
    double low, high;
};
// Nguyen-k reads element k - 1. Starting at 0 keeps the square root of Nguyen-8 and the powers of
// Nguyen-11 real; negative x could give NaN there, and a Sample holds only finite values.
constexpr std::array<Range, 12> NGUYEN_RANGES{{{-1, 1}, {-1, 1}, {-1, 1}, {-1, 1}, {-1, 1},
                                               {-1, 1}, {0, 2}, {0, 4}, {-1, 1}, {-1, 1},
                                               {0, 1}, {-1, 1}}};

Dataset dataset(const std::vector<std::vector<double>>& training,
                const std::vector<std::vector<double>>& test, const Info& info) {
    auto target = [&](std::span<const double> p) { return info.target(p); };
    auto tr = proven(Sample::from_points(training, target), "the training data of a problem");
    auto te = proven(Sample::from_points(test, target), "the test data of a problem");
    return proven(Dataset::with_test(Dataset(std::move(tr)), std::move(te)),
                  "the data of a problem");
}

Regression build(const Info& info) {
    const std::vector<Math> functions{
        {Math::Kind::Add},  {Math::Kind::Sub}, {Math::Kind::Mul}, {Math::Kind::ProtectedDiv},
        {Math::Kind::Sin},  {Math::Kind::Cos}, {Math::Kind::Exp}, {Math::Kind::ProtectedLog}};
    std::vector<std::string> vars{"x"};
    if (info.variables == 2) vars.push_back("y");
    auto set = proven(primitives(functions, std::move(vars)), "the set of a problem");
    // The subtraction gives a position only if info refers to an element of INFOS itself, so a
    // copy of an entry won't do.
    const std::size_t index = static_cast<std::size_t>(&info - INFOS.data());
    Dataset data = [&] {
        if (index < 3) {
            // The Koza problems share seed, count and range, hence the same 20 training points
            // under different targets. The test grid has 101 points over 100 steps, so it includes
            // both -1 and 1.
            auto rng = rng::StreamRng::seed_from_u64(20);
            auto training = uniform(20, 1, -1.0, 1.0, rng);
            return dataset(training, grid(101, -1.0, 1.0, 100.0), info);
        }
        const std::uint64_t k = index - 2;
        const Range r = NGUYEN_RANGES[k - 1];
        const bool two = info.variables == 2;
        // Training takes an even seed and test the odd one after it: k = 1 gives 1002 and 1003, k
        // = 12 gives 1024 and 1025, so no two Nguyen samples share a seed.
        auto rng = rng::StreamRng::seed_from_u64(2 * k + 1000);
        auto training = uniform(two ? 100 : 20, info.variables, r.low, r.high, rng);
        auto rng_test = rng::StreamRng::seed_from_u64(2 * k + 1001);
        auto test = uniform(two ? 500 : 100, info.variables, r.low, r.high, rng_test);
        return dataset(training, test, info);
    }();
    return proven(Regression::make(std::move(set), std::move(data)), "the regression of a problem");
}

}  // namespace

std::span<const Info> all() { return INFOS; }

// Matches the name field exactly, so "Nguyen-7" is found but "Nguyen7" isn't; an unknown name
// gives null.
const Info* find(std::string_view name) {
    for (const Info& i : INFOS)
        if (i.name == name) return &i;
    return nullptr;
}

// The address of info is kept, so the entry must outlive this object, as the static table does.
RegressionProblem::RegressionProblem(const Info& info) : info_(&info), regression_(build(info)) {}

std::vector<std::vector<double>> uniform(std::size_t count, std::size_t variables, double low,
                                         double high, rng::StreamRng& rng) {
    std::vector<std::vector<double>> out(count, std::vector<double>(variables));
    for (auto& p : out) {
        for (double& v : p) {
            const std::uint64_t w = rng.next_u64();
            // The OR supplies the exponent of 1.0, making a double in [1, 2), and subtracting 1
            // leaves u in [0, 1). For w = 2^63 that is 1.5, so u = 0.5, and a range of -1 to 1
            // yields 0.
            const double u = std::bit_cast<double>((w >> 12) | 0x3FF0000000000000ULL) - 1.0;
            v = low + (high - low) * u;
        }
    }
    return out;
}

// Reaching high takes count = steps + 1. With 101 points from -1 to 1 in 100 steps, i = 50 gives
// 0.5 * 2 - 1 = 0 and i = 100 gives 1.
std::vector<std::vector<double>> grid(std::size_t count, double low, double high, double steps) {
    std::vector<std::vector<double>> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({(static_cast<double>(i) / steps) * (high - low) + low});
    return out;
}

}  // namespace brenvald::gp::regression::problems
