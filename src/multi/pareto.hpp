#pragma once
// Pareto ranking under constraint domination, crowding distance, dominance
// and front gains. Pure functions over borrowed lists, for 2 to 6 objectives.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "fitness.hpp"
#include "multi/scores.hpp"

namespace brenvald::multi::pareto {

using fitness::Objective;
using scores::Scores;

// Fronts of score indices: every index once, no front empty.
using Fronts = std::vector<std::vector<std::size_t>>;

// Feasible scores ranked by Pareto dominance (minimization form), then the
// infeasible ones grouped by equal violation, least first, then the failed
// ones. Indices inside a front are ascending.
Fronts non_dominated_sort(std::span<const Scores> scores, std::span<const Objective> senses);

// The same fronts, and for each front of feasible scores of two objectives
// (the leading ones; none for more objectives) the positions of its members
// in ascending order of objective 0 in minimization form, ties by position:
// the order that the sort found.
Fronts non_dominated_sort(std::span<const Scores> scores, std::span<const Objective> senses,
                          Fronts& orders);

// Positions of n points of m coordinates (row-major) in lexicographic order,
// ties by position; values compare as ordinary doubles.
std::vector<std::size_t> lexicographic_order(std::span<const double> points, std::size_t m);

// The non-dominated rank of every point (0 for the first front), by the
// efficient non-dominated sort with binary search over fronts.
std::vector<std::size_t> ens_ranks(std::span<const double> points, std::size_t m);

// One distance per member, from the stored objective values; all 0 when any
// member is failed, +inf for the ends of each objective with a finite range.
std::vector<double> crowding_distance(std::span<const Scores> scores,
                                      std::span<const std::size_t> members);

// The crowding distance in parts that may be computed apart, objective by
// objective, and summed in objective order with the same bits.
enum class Crowding { zeros, ends, shares };
// All 0 (a failed member), all +inf (two members or fewer), or the sum of
// the objectives' shares; a Bug when a member is outside the scores.
Crowding crowding_kind(std::span<const Scores> scores, std::span<const std::size_t> members);
// Objective j's share per member of a front of kind `shares`: +inf at the
// two ends, the neighbours' gap over the range inside; false, with `share`
// left as it was, when the range is zero, infinite or NaN.
bool crowding_share(std::span<const Scores> scores, std::span<const std::size_t> members,
                    std::size_t j, std::vector<double>& share);
// Both shares of a front of two objectives, as crowding_share gives them for
// objective 0 into `first` and objective 1 into `second`: on a front of
// feasible members one objective's order is the other's reversed, and one
// sort then serves both.
std::array<bool, 2> crowding_shares_2(std::span<const Scores> scores,
                                      std::span<const std::size_t> members,
                                      std::vector<double>& first, std::vector<double>& second);
// The same, from the members' positions in ascending order of objective 0
// under `sense` (an order of non_dominated_sort) instead of a sort.
std::array<bool, 2> crowding_shares_2(std::span<const Scores> scores,
                                      std::span<const std::size_t> members,
                                      std::span<const std::size_t> order, Objective sense,
                                      std::vector<double>& first, std::vector<double>& second);
// Adds an objective's share to the distances so far (+inf stays +inf).
void add_share(std::span<const double> share, std::span<double> distances);

// Constraint domination: failed loses, then the smaller violation, then Pareto
// dominance among feasible scores under the senses.
bool dominates(const Scores& a, const Scores& b, std::span<const Objective> senses);

// Whether some member of the new front is neither equal to nor dominated by
// any member of the old one.
bool gains(std::span<const Scores> new_front, std::span<const Scores> old_front,
           std::span<const Objective> senses);

}  // namespace brenvald::multi::pareto
