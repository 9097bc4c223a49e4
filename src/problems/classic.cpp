// The classic continuous test functions. Every formula is written in the
// order its rounding depends on: sums from -0.0 left to right unless noted,
// products left to right with the coefficient first, x^2 as x*x.
#include "problems/classic.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "error.hpp"
#include "math.hpp"
#include "parallel.hpp"
#include "problems/lanes.hpp"
#include "text/fill.hpp"

namespace brenvald::problems::classic {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double E = 2.718281828459045;
constexpr double NAN_ = std::numeric_limits<double>::quiet_NaN();

// The arguments of the elementary functions are formed per gene into a small
// buffer and sent through the two-lane helpers a block at a time.
constexpr std::size_t BLOCK = 64;

// For every gene i in order: arg(i) into the buffer, the block through
// `each` (a two-lane helper), then take(i, its value for i).
template <class Arg, class Take>
void in_blocks(std::span<const double> x, void (*each)(std::span<const double>, std::span<double>),
               Arg arg, Take take) {
    std::array<double, BLOCK> args, out;
    for (std::size_t at = 0; at < x.size(); at += BLOCK) {
        const std::size_t m = std::min(BLOCK, x.size() - at);
        for (std::size_t j = 0; j < m; ++j) args[j] = arg(at + j);
        each(std::span(args.data(), m), out);
        for (std::size_t j = 0; j < m; ++j) take(at + j, out[j]);
    }
}

double sq(double x) { return x * x; }
double fourth(double x) { return (x * x) * (x * x); }
double cube(double x) { return (x * x) * x; }

void at_least(std::size_t n, std::size_t minimum, std::string_view name) {
    if (n < minimum) {
        throw Bug(text::fill("{} needs at least {} dimensions, got {}", name, minimum, n));
    }
}

// NaN for a NaN, -1 when the sign bit is set (-0.0 too), else 1.
double signum(double x) {
    if (x != x) return NAN_;
    return std::signbit(x) ? -1.0 : 1.0;
}

Optimum single(std::vector<double> point, double value, bool proven = true) {
    Optimum o;
    o.points.emplace_back(std::move(point));
    o.value = value;
    o.proven = proven;
    return o;
}

Optimum filled(std::size_t n, double coordinate, double value) {
    return single(std::vector<double>(n, coordinate), value);
}

Optimum zeros(std::size_t n) { return filled(n, 0.0, 0.0); }
Optimum ones(std::size_t n) { return filled(n, 1.0, 0.0); }

// |b|^k by square-and-multiply from the lowest bit.
double power(double b, std::uint64_t k) {
    double r = (k & 1) ? b : 1.0;
    while (k > 1) {
        b = b * b;
        k >>= 1;
        if (k & 1) r = r * b;
    }
    return r;
}

}  // namespace

#define BOX(T) \
    Owned box(T p) { return std::make_unique<Boxed<T>>(std::move(p)); }

#define SCALABLE_COMMON(T, MIN)                         \
    T::T(std::size_t n_) : n(n_) { at_least(n_, MIN, name); } \
    BOX(T)

// ---------------------------------------------------------------- citations

namespace {
constexpr std::string_view ELLIPSOIDS =
    "Schwefel, H.-P. (1981). Numerical Optimization of Computer Models. Wiley.";
constexpr std::string_view CEC2013 =
    "Liang, J. J., Qu, B. Y., Suganthan, P. N., Hernandez-Diaz, A. G. (2013). Problem "
    "definitions and evaluation criteria for the CEC 2013 special session on real-parameter "
    "optimization.";
constexpr std::string_view PENALIZED =
    "Yao, X., Liu, Y., Lin, G. (1999). Evolutionary programming made faster. IEEE Transactions "
    "on Evolutionary Computation 3(2), 82-102.";
constexpr std::string_view PENALIZED_URL = "https://doi.org/10.1109/4235.771163";
constexpr std::string_view TRID =
    "Adorio, E. P., Diliman, U. P. (2005). MVF - Multivariate test functions library in C for "
    "unconstrained global optimization.";
constexpr std::string_view BOOTH =
    "Jamil, M., Yang, X.-S. (2013). A literature survey of benchmark functions for global "
    "optimization problems. Int. Journal of Mathematical Modelling and Numerical "
    "Optimisation 4(2), 150-194.";
constexpr std::string_view BOOTH_URL = "https://doi.org/10.1504/IJMMNO.2013.055204";
constexpr std::string_view BOHACHEVSKY =
    "Bohachevsky, I. O., Johnson, M. E., Stein, M. L. (1986). Generalized simulated annealing "
    "for function optimization. Technometrics 28(3), 209-217.";
constexpr std::string_view DIXON_SZEGO =
    "Dixon, L. C. W., Szego, G. P. (1978). The global optimization problem: an introduction. "
    "Towards Global Optimisation 2, 1-15.";
constexpr std::string_view HARTMANN =
    "Hartman, J. K. (1973). Some experiments in global optimization. Naval Research Logistics "
    "Quarterly 20(3), 569-576.";
constexpr std::string_view BBOB =
    "Hansen, N., Finck, S., Ros, R., Auger, A. (2009). Real-parameter black-box optimization "
    "benchmarking 2009: noiseless functions definitions. INRIA research report RR-6829.";
constexpr std::string_view BBOB_URL = "https://hal.inria.fr/inria-00362633";
constexpr std::string_view CEC2014 =
    "Liang, J. J., Qu, B. Y., Suganthan, P. N. (2013). Problem definitions and evaluation "
    "criteria for the CEC 2014 special session on single objective real-parameter numerical "
    "optimization.";
constexpr std::string_view CEC2013_URL =
    "https://github.com/P-N-Suganthan/CEC2013";
constexpr std::string_view CEC2014_URL =
    "https://github.com/P-N-Suganthan/CEC2014";
}  // namespace

