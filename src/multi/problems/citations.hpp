/*
 * Holds bibliographic constants that the problem suites can return as their citation, each a
 * reference text with an optional link. Being inline constexpr, an entry is one object across the
 * whole program, however many sources include this header.
 */
#pragma once
// The works the suites of test problems cite, each in one place.
#include "problems/problem.hpp"

namespace brenvald::multi::problems::works {

using brenvald::problems::Citation;

// Adjacent string literals are joined with nothing between them, so each piece that continues must
// end in its own space or hyphen. The last piece before the comma closes the text and the next
// initialiser is the link.
inline constexpr Citation ZDT{
    "E. Zitzler, K. Deb, L. Thiele: Comparison of multiobjective evolutionary algorithms: "
    "empirical results. Evolutionary Computation 8(2), 173-195, 2000",
    "https://doi.org/10.1162/106365600568202"};
inline constexpr Citation DTLZ{
    "K. Deb, L. Thiele, M. Laumanns, E. Zitzler: Scalable test problems for evolutionary "
    "multiobjective optimization. In: Evolutionary Multiobjective Optimization, 105-145, "
    "Springer, 2005",
    "https://doi.org/10.1007/1-84628-137-7_6"};
// A conference paper by the same authors as the book chapter in DTLZ, with a very similar title.
// Choose between the two by the work meant, not by the constant's name.
inline constexpr Citation DTLZ_LATER{
    "K. Deb, L. Thiele, M. Laumanns, E. Zitzler: Scalable multi-objective optimization test "
    "problems. Proceedings of the 2002 Congress on Evolutionary Computation, 825-830, 2002",
    "https://doi.org/10.1109/CEC.2002.1007032"};
inline constexpr Citation WFG{
    "S. Huband, P. Hingston, L. Barone, L. While: A review of multiobjective test problems and "
    "a scalable test problem toolkit. IEEE Transactions on Evolutionary Computation 10(5), "
    "477-506, 2006",
    "https://doi.org/10.1109/TEVC.2005.861417"};
inline constexpr Citation MW{
    "Z. Ma, Y. Wang: Evolutionary constrained multiobjective optimization: test suite "
    "construction and performance comparisons. IEEE Transactions on Evolutionary Computation "
    "23(6), 972-986, 2019",
    "https://doi.org/10.1109/TEVC.2019.2896967"};
inline constexpr Citation DAS_CMOP{
    "Z. Fan, W. Li, X. Cai, H. Li, C. Wei, Q. Zhang, K. Deb, E. Goodman: Difficulty adjustable "
    "and scalable constrained multiobjective test problem toolkit. Evolutionary Computation "
    "28(3), 339-378, 2020",
    "https://doi.org/10.1162/evco_a_00259"};
inline constexpr Citation DC_DTLZ{
    "K. Li, R. Chen, G. Fu, X. Yao: Two-archive evolutionary algorithm for constrained "
    "multiobjective optimization. IEEE Transactions on Evolutionary Computation 23(2), "
    "303-315, 2019",
    "https://doi.org/10.1109/TEVC.2018.2855411"};
inline constexpr Citation CTP{
    "K. Deb, A. Pratap, T. Meyarivan: Constrained test problems for multi-objective "
    "evolutionary optimization. In: Evolutionary Multi-Criterion Optimization, LNCS 1993, "
    "284-298, Springer, 2001",
    "https://doi.org/10.1007/3-540-44719-9_20"};
// The one entry here without a link, so code that shows a citation has to cope with an absent one.
// The classic problems keep their own entry for this book, which does carry a link.
inline constexpr Citation CTP8{
    "K. Deb: Multi-Objective Optimization Using Evolutionary Algorithms. Wiley, 2001",
    std::nullopt};
inline constexpr Citation SCALED_DTLZ{
    "K. Deb, H. Jain: An evolutionary many-objective optimization algorithm using "
    "reference-point-based nondominated sorting approach, part I. IEEE Transactions on "
    "Evolutionary Computation 18(4), 577-601, 2014",
    "https://doi.org/10.1109/TEVC.2013.2281535"};
inline constexpr Citation INVERTED_DTLZ{
    "H. Jain, K. Deb: An evolutionary many-objective optimization algorithm using "
    "reference-point based nondominated sorting approach, part II. IEEE Transactions on "
    "Evolutionary Computation 18(4), 602-622, 2014",
    "https://doi.org/10.1109/TEVC.2013.2281534"};

}  // namespace brenvald::multi::problems::works
