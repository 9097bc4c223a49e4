/*
 * Holds a compile-time table with one row per test problem and builds problems from it. A row
 * pairs its tag and listing data with a function pointer, an instance of one of the make_
 * templates, which turns Settings and an objective count into an owned problem. Control runs from
 * entry_named or catalogue to a row, from there to Entry::defaults for the settings, and then
 * through the row's maker into boxed. Defaults come from two places: sizes stored in the row, and
 * fallbacks that the makers work out when a setting is absent.
 */
#include "multi/problems/catalogue.hpp"

#include "error.hpp"
#include "multi/problems/cdtlz.hpp"
#include "multi/problems/classic.hpp"
#include "multi/problems/ctp.hpp"
#include "multi/problems/das_cmop.hpp"
#include "multi/problems/dcdtlz.hpp"
#include "multi/problems/dtlz.hpp"
#include "multi/problems/dtlz_constrained.hpp"
#include "multi/problems/dtlz_variants.hpp"
#include "multi/problems/engineering.hpp"
#include "multi/problems/mw.hpp"
#include "multi/problems/wfg.hpp"
#include "multi/problems/zdt.hpp"

namespace brenvald::multi::problems {

namespace {

using Make = OwnedMulti (*)(const Settings&, std::size_t);

// The makers all end here. A try_boxed result that tests false is raised as a Bug, so a wrong
// objective count counts as a programming error and callers get no empty result to handle.
template <class P>
OwnedMulti boxed(P p, std::size_t m) {
    auto out = try_boxed(std::move(p), m);
    if (!out) throw Bug("the number of objectives is the problem's");
    return out;
}

// An absent value becomes 0, so the problem's constructor receives 0 both when nothing was set and
// when 0 was set explicitly.
std::size_t given(std::optional<std::uint64_t> v) { return v ? static_cast<std::size_t>(*v) : 0; }

// n variables, M + Extra (Times M + Extra) by default.
template <std::size_t Times, std::size_t Extra>
std::size_t variables_or_default(const Settings& s, std::size_t m) {
    // With Times 1 and Extra 9, three objectives give 12 variables; with Times 10 and Extra 0 they
    // give 30. An explicit count replaces the formula entirely and is not checked here.
    return s.variables ? static_cast<std::size_t>(*s.variables) : Times * m + Extra;
}

// The settings are ignored, so m is the one input, and it has to be the count that P was written
// for.
template <class P>
OwnedMulti make_fixed(const Settings&, std::size_t m) {
    return boxed(P{}, m);
}
// Applies no default of its own: an unset count reaches P as 0. Settings from Entry::defaults
// carry the row's size instead.
template <class P>
OwnedMulti make_variables(const Settings& s, std::size_t m) {
    return boxed(P(given(s.variables)), m);
}
// Extra stands before Times so that Times can default to 1; variables_or_default takes the two in
// the opposite order, hence the swap in the call.
template <class P, std::size_t Extra, std::size_t Times = 1>
OwnedMulti make_sized(const Settings& s, std::size_t m) {
    return boxed(P(m, variables_or_default<Times, Extra>(s, m)), m);
}
template <class P, std::size_t Extra>
OwnedMulti make_scaled(const Settings& s, std::size_t m) {
    P p(m, variables_or_default<1, Extra>(s, m));
    // Without a given factor the problem keeps the one its two-argument constructor chose.
    if (s.factor) p = p.with_factor(*s.factor);
    return boxed(std::move(p), m);
}
// The published radius when none is given.
template <class P, std::size_t Extra>
OwnedMulti make_radial(const Settings& s, std::size_t m) {
    const std::size_t n = variables_or_default<1, Extra>(s, m);
    // with_radius is used only for an explicit radius, so the default radius stays in P's
    // constructor and isn't repeated here.
    if (s.radius) return boxed(P::with_radius(m, n, *s.radius), m);
    return boxed(P(m, n), m);
}
// The default levels are (Diversity, 0.5, 0.5).
template <class P, double Diversity>
OwnedMulti make_das(const Settings& s, std::size_t m) {
    // The three levels are replaced together or not at all. With nothing given, das_cmop1 gets (0,
    // 0.5, 0.5) and das_cmop4 gets (0.5, 0.5, 0.5).
    const auto levels = s.difficulty.value_or(std::array<double, 3>{Diversity, 0.5, 0.5});
    return boxed(P(given(s.variables), das_cmop::Difficulty::make(levels[0], levels[1], levels[2])),
                 m);
}
template <class P>
OwnedMulti make_wfg(const Settings& s, std::size_t m) {
    // The position count falls back to a value derived from m, but the distance count has no
    // fallback here: it is taken as it stands in the settings, where Entry::defaults puts the
    // row's 20.
    const auto k = static_cast<std::size_t>(s.position.value_or(wfg_position(m)));
    return boxed(P(m, k, static_cast<std::size_t>(s.distance)), m);
}
template <std::size_t I>
OwnedMulti make_dc(const Settings& s, std::size_t m) {
    std::optional<std::size_t> variables;
    if (s.variables) variables = static_cast<std::size_t>(*s.variables);
    return boxed(dcdtlz::make(I, m, variables, s.a, s.b), m);
}

// Bit m stands for m objectives, so only(2) is 0b100 and only(3) is 0b1000. m must stay below 8,
// or the cast to eight bits drops the bit and leaves an empty mask.
constexpr std::uint8_t only(std::size_t m) { return static_cast<std::uint8_t>(1U << m); }
constexpr std::uint8_t ALL_COUNTS = 0b1111100;  // 2 to 6
// Bits 3 to 6 are set; bit 2 is clear, so two objectives are left out.
constexpr std::uint8_t FROM_THREE = 0b1111000;
// Bits 3 and 5, that is 8 + 32 = 40.
constexpr std::uint8_t THREE_AND_FIVE = 0b0101000;

namespace c = classic;
namespace e = engineering;

using enum Family;
using enum FrontCost;

// A problem of fixed objective count m.
constexpr Entry fixed(std::string_view tag, Family f, std::size_t m, Make make,
                      Listing part = Listing::first, FrontCost front = bounded) {
    // The count is stored twice, as the fixed number and as a one-bit mask. Both zeros are unused
    // by Entry::defaults, which reads a size only for the variables, das and wfg kinds.
    return {tag, "", f, Params::none, static_cast<std::uint8_t>(m), only(m), part, 0, 0, front,
            make};
}
// A fixed-count problem on a given number of variables.
constexpr Entry on_variables(std::string_view tag, std::string_view label, Family f,
                             std::uint64_t fewest, std::uint64_t listed_size, Make make,
                             FrontCost front = bounded) {
    // These rows are always for two objectives. listed_size becomes the variable count in
    // Entry::defaults, for instance 30 for zdt1.
    return {tag, label, f, Params::variables, 2, only(2), Listing::first, fewest, listed_size,
            front, make};
}
// A problem of any count from 2 to 6.
constexpr Entry scalable(std::string_view tag, std::string_view label, Family f, Params p,
                         Make make, Listing part = Listing::scalable, FrontCost front = bounded,
                         std::uint8_t listed = ALL_COUNTS) {
    // The 0 in the objectives position marks a count that is not fixed; the mask says which counts
    // are listed, and may be narrower, as with THREE_AND_FIVE. The size stays 0 because the makers
    // derive the variables from m.
    return {tag, label, f, p, 0, listed, part, 0, 0, front, make};
}
constexpr Entry wfg_row(std::string_view tag, std::string_view label, Make make,
                        FrontCost front = bounded) {
    // The 20 is the default distance count, not a number of variables: Entry::defaults copies it
    // into the distance setting for this kind.
    return {tag, label, wfg, Params::wfg, 0, ALL_COUNTS, Listing::scalable, 0, 20, front, make};
}
// The fewest-variables position is given m itself, the default size is 30, and the front cost
// follows from m: searched for three objectives, bounded for two.
constexpr Entry das_row(std::string_view tag, std::string_view label, std::size_t m, Make make) {
    return {tag, label, das, Params::das, static_cast<std::uint8_t>(m), only(m), Listing::first, m,
            30, m == 3 ? searched : bounded, make};
}

// Names such as zdt and wfg serve twice in a row: alone they are Family enumerators brought in by
// using enum, while before :: the lookup considers only namespaces and types. The zdt5 row has a
// null maker and an empty count mask, so code that calls through make must test the pointer first.
// Tags have to be unique, since entry_named stops at the first match.
constexpr std::array<Entry, CATALOGUE_SIZE> ROWS = {{
    on_variables("zdt1", "ZDT1", zdt, 2, 30, make_variables<zdt::Zdt1>),
    on_variables("zdt2", "ZDT2", zdt, 2, 30, make_variables<zdt::Zdt2>),
    on_variables("zdt3", "ZDT3", zdt, 2, 30, make_variables<zdt::Zdt3>),
    on_variables("zdt4", "ZDT4", zdt, 2, 10, make_variables<zdt::Zdt4>),
    on_variables("zdt6", "ZDT6", zdt, 2, 10, make_variables<zdt::Zdt6>),
    {"zdt5", "ZDT5", zdt, Params::zdt5, 2, 0, Listing::unlisted, 0, 0, bounded, nullptr},
    scalable("dtlz1", "", dtlz, Params::sized, make_sized<dtlz::Dtlz1, 4>),
    scalable("dtlz2", "", dtlz, Params::sized, make_sized<dtlz::Dtlz2, 9>),
    scalable("dtlz3", "", dtlz, Params::sized, make_sized<dtlz::Dtlz3, 9>),
    scalable("dtlz4", "", dtlz, Params::sized, make_sized<dtlz::Dtlz4, 9>),
    scalable("dtlz5", "", dtlz, Params::sized, make_sized<dtlz::Dtlz5, 9>),
    scalable("dtlz6", "", dtlz, Params::sized, make_sized<dtlz::Dtlz6, 9>),
    scalable("dtlz7", "", dtlz, Params::sized, make_sized<dtlz::Dtlz7, 19>),
    scalable("convex_dtlz2", "", dtlz, Params::sized, make_sized<dtlz_variants::ConvexDtlz2, 9>),
    scalable("scaled_dtlz1", "", dtlz, Params::scaled, make_scaled<dtlz_variants::ScaledDtlz1, 4>),
    scalable("scaled_dtlz2", "", dtlz, Params::scaled, make_scaled<dtlz_variants::ScaledDtlz2, 9>),
    scalable("inverted_dtlz1", "", dtlz, Params::sized, make_sized<dtlz_variants::InvertedDtlz1, 4>),
    wfg_row("wfg1", "WFG1", make_wfg<wfg::Wfg1>, searched_from_three),
    wfg_row("wfg2", "WFG2", make_wfg<wfg::Wfg2>, searched_from_three),
    wfg_row("wfg3", "WFG3", make_wfg<wfg::Wfg3>),
    wfg_row("wfg4", "WFG4", make_wfg<wfg::Wfg4>),
    wfg_row("wfg5", "WFG5", make_wfg<wfg::Wfg5>),
    wfg_row("wfg6", "WFG6", make_wfg<wfg::Wfg6>),
    wfg_row("wfg7", "WFG7", make_wfg<wfg::Wfg7>),
    wfg_row("wfg8", "WFG8", make_wfg<wfg::Wfg8>),
    wfg_row("wfg9", "WFG9", make_wfg<wfg::Wfg9>),
    fixed("schaffer1", classic, 2, make_fixed<c::Schaffer1>),
    fixed("schaffer2", classic, 2, make_fixed<c::Schaffer2>),
    on_variables("fonseca_fleming", "FON", classic, 1, 3, make_variables<c::FonsecaFleming>),
    on_variables("kursawe", "KUR", classic, 2, 3, make_variables<c::Kursawe>),
    fixed("poloni", classic, 2, make_fixed<c::Poloni>),
    fixed("viennet1", classic, 3, make_fixed<c::Viennet1>),
    fixed("viennet2", classic, 3, make_fixed<c::Viennet2>),
    fixed("viennet3", classic, 3, make_fixed<c::Viennet3>),
    fixed("two_bar_truss", engineering, 2, make_fixed<e::TwoBarTruss>, Listing::engineering),
    fixed("multi_welded_beam", engineering, 2, make_fixed<e::WeldedBeam>, Listing::engineering),
    fixed("disc_brake", engineering, 2, make_fixed<e::DiscBrake>, Listing::engineering),
    fixed("multi_speed_reducer", engineering, 2, make_fixed<e::SpeedReducer>, Listing::engineering),
    fixed("four_bar_truss", engineering, 2, make_fixed<e::FourBarTruss>, Listing::engineering),
    fixed("multi_car_side_impact", engineering, 3, make_fixed<e::CarSideImpact>,
          Listing::engineering),
    fixed("rocket_injector", engineering, 3, make_fixed<e::RocketInjector>, Listing::engineering),
    fixed("vehicle_crashworthiness", engineering, 3, make_fixed<e::VehicleCrashworthiness>,
          Listing::engineering),
    fixed("marine_design", engineering, 3, make_fixed<e::MarineDesign>, Listing::engineering),
    fixed("water_resource_planning", engineering, 5, make_fixed<e::WaterResourcePlanning>,
          Listing::engineering),
    fixed("bnh", classic, 2, make_fixed<c::Bnh>),
    fixed("srn", classic, 2, make_fixed<c::Srn>),
    fixed("tnk", classic, 2, make_fixed<c::Tnk>),
    fixed("osy", classic, 2, make_fixed<c::Osy>),
    fixed("constr", classic, 2, make_fixed<c::Constr>),
    fixed("ctp1", ctp, 2, make_fixed<ctp::Ctp1>),
    fixed("ctp2", ctp, 2, make_fixed<ctp::Ctp2>),
    fixed("ctp3", ctp, 2, make_fixed<ctp::Ctp3>),
    fixed("ctp4", ctp, 2, make_fixed<ctp::Ctp4>),
    fixed("ctp5", ctp, 2, make_fixed<ctp::Ctp5>),
    fixed("ctp6", ctp, 2, make_fixed<ctp::Ctp6>),
    fixed("ctp7", ctp, 2, make_fixed<ctp::Ctp7>),
    fixed("ctp8", ctp, 2, make_fixed<ctp::Ctp8>),
    scalable("c1_dtlz1", "", cdtlz, Params::sized, make_sized<cdtlz::C1Dtlz1, 4>, Listing::constrained),
    scalable("c1_dtlz3", "C1-DTLZ3", cdtlz, Params::radial, make_radial<cdtlz::C1Dtlz3, 9>,
             Listing::constrained, bounded, THREE_AND_FIVE),
    scalable("c2_dtlz2", "C2-DTLZ2", cdtlz, Params::radial, make_radial<cdtlz::C2Dtlz2, 9>,
             Listing::constrained, searched_from_three),
    scalable("convex_c2_dtlz2", "convex C2-DTLZ2", cdtlz, Params::radial,
             make_radial<cdtlz::ConvexC2Dtlz2, 9>, Listing::constrained, searched_from_three,
             THREE_AND_FIVE),
    scalable("c3_dtlz1", "", cdtlz, Params::sized, make_sized<cdtlz::C3Dtlz1, 4>, Listing::constrained),
    scalable("c3_dtlz4", "", cdtlz, Params::sized, make_sized<cdtlz::C3Dtlz4, 4>, Listing::constrained),
    on_variables("mw1", "MW", mw, 3, 15, make_variables<mw::Mw1>, searched),
    on_variables("mw2", "MW", mw, 3, 15, make_variables<mw::Mw2>, searched),
    on_variables("mw3", "MW", mw, 3, 15, make_variables<mw::Mw3>, searched),
    scalable("mw4", "", mw, Params::sized, make_sized<mw::Mw4, 12>),
    on_variables("mw5", "MW", mw, 3, 15, make_variables<mw::Mw5>, searched),
    on_variables("mw6", "MW", mw, 3, 15, make_variables<mw::Mw6>, searched),
    on_variables("mw7", "MW", mw, 3, 15, make_variables<mw::Mw7>, searched),
    scalable("mw8", "", mw, Params::sized, make_sized<mw::Mw8, 12>, Listing::scalable, searched_from_three),
    on_variables("mw9", "MW", mw, 3, 15, make_variables<mw::Mw9>, searched),
    on_variables("mw10", "MW", mw, 3, 15, make_variables<mw::Mw10>, searched),
    on_variables("mw11", "MW", mw, 3, 15, make_variables<mw::Mw11>, searched),
    on_variables("mw12", "MW", mw, 3, 15, make_variables<mw::Mw12>, searched),
    on_variables("mw13", "MW", mw, 3, 15, make_variables<mw::Mw13>, searched),
    scalable("mw14", "", mw, Params::sized, make_sized<mw::Mw14, 12>),
    scalable("dtlz8", "DTLZ8", dtlz_constrained, Params::sized,
             make_sized<dtlz_constrained::Dtlz8, 0, 10>, Listing::constrained, bounded, FROM_THREE),
    scalable("dtlz9", "DTLZ9", dtlz_constrained, Params::sized,
             make_sized<dtlz_constrained::Dtlz9, 0, 10>, Listing::constrained),
    scalable("dc1_dtlz1", "DC1-DTLZ1", dc, Params::dc, make_dc<0>, Listing::constrained,
             searched_from_three),
    scalable("dc1_dtlz3", "DC1-DTLZ3", dc, Params::dc, make_dc<1>, Listing::constrained,
             searched_from_three),
    scalable("dc2_dtlz1", "DC2-DTLZ1", dc, Params::dc, make_dc<2>, Listing::constrained),
    scalable("dc2_dtlz3", "DC2-DTLZ3", dc, Params::dc, make_dc<3>, Listing::constrained),
    scalable("dc3_dtlz1", "DC3-DTLZ1", dc, Params::dc, make_dc<4>, Listing::constrained,
             searched_from_three),
    scalable("dc3_dtlz3", "DC3-DTLZ3", dc, Params::dc, make_dc<5>, Listing::constrained,
             searched_from_three),
    das_row("das_cmop1", "DAS-CMOP1", 2, make_das<das_cmop::DasCmop1, 0.0>),
    das_row("das_cmop2", "DAS-CMOP2", 2, make_das<das_cmop::DasCmop2, 0.0>),
    das_row("das_cmop3", "DAS-CMOP3", 2, make_das<das_cmop::DasCmop3, 0.0>),
    das_row("das_cmop4", "DAS-CMOP4", 2, make_das<das_cmop::DasCmop4, 0.5>),
    das_row("das_cmop5", "DAS-CMOP5", 2, make_das<das_cmop::DasCmop5, 0.5>),
    das_row("das_cmop6", "DAS-CMOP6", 2, make_das<das_cmop::DasCmop6, 0.5>),
    das_row("das_cmop7", "DAS-CMOP7", 3, make_das<das_cmop::DasCmop7, 0.5>),
    das_row("das_cmop8", "DAS-CMOP8", 3, make_das<das_cmop::DasCmop8, 0.5>),
    das_row("das_cmop9", "DAS-CMOP9", 3, make_das<das_cmop::DasCmop9, 0.5>),
}};
// Surplus rows already fail to compile, but missing ones would silently leave value-initialized
// entries at the end of the array. Checking the last tag catches that when CATALOGUE_SIZE grows
// without a new row.
static_assert(!ROWS.back().tag.empty(), "every position has its row");

}  // namespace

// Stores m as given, without comparing it with the entry's own count or mask.
Settings Entry::defaults(std::size_t m) const {
    Settings s;
    s.objectives = m;
    // Other kinds must leave variables unset. Writing dtlz2's size of 0 here would count as an
    // explicit choice, and variables_or_default would return 0 instead of 12 for three objectives.
    if (params == Params::variables || params == Params::das) s.variables = size;
    if (params == Params::wfg) s.distance = size;
    return s;
}

// The reference is to a constant of static storage, so it and pointers to its entries stay valid
// for the whole program.
const std::array<Entry, CATALOGUE_SIZE>& catalogue() { return ROWS; }

// A linear scan with exact, case-sensitive comparison. The result points into the table and is not
// the caller's to free; an unknown tag gives null.
const Entry* entry_named(std::string_view tag) {
    for (const Entry& e : ROWS) {
        // The tag is the key because labels repeat: mw1 and mw2 share "MW".
        if (e.tag == tag) return &e;
    }
    return nullptr;
}

}  // namespace brenvald::multi::problems