Citation Sphere::cite() const {
    return {"De Jong, K. A. (1975). An analysis of the behavior of a class of genetic adaptive "
            "systems. PhD thesis, University of Michigan.",
            "https://www.sfu.ca/~ssurjano/spheref.html"};
}
Citation AxisParallelEllipsoid::cite() const { return {ELLIPSOIDS, std::nullopt}; }
Citation RotatedHyperEllipsoid::cite() const { return {ELLIPSOIDS, std::nullopt}; }
Citation SumOfDifferentPowers::cite() const { return {ELLIPSOIDS, std::nullopt}; }
Citation Schwefel1_2::cite() const {
    return {"Schwefel, H.-P. (1995). Evolution and Optimum Seeking. Wiley (problem 1.2).",
            std::nullopt};
}
Citation Schwefel2_21::cite() const {
    return {"Schwefel, H.-P. (1995). Evolution and Optimum Seeking. Wiley (problem 2.21).",
            std::nullopt};
}
Citation Schwefel2_22::cite() const {
    return {"Schwefel, H.-P. (1995). Evolution and Optimum Seeking. Wiley (problem 2.22).",
            std::nullopt};
}
Citation Zakharov::cite() const { return {TRID, "https://www.sfu.ca/~ssurjano/trid.html"}; }
Citation Trid::cite() const { return {TRID, "https://www.sfu.ca/~ssurjano/trid.html"}; }
Citation DixonPrice::cite() const {
    return {"Dixon, L. C. W., Price, R. C. (1989). Truncated Newton method for sparse "
            "unconstrained optimization using automatic differentiation. Journal of "
            "Optimization Theory and Applications 60(2), 261-275.",
            "https://www.sfu.ca/~ssurjano/dixonpr.html"};
}
Citation Rosenbrock::cite() const {
    return {"Rosenbrock, H. H. (1960). An automatic method for finding the greatest or least "
            "value of a function. The Computer Journal 3(3), 175-184.",
            "https://doi.org/10.1093/comjnl/3.3.175"};
}
Citation Powell::cite() const {
    return {"Powell, M. J. D. (1962). An iterative method for finding stationary values of a "
            "function of several variables. The Computer Journal 5(2), 147-151.",
            "https://doi.org/10.1093/comjnl/5.2.147"};
}
Citation Step::cite() const { return {PENALIZED, PENALIZED_URL}; }
Citation Penalized1::cite() const { return {PENALIZED, PENALIZED_URL}; }
Citation Penalized2::cite() const { return {PENALIZED, PENALIZED_URL}; }
Citation Rastrigin::cite() const {
    return {"Rastrigin, L. A. (1974). Systems of Extremal Control. Nauka, Moscow.",
            "https://www.sfu.ca/~ssurjano/rastr.html"};
}
Citation Ackley::cite() const {
    return {"Ackley, D. H. (1987). A Connectionist Machine for Genetic Hillclimbing. Kluwer.",
            "https://www.sfu.ca/~ssurjano/ackley.html"};
}
Citation Griewank::cite() const {
    return {"Griewank, A. O. (1981). Generalized descent for global optimization. Journal of "
            "Optimization Theory and Applications 34(1), 11-39.",
            "https://www.sfu.ca/~ssurjano/griewank.html"};
}
Citation Schwefel2_26::cite() const {
    return {"Schwefel, H.-P. (1981). Numerical Optimization of Computer Models. Wiley "
            "(problem 2.26).",
            std::nullopt};
}
Citation Levy::cite() const {
    return {"Levy, A. V., Montalvo, A. (1985). The tunneling algorithm for the global "
            "minimization of functions. SIAM Journal on Scientific and Statistical Computing "
            "6(1), 15-29.",
            "https://doi.org/10.1137/0906002"};
}
Citation StyblinskiTang::cite() const {
    return {"Styblinski, M. A., Tang, T.-S. (1990). Experiments in nonconvex optimization: "
            "stochastic approximation with function smoothing and simulated annealing. Neural "
            "Networks 3(4), 467-483.",
            "https://doi.org/10.1016/0893-6080(90)90029-K"};
}
Citation Michalewicz::cite() const {
    return {"Michalewicz, Z. (1992). Genetic Algorithms + Data Structures = Evolution Programs. "
            "Springer.",
            std::nullopt};
}
Citation Discus::cite() const { return {CEC2013, CEC2013_URL}; }
Citation DifferentPowers::cite() const { return {CEC2013, CEC2013_URL}; }
Citation HighConditionedElliptic::cite() const { return {CEC2013, CEC2013_URL}; }
Citation BentCigar::cite() const { return {CEC2013, CEC2013_URL}; }
Citation BucheRastrigin::cite() const { return {BBOB, BBOB_URL}; }
Citation HappyCat::cite() const { return {CEC2014, CEC2014_URL}; }
Citation HgBat::cite() const { return {CEC2014, CEC2014_URL}; }
Citation NonContinuousRastrigin::cite() const { return {CEC2013, CEC2013_URL}; }
Citation Weierstrass::cite() const { return {CEC2013, CEC2013_URL}; }
Citation Katsuura::cite() const { return {CEC2013, CEC2013_URL}; }
Citation Quartic::cite() const { return {PENALIZED, PENALIZED_URL}; }
Citation SchafferF7::cite() const {
    return {"Schaffer, J. D., Caruana, R. A., Eshelman, L. J., Das, R. (1989). A study of "
            "control parameters affecting online performance of genetic algorithms for "
            "function optimization. Proc. 3rd International Conference on Genetic Algorithms.",
            std::nullopt};
}
Citation Beale::cite() const {
    return {"Beale, E. M. L. (1958). On an iterative method for finding a local minimum of a "
            "function of more than one variable. Technical Report 25, Princeton University.",
            std::nullopt};
}
Citation Booth::cite() const { return {BOOTH, BOOTH_URL}; }
Citation Matyas::cite() const { return {BOOTH, BOOTH_URL}; }
Citation ThreeHumpCamel::cite() const { return {BOOTH, BOOTH_URL}; }
Citation Bohachevsky1::cite() const { return {BOHACHEVSKY, "https://doi.org/10.2307/1269076"}; }
Citation Bohachevsky2::cite() const { return {BOHACHEVSKY, "https://doi.org/10.2307/1269076"}; }
Citation Bohachevsky3::cite() const { return {BOHACHEVSKY, "https://doi.org/10.2307/1269076"}; }
Citation SixHumpCamel::cite() const { return {DIXON_SZEGO, std::nullopt}; }
Citation Himmelblau::cite() const {
    return {"Himmelblau, D. M. (1972). Applied Nonlinear Programming. McGraw-Hill.",
            std::nullopt};
}
Citation Branin::cite() const {
    return {"Branin, F. H. (1972). Widely convergent method for finding multiple solutions of "
            "simultaneous nonlinear equations. IBM Journal of Research and Development 16(5), "
            "504-522.",
            "https://doi.org/10.1147/rd.165.0504"};
}
Citation GoldsteinPrice::cite() const {
    return {"Goldstein, A. A., Price, J. F. (1971). On descent from local minima. Mathematics "
            "of Computation 25(115), 569-574.",
            "https://doi.org/10.1090/S0025-5718-1971-0312365-X"};
}
Citation Easom::cite() const {
    return {"Easom, E. E. (1990). A survey of global optimization techniques. M.Eng. thesis, "
            "University of Louisville.",
            std::nullopt};
}
Citation SchafferF6::cite() const {
    return {"Schaffer, J. D. et al. (1989). A study of control parameters affecting online "
            "performance of genetic algorithms for function optimization (function F6).",
            std::nullopt};
}
Citation Eggholder::cite() const {
    return {"Whitley, D., Mathias, K., Rana, S., Dzubera, J. (1996). Evaluating evolutionary "
            "algorithms. Artificial Intelligence 85(1-2), 245-276.",
            "https://doi.org/10.1016/0004-3702(95)00124-7"};
}
Citation Shekel5::cite() const { return {DIXON_SZEGO, std::nullopt}; }
Citation Shekel7::cite() const { return {DIXON_SZEGO, std::nullopt}; }
Citation Shekel10::cite() const { return {DIXON_SZEGO, std::nullopt}; }
Citation Hartmann3::cite() const { return {HARTMANN, "https://doi.org/10.1002/nav.3800200316"}; }
Citation Hartmann6::cite() const { return {HARTMANN, "https://doi.org/10.1002/nav.3800200316"}; }
Citation Langermann::cite() const {
    return {"Bersini, H., Dorigo, M., Langerman, S., Seront, G., Gambardella, L. (1996). "
            "Results of the first international contest on evolutionary optimisation.",
            "https://www.sfu.ca/~ssurjano/langer.html"};
}
Citation ShekelFoxholes::cite() const {
    return {"De Jong, K. A. (1975). An analysis of the behavior of a class of genetic adaptive "
            "systems (function F5).",
            PENALIZED_URL};
}
Citation Kowalik::cite() const {
    return {"Kowalik, J., Osborne, M. R. (1968). Methods for Unconstrained Optimization "
            "Problems. Elsevier.",
            PENALIZED_URL};
}

// ---------------------------------------------------------------- unimodal

SCALABLE_COMMON(Sphere, 1)
Range Sphere::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double Sphere::value(std::span<const double> x) const {
    double s = -0.0;
    for (double v : x) s += v * v;
    return s;
}
bool Sphere::has_gradient() const { return true; }
void Sphere::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = 2.0 * x[i];
}
std::optional<Optimum> Sphere::optimum() const { return zeros(n); }

SCALABLE_COMMON(AxisParallelEllipsoid, 1)
Range AxisParallelEllipsoid::gene_bounds(std::size_t) const { return {-5.12, 5.12}; }
double AxisParallelEllipsoid::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += (static_cast<double>(i + 1) * x[i]) * x[i];
    return s;
}
bool AxisParallelEllipsoid::has_gradient() const { return true; }
void AxisParallelEllipsoid::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = static_cast<double>(2 * (i + 1)) * x[i];
}
std::optional<Optimum> AxisParallelEllipsoid::optimum() const { return zeros(n); }

SCALABLE_COMMON(RotatedHyperEllipsoid, 1)
Range RotatedHyperEllipsoid::gene_bounds(std::size_t) const { return {-65.536, 65.536}; }
double RotatedHyperEllipsoid::value(std::span<const double> x) const {
    double t = 0.0, s = 0.0;
    for (double v : x) {
        t += v * v;
        s += t;
    }
    return s;
}
bool RotatedHyperEllipsoid::has_gradient() const { return true; }
void RotatedHyperEllipsoid::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    for (std::size_t i = 0; i < m; ++i) g[i] = static_cast<double>(2 * (m - i)) * x[i];
}
std::optional<Optimum> RotatedHyperEllipsoid::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel1_2, 1)
Range Schwefel1_2::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double Schwefel1_2::value(std::span<const double> x) const {
    double p = 0.0, s = 0.0;
    for (double v : x) {
        p += v;
        s += p * p;
    }
    return s;
}
bool Schwefel1_2::has_gradient() const { return true; }
void Schwefel1_2::gradient(std::span<const double> x, std::span<double> g) const {
    // Running sums first, then twice their suffix sums, in place.
    double p = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        p += x[i];
        g[i] = p;
    }
    double acc = -0.0;
    for (std::size_t i = x.size(); i-- > 0;) {
        acc += g[i];
        g[i] = 2.0 * acc;
    }
}
std::optional<Optimum> Schwefel1_2::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel2_21, 1)
Range Schwefel2_21::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double Schwefel2_21::value(std::span<const double> x) const {
    // A NaN gene is skipped by the maximum.
    double m = 0.0;
    for (double v : x) {
        const double a = std::fabs(v);
        if (a > m) m = a;
    }
    return m;
}
bool Schwefel2_21::has_gradient() const { return false; }
void Schwefel2_21::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Schwefel2_21::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel2_22, 1)
Range Schwefel2_22::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
double Schwefel2_22::value(std::span<const double> x) const {
    double s = -0.0, p = 1.0;
    for (double v : x) {
        const double a = std::fabs(v);
        s += a;
        p *= a;
    }
    return s + p;
}
bool Schwefel2_22::has_gradient() const { return false; }
void Schwefel2_22::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Schwefel2_22::optimum() const { return zeros(n); }

SCALABLE_COMMON(SumOfDifferentPowers, 1)
Range SumOfDifferentPowers::gene_bounds(std::size_t) const { return {-1.0, 1.0}; }
double SumOfDifferentPowers::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += power(std::fabs(x[i]), i + 2);
    return s;
}
bool SumOfDifferentPowers::has_gradient() const { return true; }
void SumOfDifferentPowers::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double k = static_cast<double>(i + 2);
        g[i] = signum(x[i]) * (k * power(std::fabs(x[i]), i + 1));
    }
}
std::optional<Optimum> SumOfDifferentPowers::optimum() const { return zeros(n); }

SCALABLE_COMMON(Zakharov, 1)
Range Zakharov::gene_bounds(std::size_t) const { return {-5.0, 10.0}; }
double Zakharov::value(std::span<const double> x) const {
    double a = -0.0, s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        a += x[i] * x[i];
        s += (0.5 * static_cast<double>(i + 1)) * x[i];
    }
    const double q = s * s;
    return q * q + (a + q);
}
bool Zakharov::has_gradient() const { return true; }
void Zakharov::gradient(std::span<const double> x, std::span<double> g) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += (0.5 * static_cast<double>(i + 1)) * x[i];
    const double c = (((4.0 * s) * s) * s + (s + s)) * 0.5;
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = static_cast<double>(i + 1) * c + 2.0 * x[i];
    }
}
std::optional<Optimum> Zakharov::optimum() const { return zeros(n); }

