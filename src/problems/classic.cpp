// The classic continuous test functions. Every formula is written in the
// order its rounding depends on: sums from -0.0 left to right unless noted,
// products left to right with the coefficient first, x^2 as x*x.
// The functions of each family are in classic_<family>.cpp; here are the
// citations of them all.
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
#include "problems/classic_parts.hpp"
#include "problems/lanes.hpp"
#include "text/fill.hpp"

namespace brenvald::problems::classic {

// ---------------------------------------------------------------- citations

namespace {
// The texts are views of string literals, which live as long as the program, so a view stays valid
// after cite() has returned. This one serves the three functions AxisParallelEllipsoid,
// RotatedHyperEllipsoid and SumOfDifferentPowers; a change here changes what all three report.
constexpr std::string_view ELLIPSOIDS =
    "Schwefel, H.-P. (1981). Numerical Optimization of Computer Models. Wiley.";
// The compiler joins adjacent literals with nothing between them, so each piece but the last has
// to end in its own space: "Problem " and "definitions" give "Problem definitions". Drop that
// space when rewrapping and two words run together, with no diagnostic.
constexpr std::string_view CEC2013 =
    "Liang, J. J., Qu, B. Y., Suganthan, P. N., Hernandez-Diaz, A. G. (2013). Problem "
    "definitions and evaluation criteria for the CEC 2013 special session on real-parameter "
    "optimization.";
// Despite the name, this text is not limited to Penalized1 and Penalized2: Step and Quartic return
// it too.
constexpr std::string_view PENALIZED =
    "Yao, X., Liu, Y., Lin, G. (1999). Evolutionary programming made faster. IEEE Transactions "
    "on Evolutionary Computation 3(2), 82-102.";
// Kept apart from the text because the two do not always travel together: ShekelFoxholes and
// Kowalik return this link beside texts of their own. Changing it therefore touches six functions,
// not just the four that use PENALIZED.
constexpr std::string_view PENALIZED_URL = "https://doi.org/10.1109/4235.771163";
constexpr std::string_view TRID =
    "Adorio, E. P., Diliman, U. P. (2005). MVF - Multivariate test functions library in C for "
    "unconstrained global optimization.";
// Shared by the two-variable functions Booth, Matyas and ThreeHumpCamel, each of which pairs it
// with BOOTH_URL.
constexpr std::string_view BOOTH =
    "Jamil, M., Yang, X.-S. (2013). A literature survey of benchmark functions for global "
    "optimization problems. Int. Journal of Mathematical Modelling and Numerical "
    "Optimisation 4(2), 150-194.";
constexpr std::string_view BOOTH_URL = "https://doi.org/10.1504/IJMMNO.2013.055204";
// Only the text is shared here. The link that goes with it is written out in each of the three
// Bohachevsky methods, so a new link has to be entered three times.
constexpr std::string_view BOHACHEVSKY =
    "Bohachevsky, I. O., Johnson, M. E., Stein, M. L. (1986). Generalized simulated annealing "
    "for function optimization. Technometrics 28(3), 209-217.";
// Used by SixHumpCamel as well as by the three Shekel functions, all of them without a link.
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
// The year in the text is that of the report, 2013, while the constant is named after the 2014
// session it defines, so the two differ on purpose of meaning and not by a slip of numbering
// against CEC2013.
constexpr std::string_view CEC2014 =
    "Liang, J. J., Qu, B. Y., Suganthan, P. N. (2013). Problem definitions and evaluation "
    "criteria for the CEC 2014 special session on single objective real-parameter numerical "
    "optimization.";
// Goes with the CEC2013 text above, not with its neighbour CEC2014. The two links differ only in
// their last digit, so a mix-up is easy to overlook.
constexpr std::string_view CEC2013_URL =
    "https://github.com/P-N-Suganthan/CEC2013";
constexpr std::string_view CEC2014_URL =
    "https://github.com/P-N-Suganthan/CEC2014";
}  // namespace

// Like every cite() here, this reads no field of the object, so the result is the same for any
// dimension or state of the problem. The braces fill the Citation by position: first the reference
// text, then the link.
Citation Sphere::cite() const {
    return {"De Jong, K. A. (1975). An analysis of the behavior of a class of genetic adaptive "
            "systems. PhD thesis, University of Michigan.",
            "https://www.sfu.ca/~ssurjano/spheref.html"};
}
// std::nullopt in the second place records that there is no link, which an empty string would not
// express. Code that uses the link has to allow for its absence.
Citation AxisParallelEllipsoid::cite() const { return {ELLIPSOIDS, std::nullopt}; }
Citation RotatedHyperEllipsoid::cite() const { return {ELLIPSOIDS, std::nullopt}; }
Citation SumOfDifferentPowers::cite() const { return {ELLIPSOIDS, std::nullopt}; }
// The three methods from here on cite the same book in separate literals that differ only in the
// problem number, 1.2, 2.21 or 2.22. A correction to the book's details has to be made in each of
// them.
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
// Text and link both come from shared constants, so this method and the others built from the same
// pair cannot drift apart.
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
// Cites the 1981 book, as ELLIPSOIDS does, and not the 1995 one of the other numbered Schwefel
// functions. The literal is separate from ELLIPSOIDS because it adds the problem number.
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
// Takes its reference from the BBOB report, so the Rastrigin variants have three different
// sources: Rastrigin has its own text, this one BBOB, and NonContinuousRastrigin CEC2013.
Citation BucheRastrigin::cite() const { return {BBOB, BBOB_URL}; }
Citation HappyCat::cite() const { return {CEC2014, CEC2014_URL}; }
Citation HgBat::cite() const { return {CEC2014, CEC2014_URL}; }
Citation NonContinuousRastrigin::cite() const { return {CEC2013, CEC2013_URL}; }
Citation Weierstrass::cite() const { return {CEC2013, CEC2013_URL}; }
Citation Katsuura::cite() const { return {CEC2013, CEC2013_URL}; }
// Shares its source with Step and the two penalized functions, although it stands among the CEC
// functions here.
Citation Quartic::cite() const { return {PENALIZED, PENALIZED_URL}; }
// SchafferF6 cites the same study in a shortened literal of its own, so an edit here does not
// reach it.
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
// The shortened author list and the closing function number set this text apart from that of
// SchafferF7, which is why the two do not share a constant.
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
// Both Hartmann methods share the text but repeat the link as a literal, so the two links have to
// be changed together.
Citation Hartmann3::cite() const { return {HARTMANN, "https://doi.org/10.1002/nav.3800200316"}; }
Citation Hartmann6::cite() const { return {HARTMANN, "https://doi.org/10.1002/nav.3800200316"}; }
Citation Langermann::cite() const {
    return {"Bersini, H., Dorigo, M., Langerman, S., Seront, G., Gambardella, L. (1996). "
            "Results of the first international contest on evolutionary optimisation.",
            "https://www.sfu.ca/~ssurjano/langer.html"};
}
// Text and link name different works: the text gives the thesis, with the function number F5 that
// tells it from the citation of Sphere, while the link is the one that belongs to PENALIZED.
Citation ShekelFoxholes::cite() const {
    return {"De Jong, K. A. (1975). An analysis of the behavior of a class of genetic adaptive "
            "systems (function F5).",
            PENALIZED_URL};
}
// As with ShekelFoxholes, the link leads to the PENALIZED paper and not to the book named in the
// text.
Citation Kowalik::cite() const {
    return {"Kowalik, J., Osborne, M. R. (1968). Methods for Unconstrained Optimization "
            "Problems. Elsevier.",
            PENALIZED_URL};
}

}  // namespace brenvald::problems::classic
