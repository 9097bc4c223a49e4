/*
 * Builds a constant table that ties a problem's type tag to the settings it takes, its sizes, its
 * name and a function that creates it. Small constexpr templates turn a problem class into a row,
 * taking the name from the class itself and the factory from a matching template that reads the
 * fields of Sizes it needs. Callers get the table through catalogue(), pick a row and call its
 * make with the settings. Rows whose make is null describe problems that are created elsewhere, so
 * the pointer has to be tested first.
 */
#include "problems/catalogue.hpp"

#include "problems/cec2006.hpp"
#include "problems/classic.hpp"
#include "problems/engineering.hpp"

namespace brenvald::problems {

namespace {

namespace cec = cec2006;

// The dimension count goes to T's constructor as given; the row's fewest isn't consulted here.
template <class T>
Owned scalable(const Sizes& s) {
    return classic::box(T(s.dimensions));
}
// The unused parameter is there so that the function fits the make pointer of Entry. The
// unqualified box is also looked up in the namespace of T, so this one template serves classic,
// cec2006 and engineering types alike.
template <class T>
Owned fixed(const Sizes&) {
    return box(T{});
}
template <class T>
Owned toleranced(const Sizes& s) {
    T p;
    // Set before p is boxed, so the boxed problem carries the caller's tolerance; G03 and G11, for
    // example, compute their optimum from it.
    p.tolerance = s.tolerance;
    return box(p);
}
// Reads two settings, the dimensions and the noise switch, so neither scalable nor fixed fits and
// its row is written out by hand.
Owned quartic(const Sizes& s) {
    return classic::box(s.noisy ? classic::Quartic::noisy(s.dimensions)
                                : classic::Quartic(s.dimensions));
}

// The factory is an instantiation of scalable for T, stored as a plain function pointer, which
// keeps the row a compile-time constant.
template <class T>
constexpr Entry dimensions(std::string_view tag, std::uint64_t fewest, std::uint64_t listed) {
    return {tag, Shape::dimensions, fewest, listed, T::name, scalable<T>};
}
// Both sizes are 0, since a fixed problem neither has a smallest dimension count nor needs one for
// the listing.
template <class T>
constexpr Entry keyless(std::string_view tag) {
    return {tag, Shape::keyless, 0, 0, T::name, fixed<T>};
}
// The rows made this way are the CEC 2006 problems whose constraint_values fill the equality list
// h, where a tolerance has a meaning.
template <class T>
constexpr Entry with_tolerance(std::string_view tag) {
    return {tag, Shape::tolerance, 0, 0, T::name, toleranced<T>};
}

// A row's index is its type position, so a row inserted in the middle moves the ones after it. The
// problem name doesn't identify a row: knapsack and knapsack_items both say Knapsack, and the tag
// tells them apart. CATALOGUE_SIZE has to grow with the list, as more rows than that don't
// compile.
constexpr std::array<Entry, CATALOGUE_SIZE> ROWS = {{
    dimensions<classic::Sphere>("sphere", 1, 30),
    dimensions<classic::AxisParallelEllipsoid>("axis_parallel_ellipsoid", 1, 30),
    dimensions<classic::Schwefel1_2>("schwefel_1_2", 1, 30),
    dimensions<classic::Rastrigin>("rastrigin", 1, 30),
    dimensions<classic::Rosenbrock>("rosenbrock", 2, 30),
    dimensions<classic::Ackley>("ackley", 1, 30),
    dimensions<classic::Griewank>("griewank", 1, 30),
    dimensions<classic::Schwefel2_26>("schwefel_2_26", 1, 30),
    dimensions<classic::Levy>("levy", 1, 30),
    dimensions<classic::Zakharov>("zakharov", 1, 30),
    dimensions<classic::StyblinskiTang>("styblinski_tang", 1, 30),
    dimensions<classic::Michalewicz>("michalewicz", 1, 10),
    keyless<classic::Himmelblau>("himmelblau"),
    keyless<classic::Branin>("branin"),
    keyless<classic::GoldsteinPrice>("goldstein_price"),
    keyless<classic::SixHumpCamel>("six_hump_camel"),
    keyless<classic::Hartmann3>("hartmann3"),
    keyless<classic::Hartmann6>("hartmann6"),
    keyless<classic::Shekel5>("shekel5"),
    keyless<classic::Shekel7>("shekel7"),
    keyless<classic::Shekel10>("shekel10"),
    keyless<classic::Easom>("easom"),
    keyless<classic::Eggholder>("eggholder"),
    keyless<classic::SchafferF6>("schaffer_f6"),
    dimensions<classic::Schwefel2_21>("schwefel_2_21", 1, 30),
    dimensions<classic::Schwefel2_22>("schwefel_2_22", 1, 30),
    dimensions<classic::DixonPrice>("dixon_price", 2, 30),
    dimensions<classic::Trid>("trid", 2, 10),
    dimensions<classic::Powell>("powell", 4, 24),
    keyless<classic::Beale>("beale"),
    keyless<classic::Booth>("booth"),
    keyless<classic::Matyas>("matyas"),
    keyless<classic::Bohachevsky1>("bohachevsky1"),
    keyless<classic::Bohachevsky2>("bohachevsky2"),
    keyless<classic::Bohachevsky3>("bohachevsky3"),
    keyless<classic::ThreeHumpCamel>("three_hump_camel"),
    keyless<classic::Langermann>("langermann"),
    keyless<classic::ShekelFoxholes>("shekel_foxholes"),
    keyless<classic::Kowalik>("kowalik"),
    dimensions<classic::SumOfDifferentPowers>("sum_of_different_powers", 1, 30),
    dimensions<classic::Step>("step", 1, 30),
    {"quartic", Shape::quartic, 1, 30, "Quartic", quartic},
    dimensions<classic::Penalized1>("penalized1", 1, 30),
    dimensions<classic::Penalized2>("penalized2", 1, 30),
    dimensions<classic::HighConditionedElliptic>("high_conditioned_elliptic", 2, 30),
    dimensions<classic::BentCigar>("bent_cigar", 2, 30),
    dimensions<classic::Discus>("discus", 2, 30),
    dimensions<classic::DifferentPowers>("different_powers", 2, 30),
    dimensions<classic::BucheRastrigin>("buche_rastrigin", 2, 30),
    dimensions<classic::NonContinuousRastrigin>("non_continuous_rastrigin", 1, 30),
    dimensions<classic::Weierstrass>("weierstrass", 1, 30),
    dimensions<classic::Katsuura>("katsuura", 1, 30),
    dimensions<classic::HappyCat>("happy_cat", 1, 30),
    dimensions<classic::HgBat>("hg_bat", 1, 30),
    dimensions<classic::SchafferF7>("schaffer_f7", 2, 30),
    dimensions<classic::RotatedHyperEllipsoid>("rotated_hyper_ellipsoid", 1, 30),
    {"shifted", Shape::shifted, 0, 0, "Shifted", nullptr},
    {"rotated", Shape::rotated, 0, 0, "Rotated", nullptr},
    keyless<cec::G01>("g01"),
    keyless<cec::G02>("g02"),
    with_tolerance<cec::G03>("g03"),
    keyless<cec::G04>("g04"),
    with_tolerance<cec::G05>("g05"),
    keyless<cec::G06>("g06"),
    keyless<cec::G07>("g07"),
    keyless<cec::G08>("g08"),
    keyless<cec::G09>("g09"),
    keyless<cec::G10>("g10"),
    with_tolerance<cec::G11>("g11"),
    keyless<cec::G12>("g12"),
    with_tolerance<cec::G13>("g13"),
    with_tolerance<cec::G14>("g14"),
    with_tolerance<cec::G15>("g15"),
    keyless<cec::G16>("g16"),
    with_tolerance<cec::G17>("g17"),
    keyless<cec::G18>("g18"),
    keyless<cec::G19>("g19"),
    with_tolerance<cec::G20>("g20"),
    with_tolerance<cec::G21>("g21"),
    with_tolerance<cec::G22>("g22"),
    with_tolerance<cec::G23>("g23"),
    keyless<cec::G24>("g24"),
    keyless<engineering::WeldedBeam>("welded_beam"),
    keyless<engineering::WeldedBeamRagsdell>("welded_beam_ragsdell"),
    keyless<engineering::PressureVessel>("pressure_vessel"),
    keyless<engineering::TensionCompressionSpring>("tension_compression_spring"),
    keyless<engineering::SpeedReducer>("speed_reducer"),
    {"gear_train", Shape::integer, 0, 0, "GearTrain", nullptr},
    keyless<engineering::ThreeBarTruss>("three_bar_truss"),
    keyless<engineering::CantileverBeam>("cantilever_beam"),
    keyless<engineering::CarSideImpact>("car_side_impact"),
    {"one_max", Shape::bits, 1, 0, "OneMax", nullptr},
    {"leading_ones", Shape::bits, 1, 0, "LeadingOnes", nullptr},
    {"trap", Shape::trap, 0, 0, "Trap", nullptr},
    {"royal_road", Shape::royal_road, 0, 0, "RoyalRoad", nullptr},
    {"nk_landscape", Shape::nk_landscape, 0, 0, "NkLandscape", nullptr},
    {"knapsack", Shape::knapsack, 0, 0, "Knapsack", nullptr},
    {"knapsack_items", Shape::knapsack_items, 0, 0, "Knapsack", nullptr},
}};
// std::array fills missing rows with empty ones, so a list shorter than CATALOGUE_SIZE leaves the
// last tag empty and stops the build here.
static_assert(!ROWS.back().tag.empty(), "every position has its row");

}  // namespace

// ROWS has static storage, so the reference stays valid for the whole run.
const std::array<Entry, CATALOGUE_SIZE>& catalogue() { return ROWS; }

}  // namespace brenvald::problems