SCALABLE_COMMON(Trid, 2)
Range Trid::gene_bounds(std::size_t) const {
    const double w = static_cast<double>(static_cast<std::uint64_t>(n) * n);
    return {-w, w};
}
double Trid::value(std::span<const double> x) const {
    double a = -0.0, b = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        a += sq(x[i] - 1.0);
        if (i > 0) b += x[i - 1] * x[i];
    }
    return a - b;
}
bool Trid::has_gradient() const { return true; }
void Trid::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    for (std::size_t i = 0; i < m; ++i) {
        double v = 2.0 * (x[i] - 1.0);
        if (i > 0) v = v - x[i - 1];
        if (i + 1 < m) v = v - x[i + 1];
        g[i] = v;
    }
}
std::optional<Optimum> Trid::optimum() const {
    std::vector<double> p(n);
    for (std::size_t i = 1; i <= n; ++i) {
        p[i - 1] = static_cast<double>(static_cast<std::uint64_t>(i) * (n + 1 - i));
    }
    const double nd = static_cast<double>(n);
    return single(std::move(p), ((nd - 1.0) * ((nd + 4.0) * nd)) / -6.0);
}

SCALABLE_COMMON(DixonPrice, 2)
Range DixonPrice::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
double DixonPrice::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double t = (x[i] * 2.0) * x[i] - x[i - 1];
        s += (static_cast<double>(i + 1) * t) * t;
    }
    return sq(x[0] - 1.0) + s;
}
bool DixonPrice::has_gradient() const { return true; }
void DixonPrice::gradient(std::span<const double> x, std::span<double> g) const {
    if (x.empty()) return;
    g[0] = 2.0 * (x[0] - 1.0);
    for (std::size_t i = 1; i < x.size(); ++i) {
        const double k = static_cast<double>(i + 1);
        const double t = (x[i] * 2.0) * x[i] - x[i - 1];
        g[i - 1] -= (2.0 * k) * t;
        g[i] = ((8.0 * k) * t) * x[i];
    }
}
std::optional<Optimum> DixonPrice::optimum() const {
    std::vector<double> p(n);
    p[0] = 1.0;
    for (std::size_t i = 1; i < n; ++i) p[i] = std::sqrt(p[i - 1] * 0.5);
    Optimum o = single(p, 0.0);
    p[n - 1] = -p[n - 1];
    o.points.emplace_back(std::move(p));
    return o;
}

SCALABLE_COMMON(Rosenbrock, 2)
Range Rosenbrock::gene_bounds(std::size_t) const { return {-30.0, 30.0}; }
double Rosenbrock::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double u = x[i + 1] - x[i] * x[i];
        s += (u * u) * 100.0 + sq(x[i] - 1.0);
    }
    return s;
}
bool Rosenbrock::has_gradient() const { return true; }
void Rosenbrock::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    if (m < 2) return;
    double prev = 0.0;  // u of the previous pair
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double u = x[i + 1] - x[i] * x[i];
        const double own = 2.0 * (x[i] - 1.0) + (-400.0 * x[i]) * u;
        g[i] = i == 0 ? own : own + 200.0 * prev;
        prev = u;
    }
    g[m - 1] = 200.0 * prev;
}
std::optional<Optimum> Rosenbrock::optimum() const { return ones(n); }

Powell::Powell(std::size_t n_) : n(n_) {
    if (n_ == 0 || n_ % 4 != 0) {
        throw Bug(text::fill("Powell needs a positive multiple of 4 dimensions, got {}", n_));
    }
}
BOX(Powell)
Range Powell::gene_bounds(std::size_t) const { return {-4.0, 5.0}; }
double Powell::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t k = 0; k + 4 <= x.size(); k += 4) {
        const double a = x[k], b = x[k + 1], c = x[k + 2], d = x[k + 3];
        const double bc = b - c * 2.0;
        s += 10.0 * fourth(a - d) + ((5.0 * sq(c - d) + sq(10.0 * b + a)) + fourth(bc));
    }
    return s;
}
bool Powell::has_gradient() const { return true; }
void Powell::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t k = 0; k + 4 <= x.size(); k += 4) {
        const double a = x[k], b = x[k + 1], c = x[k + 2], d = x[k + 3];
        const double bc = b - c * 2.0;
        const double ba = 10.0 * b + a;
        const double ad3 = cube(a - d);
        const double bc3 = cube(bc);
        g[k] = 2.0 * ba + 40.0 * ad3;
        g[k + 1] = 20.0 * ba + 4.0 * bc3;
        g[k + 2] = 10.0 * (c - d) - 8.0 * bc3;
        g[k + 3] = -10.0 * (c - d) - 40.0 * ad3;
    }
}
std::optional<Optimum> Powell::optimum() const { return zeros(n); }

SCALABLE_COMMON(Step, 1)
Range Step::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double Step::value(std::span<const double> x) const {
    double s = -0.0;
    for (double v : x) s += sq(std::floor(v + 0.5));
    return s;
}
bool Step::has_gradient() const { return false; }
void Step::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Step::optimum() const { return zeros(n); }

// ---------------------------------------------------------------- multimodal

SCALABLE_COMMON(Rastrigin, 1)
Range Rastrigin::gene_bounds(std::size_t) const { return {-5.12, 5.12}; }
double Rastrigin::value(std::span<const double> x) const {
    double s = -0.0;
    in_blocks(
        x, lanes::cos_each, [&](std::size_t i) { return x[i] * TWO_PI; },
        [&](std::size_t i, double c) { s += -10.0 * c + x[i] * x[i]; });
    return 10.0 * static_cast<double>(x.size()) + s;
}
bool Rastrigin::has_gradient() const { return true; }
void Rastrigin::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = math::sin(x[i] * TWO_PI) * 62.83185307179586 + x[i] * 2.0;
    }
}
std::optional<Optimum> Rastrigin::optimum() const { return zeros(n); }

namespace {
// S = sum of squares and C = sum of cos(x 2 pi), both from -0.0.
void ackley_sums(std::span<const double> x, double& S, double& C) {
    S = -0.0;
    C = -0.0;
    in_blocks(
        x, lanes::cos_each, [&](std::size_t i) { return x[i] * TWO_PI; },
        [&](std::size_t i, double c) {
            S += x[i] * x[i];
            C += c;
        });
}
}  // namespace

SCALABLE_COMMON(Ackley, 1)
Range Ackley::gene_bounds(std::size_t) const { return {-32.0, 32.0}; }
double Ackley::value(std::span<const double> x) const {
    double S, C;
    ackley_sums(x, S, C);
    const double nd = static_cast<double>(x.size());
    return ((20.0 - 20.0 * math::exp(-0.2 * std::sqrt(S / nd))) + E) - math::exp(C / nd);
}
bool Ackley::has_gradient() const { return true; }
void Ackley::gradient(std::span<const double> x, std::span<double> g) const {
    double S, C;
    ackley_sums(x, S, C);
    const double nd = static_cast<double>(x.size());
    const double mean = S / nd;
    const double d = (TWO_PI / nd) * math::exp(C / nd);
    double k = 0.0;
    if (mean > 0.0) {
        const double r = std::sqrt(mean);
        k = (math::exp(-0.2 * r) * 4.0) / (r * nd);
    }
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = math::sin(x[i] * TWO_PI) * d + k * x[i];
}
std::optional<Optimum> Ackley::optimum() const { return zeros(n); }

SCALABLE_COMMON(Griewank, 1)
Range Griewank::gene_bounds(std::size_t) const { return {-600.0, 600.0}; }
double Griewank::value(std::span<const double> x) const {
    double s = -0.0, p = 1.0;
    in_blocks(
        x, lanes::cos_each,
        [&](std::size_t i) { return x[i] / std::sqrt(static_cast<double>(i + 1)); },
        [&](std::size_t i, double c) {
            s += x[i] * x[i];
            p *= c;
        });
    return (s / 4000.0 + 1.0) - p;
}
bool Griewank::has_gradient() const { return true; }
void Griewank::gradient(std::span<const double> x, std::span<double> g) const {
    // Prefix products in the slot, then the suffix pass overwrites them.
    double l = 1.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = l;
        l *= math::cos(x[i] / std::sqrt(static_cast<double>(i + 1)));
    }
    double r = 1.0;
    for (std::size_t i = x.size(); i-- > 0;) {
        const double root = std::sqrt(static_cast<double>(i + 1));
        const math::SinCos sc = math::sincos(x[i] / root);
        g[i] = (sc.sin / root) * (g[i] * r) + x[i] / 2000.0;
        r *= sc.cos;
    }
}
std::optional<Optimum> Griewank::optimum() const { return zeros(n); }

SCALABLE_COMMON(Schwefel2_26, 1)
Range Schwefel2_26::gene_bounds(std::size_t) const { return {-500.0, 500.0}; }
double Schwefel2_26::value(std::span<const double> x) const {
    double s = -0.0;
    in_blocks(
        x, lanes::sin_each, [&](std::size_t i) { return std::sqrt(std::fabs(x[i])); },
        [&](std::size_t i, double sn) { s += x[i] * sn; });
    return -s;
}
bool Schwefel2_26::has_gradient() const { return true; }
void Schwefel2_26::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == 0.0) {
            g[i] = 0.0;
            continue;
        }
        const double r = std::sqrt(std::fabs(x[i]));
        const math::SinCos sc = math::sincos(r);
        g[i] = -((r * 0.5) * sc.cos + sc.sin);
    }
}
std::optional<Optimum> Schwefel2_26::optimum() const {
    return filled(n, 420.96874635998205, static_cast<double>(n) * -418.9828872724337);
}

SCALABLE_COMMON(Levy, 1)
Range Levy::gene_bounds(std::size_t) const { return {-10.0, 10.0}; }
double Levy::value(std::span<const double> x) const {
    const std::size_t m = x.size();
    auto w = [&](std::size_t i) { return (x[i] - 1.0) * 0.25 + 1.0; };
    const double s1 = math::sin(PI * w(0));
    double sum = -0.0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double wi = w(i);
        const double t = math::sin(PI * wi + 1.0);
        sum += sq(wi - 1.0) * (10.0 * (t * t) + 1.0);
    }
    const double wn = w(m - 1);
    const double t = math::sin(wn * TWO_PI);
    return (s1 * s1 + sum) + sq(wn - 1.0) * (t * t + 1.0);
}
bool Levy::has_gradient() const { return true; }
void Levy::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    for (std::size_t i = 0; i < m; ++i) {
        const double wi = (x[i] - 1.0) * 0.25 + 1.0;
        const double first = i == 0 ? PI * math::sin(wi * TWO_PI) : 0.0;
        double own;
        if (i + 1 < m) {
            const math::SinCos sc = math::sincos(PI * wi + 1.0);
            own = (((sq(wi - 1.0) * 20.0) * PI) * sc.sin) * sc.cos +
                  (2.0 * (wi - 1.0)) * (10.0 * (sc.sin * sc.sin) + 1.0);
        } else {
            const math::SinCos sc = math::sincos(wi * TWO_PI);
            own = (((sq(wi - 1.0) * 4.0) * PI) * sc.sin) * sc.cos +
                  (2.0 * (wi - 1.0)) * (sc.sin * sc.sin + 1.0);
        }
        g[i] = 0.25 * (first + own);
    }
}
std::optional<Optimum> Levy::optimum() const { return ones(n); }

SCALABLE_COMMON(StyblinskiTang, 1)
Range StyblinskiTang::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double StyblinskiTang::value(std::span<const double> x) const {
    double s = -0.0;
    for (double v : x) s += 5.0 * v + ((v * v) * (v * v) - (16.0 * v) * v);
    return s * 0.5;
}
bool StyblinskiTang::has_gradient() const { return true; }
void StyblinskiTang::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        g[i] = (((v * v) * v + (v * v) * v) - v * 16.0) + 2.5;
    }
}
std::optional<Optimum> StyblinskiTang::optimum() const {
    return filled(n, -2.903534027771177, static_cast<double>(n) * -39.16616570377141);
}

namespace {
double pow20(double s) {
    const double t = (s * s) * (s * s);
    return ((t * t) * (t * t)) * t;
}
// One Michalewicz term for coefficient c, as the value computes it.
double michalewicz_term(double c, double x) {
    const double s = math::sin(((c * x) * x) / PI);
    return (-math::sin(x)) * pow20(s);
}
}  // namespace

SCALABLE_COMMON(Michalewicz, 1)
Range Michalewicz::gene_bounds(std::size_t) const { return {0.0, PI}; }
double Michalewicz::value(std::span<const double> x) const {
    double f = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = static_cast<double>(i + 1);
        const double s = math::sin(((c * x[i]) * x[i]) / PI);
        f -= pow20(s) * math::sin(x[i]);
    }
    return f;
}
bool Michalewicz::has_gradient() const { return true; }
void Michalewicz::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double c = static_cast<double>(i + 1);
        const math::SinCos u = math::sincos(((c * x[i]) * x[i]) / PI);
        const math::SinCos v = math::sincos(x[i]);
        double s16 = u.sin * u.sin;
        s16 = s16 * s16;
        s16 = s16 * s16;
        s16 = s16 * s16;
        const double s19 = s16 * (u.sin * (u.sin * u.sin));
        const double chain = (((((20.0 * v.sin) * s19) * u.cos) * 2.0) * c) * x[i];
        g[i] = ((-v.cos) * s19) * u.sin - chain / PI;
    }
}
std::optional<Optimum> Michalewicz::optimum() const {
    std::vector<double> p(n);
    // Coordinates are independent searches: shared over the pool, same bits.
    parallel::for_each_range(n, 1024, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) p[i] = michalewicz_minimizer(i);
    });
    const double value = Michalewicz(n).value(p);
    return single(std::move(p), value);
}

double michalewicz_minimizer(std::size_t index) {
    constexpr double HALF_PI = 1.5707963267948966;
    constexpr double RATIO = 0.6180339887498949;
    const std::size_t count = index + 1;
    const double c = static_cast<double>(count);
    auto g = [c](double x) { return michalewicz_term(c, x); };
    auto lo_of = [&](std::size_t k) { return PI * std::sqrt(static_cast<double>(k) / c); };
    auto hi_of = [&](std::size_t k) { return PI * std::sqrt(static_cast<double>(k + 1) / c); };

    auto search = [&](std::size_t k) {
        double lo = lo_of(k), hi = hi_of(k);
        const double o = (hi - lo) * RATIO;
        double d = lo + o, e = hi - o;
        double fd = g(d), fe = g(e);
        for (int step = 0; step < 200; ++step) {
            if (std::max(std::fabs(hi), 1.0) * 2.220446049250313e-16 >= hi - lo) break;
            if (fd >= fe) {  // a NaN on either side keeps the upper part
                hi = d;
                d = e;
                fd = fe;
                e = hi + (hi - lo) * -RATIO;
                fe = g(e);
            } else {
                lo = e;
                e = d;
                fe = fd;
                d = lo + (hi - lo) * RATIO;
                fd = g(d);
            }
        }
        return (fe > fd || fe != fe || fd != fd) ? d : e;
    };

    // The first lobe reaching pi/2, or the last: the test only turns from
    // false to true as k grows, so a walk from near c/4 finds the same lobe
    // as a walk from 0, in a few steps instead of c/4.
    auto starts = [&](std::size_t k) { return k + 1 >= count || hi_of(k) >= HALF_PI; };
    std::size_t k0 = std::min(count - 1, count / 4);
    while (k0 > 0 && starts(k0 - 1)) --k0;
    while (!starts(k0)) ++k0;
    double best_x = search(k0);
    double best = g(best_x);

    auto visit = [&](std::size_t k) {
        const double lo = lo_of(k), hi = hi_of(k);
        double bound;
        if (lo <= HALF_PI && HALF_PI <= hi) {
            bound = -1.0;
        } else {
            const double a = math::sin(lo), b = math::sin(hi);
            // The other operand when one is NaN.
            const double m = (a != a) ? b : (b != b) ? a : std::max(a, b);
            bound = -m;
        }
        if (bound >= best) return false;
        const double x = search(k);
        const double v = g(x);
        if (v < best) {
            best = v;
            best_x = x;
        }
        return true;
    };
    for (std::size_t k = k0; k-- > 0;) {
        if (!visit(k)) break;
    }
    for (std::size_t k = k0 + 1; k < count; ++k) {
        if (!visit(k)) break;
    }
    return best_x;
}

// ---------------------------------------------------------------- penalized, quartic, CEC-style

namespace {
// u(x, a) = 100 (|x| - a)^4 when |x| > a, else 0.
double penalty(double x, double a) {
    const double v = std::fabs(x);
    if (!(v > a)) return 0.0;
    const double d = v - a;
    return ((d * d) * (d * d)) * 100.0;
}
double penalty_slope(double x, double a) {
    const double v = std::fabs(x);
    if (!(v > a)) return 0.0;
    return std::copysign(1.0, x) * (cube(v - a) * 400.0);
}
}  // namespace

SCALABLE_COMMON(Penalized1, 1)
Range Penalized1::gene_bounds(std::size_t) const { return {-50.0, 50.0}; }
double Penalized1::value(std::span<const double> x) const {
    const std::size_t m = x.size();
    auto y = [&](std::size_t i) { return (x[i] + 1.0) * 0.25 + 1.0; };
    const double s = math::sin(PI * y(0));
    double b = -0.0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double t = math::sin(PI * y(i + 1));
        const double yi = y(i);
        b += ((t * t) * 10.0 + 1.0) * ((yi - 1.0) * (yi - 1.0));
    }
    double u = -0.0;
    for (double v : x) u += penalty(v, 10.0);
    const double yn = y(m - 1);
    return (PI / static_cast<double>(m)) * (sq(yn - 1.0) + (b + (s * s) * 10.0)) + u;
}
bool Penalized1::has_gradient() const { return true; }
void Penalized1::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    if (m == 0) return;
    auto y = [&](std::size_t i) { return (x[i] + 1.0) * 0.25 + 1.0; };
    g[0] = math::sin(TWO_PI * y(0)) * 31.41592653589793;
    for (std::size_t i = 1; i < m; ++i) {
        const double yp = y(i - 1), yi = y(i);
        const double t = math::sin(PI * yi);
        g[i - 1] += ((t * t) * 10.0 + 1.0) * (2.0 * (yp - 1.0));
        g[i] += ((sq(yp - 1.0) * 10.0) * PI) * math::sin(TWO_PI * yi);
    }
    g[m - 1] += 2.0 * (y(m - 1) - 1.0);
    const double c = PI / (static_cast<double>(m) * 4.0);
    for (std::size_t i = 0; i < m; ++i) g[i] = g[i] * c + penalty_slope(x[i], 10.0);
}
std::optional<Optimum> Penalized1::optimum() const { return filled(n, -1.0, 0.0); }

SCALABLE_COMMON(Penalized2, 1)
Range Penalized2::gene_bounds(std::size_t) const { return {-50.0, 50.0}; }
double Penalized2::value(std::span<const double> x) const {
    const std::size_t m = x.size();
    double e = -0.0;
    for (std::size_t i = 0; i + 1 < m; ++i) {
        const double t = math::sin(9.42477796076938 * x[i + 1]);
        e += sq(x[i] - 1.0) * (t * t + 1.0);
    }
    double u = -0.0;
    for (double v : x) u += penalty(v, 5.0);
    const double xn = x[m - 1];
    const double t2 = math::sin(TWO_PI * xn);
    const double t3 = math::sin(9.42477796076938 * x[0]);
    return (sq(xn - 1.0) * (t2 * t2 + 1.0) + (e + t3 * t3)) * 0.1 + u;
}
bool Penalized2::has_gradient() const { return true; }
void Penalized2::gradient(std::span<const double> x, std::span<double> g) const {
    const std::size_t m = x.size();
    if (m == 0) return;
    g[0] = math::sin(18.84955592153876 * x[0]) * 9.42477796076938;
    for (std::size_t i = 1; i < m; ++i) {
        const double t = math::sin(9.42477796076938 * x[i]);
        g[i - 1] += (t * t + 1.0) * (2.0 * (x[i - 1] - 1.0));
        g[i] += (sq(x[i - 1] - 1.0) * 9.42477796076938) * math::sin(18.84955592153876 * x[i]);
    }
    const double e = x[m - 1] - 1.0;
    const math::SinCos sc = math::sincos(TWO_PI * x[m - 1]);
    g[m - 1] += ((((e * e) * 4.0) * PI) * sc.sin) * sc.cos + (sc.sin * sc.sin + 1.0) * (e + e);
    for (std::size_t i = 0; i < m; ++i) g[i] = g[i] * 0.1 + penalty_slope(x[i], 5.0);
}
std::optional<Optimum> Penalized2::optimum() const { return ones(n); }

SCALABLE_COMMON(Discus, 2)
Range Discus::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double Discus::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 1; i < x.size(); ++i) s += x[i] * x[i];
    return (1e6 * x[0]) * x[0] + s;
}
bool Discus::has_gradient() const { return true; }
void Discus::gradient(std::span<const double> x, std::span<double> g) const {
    if (x.empty()) return;
    g[0] = x[0] * 2000000.0;
    for (std::size_t i = 1; i < x.size(); ++i) g[i] = x[i] + x[i];
}
std::optional<Optimum> Discus::optimum() const { return zeros(n); }

SCALABLE_COMMON(BentCigar, 2)
Range BentCigar::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double BentCigar::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 1; i < x.size(); ++i) s += x[i] * x[i];
    return x[0] * x[0] + s * 1000000.0;
}
bool BentCigar::has_gradient() const { return true; }
void BentCigar::gradient(std::span<const double> x, std::span<double> g) const {
    if (x.empty()) return;
    g[0] = 2.0 * x[0];
    for (std::size_t i = 1; i < x.size(); ++i) g[i] = x[i] * 2000000.0;
}
std::optional<Optimum> BentCigar::optimum() const { return zeros(n); }

namespace {
double elliptic_weight(std::size_t i, std::size_t m) {
    return math::powf(1e6, static_cast<double>(i) / static_cast<double>(m - 1));
}
}  // namespace

SCALABLE_COMMON(HighConditionedElliptic, 2)
Range HighConditionedElliptic::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
double HighConditionedElliptic::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += (elliptic_weight(i, x.size()) * x[i]) * x[i];
    return s;
}
bool HighConditionedElliptic::has_gradient() const { return true; }
void HighConditionedElliptic::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = (elliptic_weight(i, x.size()) * 2.0) * x[i];
}
std::optional<Optimum> HighConditionedElliptic::optimum() const { return zeros(n); }

namespace {
double power_exponent(std::size_t i, std::size_t m) {
    const double d = static_cast<double>(m > 1 ? m - 1 : 1);
    return (static_cast<double>(i) * 4.0) / d + 2.0;
}
}  // namespace

SCALABLE_COMMON(DifferentPowers, 2)
Range DifferentPowers::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double DifferentPowers::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        s += math::powf(std::fabs(x[i]), power_exponent(i, x.size()));
    }
    return std::sqrt(s);
}
bool DifferentPowers::has_gradient() const { return true; }
void DifferentPowers::gradient(std::span<const double> x, std::span<double> g) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        s += math::powf(std::fabs(x[i]), power_exponent(i, x.size()));
    }
    if (!(s > 0.0 || s != s)) return;
    const double half = 0.5 / std::sqrt(s);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double e = power_exponent(i, x.size());
        g[i] = signum(x[i]) * (math::powf(std::fabs(x[i]), e - 1.0) * (half * e));
    }
}
std::optional<Optimum> DifferentPowers::optimum() const { return zeros(n); }

namespace {
struct Oscillated {
    double z = 0.0;      // the transformed, scaled gene
    double scale = 0.0;  // s_i
    double l = 0.0;      // ln |x|
    double ca = 0.0, cb = 0.0;
};
Oscillated oscillate(double x, std::size_t i, std::size_t m) {
    Oscillated o;
    const double d = static_cast<double>(m > 1 ? m - 1 : 1);
    double t = 0.0;
    if (x != 0.0) {
        o.l = math::ln(std::fabs(x));
        if (x > 0.0) {
            o.ca = 10.0;
            o.cb = 7.9;
        } else {
            o.ca = 5.5;
            o.cb = 3.1;
        }
        t = signum(x) * math::exp(0.049 * (math::sin(o.cb * o.l) + math::sin(o.ca * o.l)) + o.l);
    }
    double s = math::powf(10.0, (static_cast<double>(i) * 0.5) / d);
    if (i % 2 == 0 && t > 0.0) s = s * 10.0;
    o.scale = s;
    o.z = t * s;
    return o;
}
double outside(double x) {
    const double v = std::fabs(x) - 5.0;
    return v > 0.0 ? v : 0.0;
}
}  // namespace

SCALABLE_COMMON(BucheRastrigin, 2)
Range BucheRastrigin::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double BucheRastrigin::value(std::span<const double> x) const {
    double c = -0.0, zz = -0.0, p = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double z = oscillate(x[i], i, x.size()).z;
        c += math::cos(z * TWO_PI);
        zz += z * z;
        p += sq(outside(x[i]));
    }
    return ((static_cast<double>(x.size()) - c) * 10.0 + zz) + p * 100.0;
}
bool BucheRastrigin::has_gradient() const { return true; }
void BucheRastrigin::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i];
        const double p = v != v ? NAN_ : std::copysign(1.0, v) * (outside(v) * 200.0);
        if (v == 0.0) {
            g[i] = p;
            continue;
        }
        const Oscillated o = oscillate(v, i, x.size());
        const double inner =
            (1.0 + 0.049 * (o.cb * math::cos(o.cb * o.l) + o.ca * math::cos(o.ca * o.l))) *
            math::exp(0.049 * (math::sin(o.cb * o.l) + math::sin(o.ca * o.l)));
        g[i] = p + ((2.0 * o.z + math::sin(TWO_PI * o.z) * 62.83185307179586) * o.scale) * inner;
    }
}
std::optional<Optimum> BucheRastrigin::optimum() const { return zeros(n); }

namespace {
void square_and_sum(std::span<const double> x, double& S, double& T) {
    S = 0.0;
    T = 0.0;
    for (double v : x) {
        S += v * v;
        T += v;
    }
}
}  // namespace

SCALABLE_COMMON(HappyCat, 1)
Range HappyCat::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double HappyCat::value(std::span<const double> x) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    return (math::powf(std::fabs(S - nd), 0.25) + (S * 0.5 + T) / nd) + 0.5;
}
bool HappyCat::has_gradient() const { return true; }
void HappyCat::gradient(std::span<const double> x, std::span<double> g) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    const double D = S - nd;
    const double k = (D != 0.0 || D != D) ? (math::powf(std::fabs(D), 0.25) * 0.5) / D : 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) g[i] = (x[i] + 1.0) / nd + k * x[i];
}
std::optional<Optimum> HappyCat::optimum() const { return filled(n, -1.0, 0.0); }

SCALABLE_COMMON(HgBat, 1)
Range HgBat::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double HgBat::value(std::span<const double> x) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    return ((S * 0.5 + T) / nd + std::sqrt(std::fabs(S * S - T * T))) + 0.5;
}
bool HgBat::has_gradient() const { return true; }
void HgBat::gradient(std::span<const double> x, std::span<double> g) const {
    double S, T;
    square_and_sum(x, S, T);
    const double nd = static_cast<double>(x.size());
    const double b = S * S - T * T;
    const double k = (b != 0.0 || b != b) ? std::sqrt(std::fabs(b)) / b : 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = (x[i] + 1.0) / nd + ((S + S) * x[i] - T) * k;
    }
}
std::optional<Optimum> HgBat::optimum() const { return filled(n, -1.0, 0.0); }

SCALABLE_COMMON(NonContinuousRastrigin, 1)
Range NonContinuousRastrigin::gene_bounds(std::size_t) const { return {-5.12, 5.12}; }
double NonContinuousRastrigin::value(std::span<const double> x) const {
    // Halves round away from zero; a NaN stays NaN.
    const auto y = [&](std::size_t i) {
        const double v = x[i];
        return std::fabs(v) < 0.5 ? v : std::round(v * 2.0) * 0.5;
    };
    double s = -0.0;
    in_blocks(
        x, lanes::cos_each, [&](std::size_t i) { return y(i) * TWO_PI; },
        [&](std::size_t i, double c) {
            const double yi = y(i);
            s += (yi * yi - c * 10.0) + 10.0;
        });
    return s;
}
bool NonContinuousRastrigin::has_gradient() const { return false; }
void NonContinuousRastrigin::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> NonContinuousRastrigin::optimum() const { return zeros(n); }

namespace {
constexpr std::size_t TERMS = 21;
struct Powers {
    std::array<double, TERMS> a{}, b{};
    constexpr Powers() {
        double pa = 1.0, pb = 1.0;
        for (std::size_t k = 0; k < TERMS; ++k) {
            a[k] = pa;
            b[k] = pb;
            pa *= 0.5;
            pb *= 3.0;
        }
    }
};
constexpr Powers WEIERSTRASS;

double weierstrass_sum(double shifted) {
    std::array<double, TERMS> arg, c;
    for (std::size_t k = 0; k < TERMS; ++k) arg[k] = (WEIERSTRASS.b[k] * TWO_PI) * shifted;
    lanes::cos_each(arg, c);
    double s = -0.0;
    for (std::size_t k = 0; k < TERMS; ++k) s += c[k] * WEIERSTRASS.a[k];
    return s;
}
}  // namespace

SCALABLE_COMMON(Weierstrass, 1)
Range Weierstrass::gene_bounds(std::size_t) const { return {-0.5, 0.5}; }
double Weierstrass::value(std::span<const double> x) const {
    const double C = weierstrass_sum(0.5);
    double s = -0.0;
    for (double v : x) s += weierstrass_sum(v + 0.5);
    return s - C * static_cast<double>(x.size());
}
bool Weierstrass::has_gradient() const { return true; }
void Weierstrass::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        double s = -0.0;
        for (std::size_t k = 0; k < TERMS; ++k) {
            const double a = WEIERSTRASS.a[k], b = WEIERSTRASS.b[k];
            s += math::sin((b * TWO_PI) * x[i]) * (((a + a) * PI) * b);
        }
        g[i] = s;
    }
}
std::optional<Optimum> Weierstrass::optimum() const { return zeros(n); }

SCALABLE_COMMON(Katsuura, 1)
Range Katsuura::gene_bounds(std::size_t) const { return {-5.0, 5.0}; }
double Katsuura::value(std::span<const double> x) const {
    const double nd = static_cast<double>(x.size());
    const double p = math::powf(nd, 1.2);
    const double e = 10.0 / p;
    double prod = 1.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        double r = -0.0;
        double two = 1.0;
        for (int j = 1; j <= 31; ++j) {
            two *= 2.0;
            const double t = x[i] * two;
            r += std::fabs(t - std::round(t)) / two;
        }
        const double t = x[i] * 4294967296.0;
        r += std::fabs(t - std::round(t)) * 0x1p-32;
        prod *= math::powf(static_cast<double>(i + 1) * r + 1.0, e);
    }
    const double q = 10.0 / (nd * nd);
    return prod * q - q;
}
bool Katsuura::has_gradient() const { return false; }
void Katsuura::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Katsuura::optimum() const { return zeros(n); }

Quartic::Quartic(std::size_t n_) : n(n_) { at_least(n_, 1, name); }
Quartic Quartic::noisy(std::size_t n) {
    Quartic q(n);
    q.noise = true;
    return q;
}
BOX(Quartic)
Range Quartic::gene_bounds(std::size_t) const { return {-1.28, 1.28}; }
namespace {
std::uint64_t mix(std::uint64_t z) {
    z ^= z >> 30;
    z *= 0xbf58476d1ce4e5b9ull;
    z ^= z >> 27;
    z *= 0x94d049bb133111ebull;
    z ^= z >> 31;
    return z;
}
}  // namespace
double Quartic::value(std::span<const double> x) const {
    double s = -0.0;
    for (std::size_t i = 0; i < x.size(); ++i) s += static_cast<double>(i + 1) * fourth(x[i]);
    if (!noise) return s;
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (double v : x) h = mix(h ^ std::bit_cast<std::uint64_t>(v)) + 0x9e3779b97f4a7c15ull;
    return s + static_cast<double>(mix(h) >> 11) * 0x1p-53;
}
bool Quartic::has_gradient() const { return !noise; }
void Quartic::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < x.size(); ++i) {
        g[i] = cube(x[i]) * (4.0 * static_cast<double>(i + 1));
    }
}
std::optional<Optimum> Quartic::optimum() const {
    if (noise) return std::nullopt;
    return zeros(n);
}

SCALABLE_COMMON(SchafferF7, 2)
Range SchafferF7::gene_bounds(std::size_t) const { return {-100.0, 100.0}; }
namespace {
double schaffer_f7_sum(std::span<const double> x) {
    double a = -0.0;
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double s = std::sqrt(x[i + 1] * x[i + 1] + x[i] * x[i]);
        const double t = math::sin(math::powf(s, 0.2) * 50.0);
        a += (t * t + 1.0) * std::sqrt(s);
    }
    return a;
}
}  // namespace
double SchafferF7::value(std::span<const double> x) const {
    const double d = static_cast<double>(x.size() > 1 ? x.size() - 1 : 1);
    const double a = schaffer_f7_sum(x);
    return (a / d) * (a / d);
}
bool SchafferF7::has_gradient() const { return true; }
void SchafferF7::gradient(std::span<const double> x, std::span<double> g) const {
    const double d = static_cast<double>(x.size() > 1 ? x.size() - 1 : 1);
    const double a = schaffer_f7_sum(x);
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        const double q = x[i + 1] * x[i + 1] + x[i] * x[i];
        if (!(q > 0.0)) continue;
        const double s = std::sqrt(q);
        const double r = std::sqrt(s);
        const double p = math::powf(s, 0.2);
        const math::SinCos sc = math::sincos(p * 50.0);
        const double c = sc.sin * sc.sin + 1.0;
        const double k = c / (2.0 * r) + (p * (sc.cos * (sc.sin * 20.0))) / r;
        g[i] += (k * x[i]) / s;
        g[i + 1] += (k * x[i + 1]) / s;
    }
    const double f = (a + a) / (d * d);
    for (std::size_t j = 0; j < x.size(); ++j) g[j] *= f;
}
std::optional<Optimum> SchafferF7::optimum() const { return zeros(n); }

// ---------------------------------------------------------------- two variables

namespace {
constexpr double K3 = 9.42477796076938;
constexpr double K4 = 12.566370614359172;
Optimum origin2() { return single({0.0, 0.0}, 0.0); }
}  // namespace

#define FIXED_RANGE(T, LO, HI) \
    BOX(T)                     \
    Range T::gene_bounds(std::size_t) const { return {LO, HI}; }

FIXED_RANGE(Beale, -4.5, 4.5)
double Beale::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    const double t1 = (1.5 - a) + a * b;
    const double t2 = (2.25 - a) + (a * b) * b;
    const double t3 = (2.625 - a) + a * ((b * b) * b);
    return (t1 * t1 + t2 * t2) + t3 * t3;
}
bool Beale::has_gradient() const { return true; }
void Beale::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = x[0], b = x[1];
    const double t1 = (1.5 - a) + a * b;
    const double t2 = (2.25 - a) + (a * b) * b;
    const double t3 = (2.625 - a) + a * ((b * b) * b);
    const double p = ((b - 1.0) * t1 + (b * b - 1.0) * t2) + (b * (b * b) - 1.0) * t3;
    g[0] = p + p;
    g[1] = (a + a) * ((t1 + ((t2 + t2) * b)) + ((t3 * 3.0) * b) * b);
}
std::optional<Optimum> Beale::optimum() const { return single({3.0, 0.5}, 0.0); }

FIXED_RANGE(Booth, -10.0, 10.0)
double Booth::value(std::span<const double> x) const {
    const double a = (x[0] + (x[1] + x[1])) - 7.0;
    const double b = (x[1] + (x[0] + x[0])) - 5.0;
    return a * a + b * b;
}
bool Booth::has_gradient() const { return true; }
void Booth::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = (x[0] + (x[1] + x[1])) - 7.0;
    const double b = (x[1] + (x[0] + x[0])) - 5.0;
    g[0] = (a + a) + 4.0 * b;
    g[1] = (b + b) + 4.0 * a;
}
std::optional<Optimum> Booth::optimum() const { return single({1.0, 3.0}, 0.0); }

FIXED_RANGE(Matyas, -10.0, 10.0)
double Matyas::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    return (b * b + a * a) * 0.26 + (a * -0.48) * b;
}
bool Matyas::has_gradient() const { return true; }
void Matyas::gradient(std::span<const double> x, std::span<double> g) const {
    g[0] = 0.52 * x[0] - 0.48 * x[1];
    g[1] = 0.52 * x[1] - 0.48 * x[0];
}
std::optional<Optimum> Matyas::optimum() const { return origin2(); }

namespace {
double bohachevsky_s(std::span<const double> x) { return x[0] * x[0] + (x[1] + x[1]) * x[1]; }
}  // namespace

FIXED_RANGE(Bohachevsky1, -100.0, 100.0)
double Bohachevsky1::value(std::span<const double> x) const {
    return ((bohachevsky_s(x) - 0.3 * math::cos(K3 * x[0])) - 0.4 * math::cos(K4 * x[1])) + 0.7;
}
bool Bohachevsky1::has_gradient() const { return true; }
void Bohachevsky1::gradient(std::span<const double> x, std::span<double> g) const {
    g[0] = 2.0 * x[0] + 2.827433388230814 * math::sin(K3 * x[0]);
    g[1] = 4.0 * x[1] + 5.026548245743669 * math::sin(K4 * x[1]);
}
std::optional<Optimum> Bohachevsky1::optimum() const { return origin2(); }

FIXED_RANGE(Bohachevsky2, -100.0, 100.0)
double Bohachevsky2::value(std::span<const double> x) const {
    return (bohachevsky_s(x) - (0.3 * math::cos(K3 * x[0])) * math::cos(K4 * x[1])) + 0.3;
}
bool Bohachevsky2::has_gradient() const { return true; }
void Bohachevsky2::gradient(std::span<const double> x, std::span<double> g) const {
    g[0] = 2.0 * x[0] + (2.827433388230814 * math::sin(K3 * x[0])) * math::cos(K4 * x[1]);
    g[1] = 4.0 * x[1] + (3.7699111843077517 * math::cos(K3 * x[0])) * math::sin(K4 * x[1]);
}
std::optional<Optimum> Bohachevsky2::optimum() const { return origin2(); }

FIXED_RANGE(Bohachevsky3, -100.0, 100.0)
double Bohachevsky3::value(std::span<const double> x) const {
    return (bohachevsky_s(x) - 0.3 * math::cos(K3 * x[0] + K4 * x[1])) + 0.3;
}
bool Bohachevsky3::has_gradient() const { return true; }
void Bohachevsky3::gradient(std::span<const double> x, std::span<double> g) const {
    const double s = math::sin(K3 * x[0] + K4 * x[1]);
    g[0] = 2.0 * x[0] + 2.827433388230814 * s;
    g[1] = 4.0 * x[1] + 3.7699111843077517 * s;
}
std::optional<Optimum> Bohachevsky3::optimum() const { return origin2(); }

FIXED_RANGE(ThreeHumpCamel, -5.0, 5.0)
double ThreeHumpCamel::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    return (((q * q) / 6.0 + (2.0 - 1.05 * q)) * q + a * b) + b * b;
}
bool ThreeHumpCamel::has_gradient() const { return true; }
void ThreeHumpCamel::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    g[0] = ((q * q) * a + (4.0 * a - 4.2 * (a * q))) + b;
    g[1] = 2.0 * b + a;
}
std::optional<Optimum> ThreeHumpCamel::optimum() const { return origin2(); }

FIXED_RANGE(SixHumpCamel, -5.0, 5.0)
double SixHumpCamel::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    const double v = ((((4.0 * b) * b) - 4.0) * b) * b;
    const double u = a * b + ((q * q) / 3.0 + (4.0 - 2.1 * q)) * q;
    return v + u;
}
bool SixHumpCamel::has_gradient() const { return true; }
void SixHumpCamel::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = x[0], b = x[1];
    const double q = a * a;
    const double w = (q * q) * a;
    g[0] = ((w + w) + (8.0 * a - 8.4 * (a * q))) + b;
    g[1] = (a - 8.0 * b) + 16.0 * ((b * b) * b);
}
std::optional<Optimum> SixHumpCamel::optimum() const {
    Optimum o = single({0.08984201310031806, -0.7126564030207396}, -1.0316284534898774);
    o.points.emplace_back(std::vector<double>{-0.08984201310031806, 0.7126564030207396});
    return o;
}

FIXED_RANGE(Himmelblau, -5.0, 5.0)
double Himmelblau::value(std::span<const double> x) const {
    const double a = (x[0] * x[0] + x[1]) - 11.0;
    const double b = (x[0] + x[1] * x[1]) - 7.0;
    return a * a + b * b;
}
bool Himmelblau::has_gradient() const { return true; }
void Himmelblau::gradient(std::span<const double> x, std::span<double> g) const {
    const double a = (x[0] * x[0] + x[1]) - 11.0;
    const double b = (x[0] + x[1] * x[1]) - 7.0;
    g[0] = 2.0 * b + (4.0 * x[0]) * a;
    g[1] = 2.0 * a + (4.0 * x[1]) * b;
}
std::optional<Optimum> Himmelblau::optimum() const {
    Optimum o = single({3.0, 2.0}, 0.0);
    o.points.emplace_back(std::vector<double>{-2.805118086952745, 3.131312518250573});
    o.points.emplace_back(std::vector<double>{-3.779310253377747, -3.2831859912861696});
    o.points.emplace_back(std::vector<double>{3.5844283403304917, -1.8481265269644036});
    return o;
}

BOX(Branin)
Range Branin::gene_bounds(std::size_t i) const {
    return i == 0 ? Range{-5.0, 10.0} : Range{0.0, 15.0};
}
namespace {
constexpr double BRANIN_B = 0.12918450914398066;
constexpr double BRANIN_C = 1.5915494309189535;
constexpr double BRANIN_S = 9.602112642270262;
double branin_u(std::span<const double> x) {
    return (((-BRANIN_B * x[0]) * x[0] + x[1]) + BRANIN_C * x[0]) - 6.0;
}
}  // namespace
double Branin::value(std::span<const double> x) const {
    const double u = branin_u(x);
    return (u * u + BRANIN_S * math::cos(x[0])) + 10.0;
}
bool Branin::has_gradient() const { return true; }
void Branin::gradient(std::span<const double> x, std::span<double> g) const {
    const double u = branin_u(x);
    g[0] = (BRANIN_C - 0.2583690182879613 * x[0]) * (u + u) - BRANIN_S * math::sin(x[0]);
    g[1] = u + u;
}
std::optional<Optimum> Branin::optimum() const {
    Optimum o = single({-PI, 12.275}, 0.3978873577297384);
    o.points.emplace_back(std::vector<double>{PI, 2.275});
    o.points.emplace_back(std::vector<double>{9.42477796076938, 2.475});
    return o;
}

FIXED_RANGE(GoldsteinPrice, -2.0, 2.0)
namespace {
struct Goldstein {
    double p, a, q, b, t1, t2;
    explicit Goldstein(std::span<const double> x) {
        const double u = x[0], v = x[1];
        p = (u + v) + 1.0;
        a = ((((19.0 - 14.0 * u) + (3.0 * u) * u) - 14.0 * v) + (6.0 * u) * v) + (3.0 * v) * v;
        q = (u + u) - 3.0 * v;
        b = ((((18.0 - 32.0 * u) + (12.0 * u) * u) + 48.0 * v) - (36.0 * u) * v) + (27.0 * v) * v;
        t1 = 1.0 + (p * p) * a;
        t2 = 30.0 + (q * q) * b;
    }
};
}  // namespace
double GoldsteinPrice::value(std::span<const double> x) const {
    const Goldstein k(x);
    return k.t2 * k.t1;
}
bool GoldsteinPrice::has_gradient() const { return true; }
void GoldsteinPrice::gradient(std::span<const double> x, std::span<double> g) const {
    const Goldstein k(x);
    const double u = x[0], v = x[1];
    const double common = ((6.0 * u - 14.0) + 6.0 * v) * (k.p * k.p) + (2.0 * k.p) * k.a;
    g[0] = (((24.0 * u - 32.0) - 36.0 * v) * (k.q * k.q) + (4.0 * k.q) * k.b) * k.t1 +
           k.t2 * common;
    g[1] = (((48.0 - 36.0 * u) + 54.0 * v) * (k.q * k.q) - (6.0 * k.q) * k.b) * k.t1 +
           k.t2 * common;
}
std::optional<Optimum> GoldsteinPrice::optimum() const { return single({0.0, -1.0}, 3.0); }

FIXED_RANGE(Easom, -100.0, 100.0)
double Easom::value(std::span<const double> x) const {
    const double r = sq(x[1] - PI) + sq(x[0] - PI);
    return math::exp(-r) * ((-math::cos(x[0])) * math::cos(x[1]));
}
bool Easom::has_gradient() const { return true; }
void Easom::gradient(std::span<const double> x, std::span<double> g) const {
    const double r = sq(x[1] - PI) + sq(x[0] - PI);
    const double e = math::exp(-r);
    const math::SinCos a = math::sincos(x[0]);
    const math::SinCos b = math::sincos(x[1]);
    g[0] = (((2.0 * (x[0] - PI)) * a.cos) * b.cos + a.sin * b.cos) * e;
    g[1] = (((2.0 * (x[1] - PI)) * a.cos) * b.cos + b.sin * a.cos) * e;
}
std::optional<Optimum> Easom::optimum() const { return single({PI, PI}, -1.0); }

FIXED_RANGE(SchafferF6, -100.0, 100.0)
double SchafferF6::value(std::span<const double> x) const {
    const double r = x[0] * x[0] + x[1] * x[1];
    const double s = math::sin(std::sqrt(r));
    const double d1 = 0.001 * r + 1.0;
    return (s * s - 0.5) / (d1 * d1) + 0.5;
}
bool SchafferF6::has_gradient() const { return true; }
void SchafferF6::gradient(std::span<const double> x, std::span<double> g) const {
    const double r = x[0] * x[0] + x[1] * x[1];
    const double rho = std::sqrt(r);
    const math::SinCos sc = math::sincos(rho);
    const double nn = sc.sin * sc.sin - 0.5;
    const double d1 = 0.001 * r + 1.0;
    const double d = d1 * d1;
    const double k = r > 0.0 ? (sc.cos * (sc.sin + sc.sin)) / rho : 2.0;
    const double h = (d1 * (nn * -0.004)) / (d * d) + k / d;
    g[0] = x[0] * h;
    g[1] = x[1] * h;
}
std::optional<Optimum> SchafferF6::optimum() const { return origin2(); }

FIXED_RANGE(Eggholder, -512.0, 512.0)
double Eggholder::value(std::span<const double> x) const {
    const double a = x[0], b = x[1];
    const double first = (-(b + 47.0)) * math::sin(std::sqrt(std::fabs((0.5 * a + b) + 47.0)));
    return first - a * math::sin(std::sqrt(std::fabs(a - (b + 47.0))));
}
bool Eggholder::has_gradient() const { return false; }
void Eggholder::gradient(std::span<const double>, std::span<double>) const {}
std::optional<Optimum> Eggholder::optimum() const {
    return single({512.0, 404.2318051137578}, -959.6406627208509, false);
}

// ---------------------------------------------------------------- data tables

namespace {
constexpr double SHEKEL_A[40] = {4, 4, 4, 4, 1, 1, 1, 1, 8, 8, 8, 8, 6, 6, 6, 6, 3, 7, 3, 7,
                                 2, 9, 2, 9, 5, 5, 3, 3, 8, 1, 8, 1, 6, 2, 6, 2, 7, 3.6, 7, 3.6};
constexpr double SHEKEL_C[10] = {0.1, 0.2, 0.2, 0.4, 0.4, 0.6, 0.3, 0.7, 0.5, 0.5};

double shekel_value(std::size_t m, std::span<const double> x) {
    double s = -0.0;
    for (std::size_t i = 0; i < m; ++i) {
        double d2 = -0.0;
        for (std::size_t j = 0; j < 4; ++j) {
            const double d = x[j] - SHEKEL_A[4 * i + j];
            d2 = j == 0 ? d * d : d2 + d * d;
        }
        s += 1.0 / (d2 + SHEKEL_C[i]);
    }
    return -s;
}
}  // namespace

}  // namespace brenvald::problems::classic

namespace brenvald::problems::gradients {

void shekel(std::size_t m, std::span<const double> x, std::span<double> g) {
    expect(x.size() >= 4 && g.size() >= 4 && m >= 1 && m <= 10, "a Shekel gradient of 4 genes");
    for (std::size_t i = 0; i < m; ++i) {
        double d[4];
        double s = 0.0;
        for (std::size_t j = 0; j < 4; ++j) {
            d[j] = x[j] - classic::SHEKEL_A[4 * i + j];
            s = j == 0 ? d[j] * d[j] : s + d[j] * d[j];
        }
        const double t = s + classic::SHEKEL_C[i];
        const double w = 1.0 / (t * t);
        for (std::size_t j = 0; j < 4; ++j) g[j] += (d[j] + d[j]) * w;
    }
}

}  // namespace brenvald::problems::gradients

namespace brenvald::problems::classic {

#define SHEKEL(T, M, P0, P1, P2, P3, V)                                                   \
    FIXED_RANGE(T, 0.0, 10.0)                                                             \
    double T::value(std::span<const double> x) const { return shekel_value(M, x); }       \
    bool T::has_gradient() const { return true; }                                         \
    void T::gradient(std::span<const double> x, std::span<double> g) const {              \
        gradients::shekel(M, x, g);                                                       \
    }                                                                                     \
    std::optional<Optimum> T::optimum() const { return single({P0, P1, P2, P3}, V, false); }

SHEKEL(Shekel5, 5, 4.000037152819676, 4.00013327659156, 4.000037152819676, 4.00013327659156,
       -10.153199679058227)
SHEKEL(Shekel7, 7, 4.000572916185823, 4.000689366185305, 3.9994897088591506, 3.9996061588586316,
       -10.40294056681866)
SHEKEL(Shekel10, 10, 4.000746531592046, 4.000592934138532, 3.9996633980403224,
       3.9995098005868077, -10.536409816692043)

namespace {
constexpr double ALPHA[4] = {1.0, 1.2, 3.0, 3.2};
constexpr double H3_A[12] = {3, 10, 30, 0.1, 10, 35, 3, 10, 30, 0.1, 10, 35};
constexpr double H3_P[12] = {0.3689, 0.117,  0.2673, 0.4699, 0.4387, 0.747,
                             0.1091, 0.8732, 0.5547, 0.03815, 0.5743, 0.8828};
constexpr double H6_A[24] = {10, 3,   17,  3.5, 1.7, 8,  0.05, 10, 17, 0.1, 8,   14,
                             3,  3.5, 1.7, 10,  17,  8,  17,   8,  0.05, 10, 0.1, 14};
constexpr double H6_P[24] = {0.1312, 0.1696, 0.5569, 0.0124, 0.8283, 0.5886,
                             0.2329, 0.4135, 0.8307, 0.3736, 0.1004, 0.9991,
                             0.2348, 0.1451, 0.3522, 0.2883, 0.3047, 0.665,
                             0.4047, 0.8828, 0.8732, 0.5743, 0.1091, 0.0381};

// e_i = exp(-s_i) for the four rows.
void hartmann_terms(std::size_t n, const double* A, const double* P, std::span<const double> x,
                    double (&e)[4]) {
    for (std::size_t i = 0; i < 4; ++i) {
        double s = -0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const double d = x[j] - P[n * i + j];
            s += A[n * i + j] * (d * d);
        }
        e[i] = math::exp(-s);
    }
}
double hartmann_value(std::size_t n, const double* A, const double* P, std::span<const double> x) {
    double e[4];
    hartmann_terms(n, A, P, x, e);
    return -(((e[0] + 1.2 * e[1]) + 3.0 * e[2]) + 3.2 * e[3]);
}
void hartmann_gradient(std::size_t n, const double* A, const double* P, std::span<const double> x,
                       std::span<double> g) {
    double e[4];
    hartmann_terms(n, A, P, x, e);
    for (std::size_t i = 0; i < 4; ++i) {
        const double w = i == 0 ? e[0] + e[0] : ALPHA[i] * e[i] + ALPHA[i] * e[i];
        for (std::size_t j = 0; j < n; ++j) g[j] += (w * A[n * i + j]) * (x[j] - P[n * i + j]);
    }
}
}  // namespace

FIXED_RANGE(Hartmann3, 0.0, 1.0)
double Hartmann3::value(std::span<const double> x) const {
    return hartmann_value(3, H3_A, H3_P, x);
}
bool Hartmann3::has_gradient() const { return true; }
void Hartmann3::gradient(std::span<const double> x, std::span<double> g) const {
    hartmann_gradient(3, H3_A, H3_P, x, g);
}
std::optional<Optimum> Hartmann3::optimum() const {
    return single({0.11461433858967196, 0.5556488499718569, 0.8525469535208658},
                  -3.862782147820755, false);
}

FIXED_RANGE(Hartmann6, 0.0, 1.0)
double Hartmann6::value(std::span<const double> x) const {
    return hartmann_value(6, H6_A, H6_P, x);
}
bool Hartmann6::has_gradient() const { return true; }
void Hartmann6::gradient(std::span<const double> x, std::span<double> g) const {
    hartmann_gradient(6, H6_A, H6_P, x, g);
}
std::optional<Optimum> Hartmann6::optimum() const {
    return single({0.20168951100670543, 0.15001069182345797, 0.476873974221897,
                   0.2753324304940561, 0.31165161660011326, 0.6573005340656204},
                  -3.3223680114155147, false);
}

namespace {
constexpr double LANGERMANN_A[10] = {3, 5, 5, 2, 2, 1, 1, 4, 7, 9};
constexpr double LANGERMANN_C[5] = {1, 2, 5, 2, 3};
double langermann_r(std::size_t i, std::span<const double> x) {
    return sq(x[1] - LANGERMANN_A[2 * i + 1]) + sq(x[0] - LANGERMANN_A[2 * i]);
}
}  // namespace

FIXED_RANGE(Langermann, 0.0, 10.0)
double Langermann::value(std::span<const double> x) const {
    double f = -0.0;
    for (std::size_t i = 0; i < 5; ++i) {
        const double r = langermann_r(i, x);
        const double e = math::exp(r / -PI);
        const double c = math::cos(r * PI);
        f += i == 0 ? e * c : c * (LANGERMANN_C[i] * e);
    }
    return f;
}
bool Langermann::has_gradient() const { return true; }
void Langermann::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < 5; ++i) {
        const double r = langermann_r(i, x);
        const double e = math::exp(r / -PI);
        const math::SinCos sc = math::sincos(r * PI);
        const double k = (-(LANGERMANN_C[i] * e)) * (sc.sin * PI + sc.cos / PI);
        for (std::size_t j = 0; j < 2; ++j) g[j] += (k + k) * (x[j] - LANGERMANN_A[2 * i + j]);
    }
}
std::optional<Optimum> Langermann::optimum() const {
    return single({2.7934022086450367, 1.5972325013283601}, -4.155809291847785, false);
}

namespace {
constexpr double FOX[5] = {-32.0, -16.0, 0.0, 16.0, 32.0};
double sixth(double d) { return ((d * d) * (d * d)) * (d * d); }
double fox_t(std::size_t j, std::span<const double> x, double& d, double& e) {
    d = x[0] - FOX[j % 5];
    e = x[1] - FOX[j / 5];
    return (static_cast<double>(j + 1) + sixth(d)) + sixth(e);
}
double fox_s(std::span<const double> x) {
    double s = 0.002;
    double d, e;
    for (std::size_t j = 0; j < 25; ++j) s += 1.0 / fox_t(j, x, d, e);
    return s;
}
}  // namespace

FIXED_RANGE(ShekelFoxholes, -65.536, 65.536)
double ShekelFoxholes::value(std::span<const double> x) const { return 1.0 / fox_s(x); }
bool ShekelFoxholes::has_gradient() const { return true; }
void ShekelFoxholes::gradient(std::span<const double> x, std::span<double> g) const {
    double gx = 0.0, gy = 0.0;
    for (std::size_t j = 0; j < 25; ++j) {
        double d, e;
        const double t = fox_t(j, x, d, e);
        const double w = 6.0 / (t * t);
        gx -= w * (d * ((d * d) * (d * d)));
        gy -= w * (e * ((e * e) * (e * e)));
    }
    const double s = fox_s(x);
    const double f = -1.0 / (s * s);
    g[0] = gx * f;
    g[1] = gy * f;
}
std::optional<Optimum> ShekelFoxholes::optimum() const {
    return single({-31.97833483565697, -31.978334837300796}, 0.9980038377944502, false);
}

namespace {
constexpr double KOWALIK_A[11] = {0.1957, 0.1947, 0.1735, 0.16,   0.0844, 0.0627,
                                  0.0456, 0.0342, 0.0323, 0.0235, 0.0246};
constexpr double KOWALIK_U[11] = {0.25, 0.5, 1, 2, 4, 6, 8, 10, 12, 14, 16};
}  // namespace

FIXED_RANGE(Kowalik, -5.0, 5.0)
double Kowalik::value(std::span<const double> x) const {
    double f = -0.0;
    for (std::size_t i = 0; i < 11; ++i) {
        const double b = 1.0 / KOWALIK_U[i];
        const double b2 = b * b;
        const double nn = x[1] * b + b2;
        const double dd = (x[2] * b + b2) + x[3];
        const double r = KOWALIK_A[i] - (x[0] * nn) / dd;
        f += r * r;
    }
    return f;
}
bool Kowalik::has_gradient() const { return true; }
void Kowalik::gradient(std::span<const double> x, std::span<double> g) const {
    for (std::size_t i = 0; i < 11; ++i) {
        const double b = 1.0 / KOWALIK_U[i];
        const double b2 = b * b;
        const double nn = x[1] * b + b2;
        const double dd = (x[2] * b + b2) + x[3];
        const double q = x[0] * nn;
        const double r = KOWALIK_A[i] - q / dd;
        const double w = r * -2.0;
        const double t = ((-q) / (dd * dd)) * w;
        g[0] += (w * nn) / dd;
        g[1] += (b * (x[0] * w)) / dd;
        g[2] += b * t;
        g[3] += t;
    }
}
std::optional<Optimum> Kowalik::optimum() const {
    return single({0.1928334529825086, 0.19083623878262915, 0.12311729627785713,
                   0.13576598998153702},
                  0.00030748598780560606, false);
}

}  // namespace brenvald::problems::classic
