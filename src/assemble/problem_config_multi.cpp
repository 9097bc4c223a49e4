/*
 * Turns a JSON description of a multi-objective problem into a running problem object. The reader
 * settles only the shape of the JSON and yields a settings record; a separate check then applies
 * the size and range rules and returns a message for the first one broken; the builder finally
 * constructs the problem for a given objective count. All stages select by the same type index,
 * which is also the row in a table of tags and key sets, so the order of the types is shared by
 * the whole file. The later stages dereference optional settings that the reader guarantees, so
 * they expect a record that came from it and passed the check.
 */
#include "assemble/problem_config_multi.hpp"

#include <cmath>

#include "error.hpp"
#include "genome/genome.hpp"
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
#include "text/fill.hpp"
#include "text/number.hpp"

namespace binding::problems {

namespace {

namespace json = brenvald::json;
namespace mp = brenvald::multi::problems;
namespace text = brenvald::text;
using brenvald::Bug;
using brenvald::SIZE_LIMIT;
using brenvald::genome::binary::Bits;
using brenvald::multi::scores::Scores;

// The positions of the types, in declaration order.
enum T : std::size_t {
    // Zdt5 stands after Zdt6, so the five ZDT problems on real variables are positions 0 to 4 and
    // one comparison with Zdt6 selects them.
    Zdt1, Zdt2, Zdt3, Zdt4, Zdt6, Zdt5,
    Dtlz1, Dtlz2, Dtlz3, Dtlz4, Dtlz5, Dtlz6, Dtlz7,
    ConvexDtlz2, ScaledDtlz1, ScaledDtlz2, InvertedDtlz1,
    // Runs of consecutive types name just their ends, and the ones between are written as offsets:
    // Wfg1 is 17, so Wfg1 + 1 is the row tagged wfg2 and Wfg9 is 25.
    Wfg1, Wfg9 = Wfg1 + 8,
    Schaffer1, Schaffer2, FonsecaFleming, Kursawe, Poloni, Viennet1, Viennet2, Viennet3,
    TwoBarTruss, MultiWeldedBeam, DiscBrake, MultiSpeedReducer, FourBarTruss,
    MultiCarSideImpact, RocketInjector, VehicleCrashworthiness, MarineDesign,
    WaterResourcePlanning,
    Bnh, Srn, Tnk, Osy, Constr,
    Ctp1, Ctp8 = Ctp1 + 7,
    C1Dtlz1, C1Dtlz3, C2Dtlz2, ConvexC2Dtlz2, C3Dtlz1, C3Dtlz4,
    Mw1, Mw14 = Mw1 + 13,
    Dtlz8, Dtlz9,
    Dc1Dtlz1, Dc3Dtlz3 = Dc1Dtlz1 + 5,
    DasCmop1, DasCmop9 = DasCmop1 + 8,
    // Positions inside the runs above that the rules name.
    Mw4 = Mw1 + 3, Mw8 = Mw1 + 7, DasCmop7 = DasCmop1 + 6,
};
// Pins the start of several runs, so a type inserted or removed in the middle stops the build
// instead of silently shifting the range tests below. It does not compare the tags, so TABLE must
// be kept in the same order by hand.
static_assert(Zdt5 == 5 && Wfg1 == 17 && Schaffer1 == 26 && Bnh == 44 && C1Dtlz1 == 57 &&
              Mw1 == 63 && Dtlz8 == 77 && DasCmop1 == 85 && DasCmop9 + 1 == MULTI_TYPES);

// The key sets of the records.
enum class Keys : std::uint8_t { none, variables, zdt5, sized, scaled, radial, dc, das, wfg };

// A type's JSON tag and the set of keys its record accepts; its index in TABLE is its type number.
struct Row {
    std::string_view tag;
    Keys keys;
};

// A row missing here would still compile, leaving an empty tag at the end and every later type one
// position off, so a new type needs its row and its enumerator at the same place.
constexpr std::array<Row, MULTI_TYPES> TABLE = {{
    {"zdt1", Keys::variables},
    {"zdt2", Keys::variables},
    {"zdt3", Keys::variables},
    {"zdt4", Keys::variables},
    {"zdt6", Keys::variables},
    {"zdt5", Keys::zdt5},
    {"dtlz1", Keys::sized},
    {"dtlz2", Keys::sized},
    {"dtlz3", Keys::sized},
    {"dtlz4", Keys::sized},
    {"dtlz5", Keys::sized},
    {"dtlz6", Keys::sized},
    {"dtlz7", Keys::sized},
    {"convex_dtlz2", Keys::sized},
    {"scaled_dtlz1", Keys::scaled},
    {"scaled_dtlz2", Keys::scaled},
    {"inverted_dtlz1", Keys::sized},
    {"wfg1", Keys::wfg},
    {"wfg2", Keys::wfg},
    {"wfg3", Keys::wfg},
    {"wfg4", Keys::wfg},
    {"wfg5", Keys::wfg},
    {"wfg6", Keys::wfg},
    {"wfg7", Keys::wfg},
    {"wfg8", Keys::wfg},
    {"wfg9", Keys::wfg},
    {"schaffer1", Keys::none},
    {"schaffer2", Keys::none},
    {"fonseca_fleming", Keys::variables},
    {"kursawe", Keys::variables},
    {"poloni", Keys::none},
    {"viennet1", Keys::none},
    {"viennet2", Keys::none},
    {"viennet3", Keys::none},
    {"two_bar_truss", Keys::none},
    {"multi_welded_beam", Keys::none},
    {"disc_brake", Keys::none},
    {"multi_speed_reducer", Keys::none},
    {"four_bar_truss", Keys::none},
    {"multi_car_side_impact", Keys::none},
    {"rocket_injector", Keys::none},
    {"vehicle_crashworthiness", Keys::none},
    {"marine_design", Keys::none},
    {"water_resource_planning", Keys::none},
    {"bnh", Keys::none},
    {"srn", Keys::none},
    {"tnk", Keys::none},
    {"osy", Keys::none},
    {"constr", Keys::none},
    {"ctp1", Keys::none},
    {"ctp2", Keys::none},
    {"ctp3", Keys::none},
    {"ctp4", Keys::none},
    {"ctp5", Keys::none},
    {"ctp6", Keys::none},
    {"ctp7", Keys::none},
    {"ctp8", Keys::none},
    {"c1_dtlz1", Keys::sized},
    {"c1_dtlz3", Keys::radial},
    {"c2_dtlz2", Keys::radial},
    {"convex_c2_dtlz2", Keys::radial},
    {"c3_dtlz1", Keys::sized},
    {"c3_dtlz4", Keys::sized},
    {"mw1", Keys::variables},
    {"mw2", Keys::variables},
    {"mw3", Keys::variables},
    {"mw4", Keys::sized},
    {"mw5", Keys::variables},
    {"mw6", Keys::variables},
    {"mw7", Keys::variables},
    {"mw8", Keys::sized},
    {"mw9", Keys::variables},
    {"mw10", Keys::variables},
    {"mw11", Keys::variables},
    {"mw12", Keys::variables},
    {"mw13", Keys::variables},
    {"mw14", Keys::sized},
    {"dtlz8", Keys::sized},
    {"dtlz9", Keys::sized},
    {"dc1_dtlz1", Keys::dc},
    {"dc1_dtlz3", Keys::dc},
    {"dc2_dtlz1", Keys::dc},
    {"dc2_dtlz3", Keys::dc},
    {"dc3_dtlz1", Keys::dc},
    {"dc3_dtlz3", Keys::dc},
    {"das_cmop1", Keys::das},
    {"das_cmop2", Keys::das},
    {"das_cmop3", Keys::das},
    {"das_cmop4", Keys::das},
    {"das_cmop5", Keys::das},
    {"das_cmop6", Keys::das},
    {"das_cmop7", Keys::das},
    {"das_cmop8", Keys::das},
    {"das_cmop9", Keys::das},
}};

// How a key's value is read.
enum class Form : std::uint8_t { count, maybe_count, maybe_number, maybe_triple };

// One key of a record and how its value is read. Only a field of form count is mandatory; the
// others may be null, or left out of an object.
struct Field {
    std::string_view key;
    Form form;
};

// Gives the keys of a record in their fixed order. That order is a contract: the array form of a
// problem is matched by position, and read_multi picks values out by the same positions. The
// arrays are static, so the returned span stays valid, and a type without settings gets an empty
// one.
std::span<const Field> fields(Keys k) {
    static constexpr Field variables[] = {{"variables", Form::count}};
    static constexpr Field zdt5[] = {{"first_bits", Form::count}, {"substrings", Form::count}};
    static constexpr Field sized[] = {{"objectives", Form::count},
                                      {"variables", Form::maybe_count}};
    static constexpr Field scaled[] = {{"objectives", Form::count},
                                       {"variables", Form::maybe_count},
                                       {"factor", Form::maybe_number}};
    static constexpr Field radial[] = {{"objectives", Form::count},
                                       {"variables", Form::maybe_count},
                                       {"radius", Form::maybe_number}};
    // The longest lists have four keys, which is the size of the slot and seen arrays in
    // read_multi; a fifth key needs those enlarged.
    static constexpr Field dc[] = {{"objectives", Form::count},
                                   {"variables", Form::maybe_count},
                                   {"a", Form::maybe_number},
                                   {"b", Form::maybe_number}};
    // The optional position comes before the mandatory distance, so the array form must hold its
    // place with null, as in ["wfg1", 3, null, 20].
    static constexpr Field wfg[] = {{"objectives", Form::count},
                                    {"position", Form::maybe_count},
                                    {"distance", Form::count}};
    static constexpr Field das[] = {{"variables", Form::count},
                                    {"difficulty", Form::maybe_triple}};
    switch (k) {
        case Keys::variables:
            return variables;
        case Keys::zdt5:
            return zdt5;
        case Keys::sized:
            return sized;
        case Keys::scaled:
            return scaled;
        case Keys::radial:
            return radial;
        case Keys::dc:
            return dc;
        case Keys::das:
            return das;
        case Keys::wfg:
            return wfg;
        default:
            return {};
    }
}

// A read value: absent, a count or a number.
struct Slot {
    // Stays false for a null or missing value, which keeps "not given" apart from an explicit 0.
    bool present = false;
    std::uint64_t count = 0;
    double number = 0.0;
    std::array<double, 3> triple{};
};

// Widens a JSON number of either integer kind or a floating one to double; integers beyond 2^53
// may be rounded. The caller makes sure that the value is a number.
double number_of(json::Value v) {
    switch (v.kind()) {
        case json::Kind::u64:
            return static_cast<double>(v.u64());
        case json::Kind::i64:
            return static_cast<double>(v.i64());
        default:
            return v.f64();
    }
}

// Reads one value into its slot and returns false when its kind does not fit the form. An accepted
// null returns true with the slot untouched. Ranges are not looked at here; they are left to
// check.
bool read_value(json::Value v, Form f, Slot& out) {
    // A count is mandatory, so null is not taken as absent for it and fails the kind test at the
    // end.
    if (f != Form::count && v.kind() == json::Kind::null) return true;  // absent
    if (f == Form::maybe_triple) {
        if (v.kind() != json::Kind::array) return false;
        std::size_t k = 0;
        for (json::Value e : v.elements()) {
            // The test for a fourth element comes before the write, so a longer array is refused
            // without writing past the triple.
            if (k == 3 || !e.is_number()) return false;
            out.triple[k++] = number_of(e);
        }
        // Catches arrays of fewer than three numbers; presence is set only after this, so a partly
        // filled triple is never marked as given.
        if (k != 3) return false;
        out.present = true;
        return true;
    }
    if (f == Form::maybe_number) {
        if (!v.is_number()) return false;
        out.present = true;
        switch (v.kind()) {
            case json::Kind::u64:
                out.number = static_cast<double>(v.u64());
                break;
            case json::Kind::i64:
                out.number = static_cast<double>(v.i64());
                break;
            default:
                out.number = v.f64();
        }
        return true;
    }
    // A count is an integer written without sign, fraction or exponent.
    if (v.kind() != json::Kind::u64) return false;
    out.present = true;
    out.count = v.u64();
    return true;
}

// Accepts a type by its exact tag or by its position, so "zdt5" and 5 name the same problem.
// Unknown tags, positions past the table and other kinds of value give nothing.
std::optional<std::size_t> type_index(json::Value t) {
    if (t.kind() == json::Kind::string) {
        const std::string_view s = t.string();
        for (std::size_t i = 0; i < MULTI_TYPES; ++i) {
            if (TABLE[i].tag == s) return i;
        }
        return std::nullopt;
    }
    if (t.kind() == json::Kind::u64 && t.u64() < MULTI_TYPES) {
        return static_cast<std::size_t>(t.u64());
    }
    return std::nullopt;
}

// Covers positions 6 to 16, the DTLZ problems that share one set of rules. DTLZ8, DTLZ9 and the
// constrained families lie outside the range and are handled on their own.
bool is_dtlz_variant(std::size_t t) { return t >= Dtlz1 && t <= InvertedDtlz1; }

// The default number of position parameters: 4 for two or three objectives, 8 for five. The result
// is a multiple of m - 1, as check_wfg demands of a given position. It needs m of at least 2.
std::uint64_t wfg_position(std::uint64_t m) { return m == 2 ? 4 : 2 * (m - 1); }

// ZDT5 on bit strings, with the failed score for a NaN objective.
class BinaryBoxed final : public BinaryMultiProblem {
  public:
    explicit BinaryBoxed(mp::zdt::Zdt5 p) : p_(p) {}

    std::string_view name() const override { return p_.name(); }
    brenvald::genome::binary::Binary binary() const override { return p_.representation(); }
    Scores evaluate(const Bits& x) const override {
        const auto f = p_.evaluate(x);
        // ZDT5 has no constraints, so the violation is a constant 0, in step with the zero count
        // and empty constraint list below.
        return Scores::constrained(f, 0.0);
    }
    std::string_view reference() const override { return p_.cite().text; }
    std::optional<std::string_view> reference_url() const override { return p_.cite().url; }
    std::size_t constraint_count() const override { return 0; }
    brenvald::problems::Constraints constraints(const Bits&) const override { return {}; }
    std::optional<mp::Front> optimal_front(std::size_t n) const override {
        return p_.optimal_front(n);
    }
    std::optional<mp::Point> ideal_point() const override { return p_.ideal_point(); }
    std::optional<mp::Point> nadir_point() const override { return p_.nadir_point(); }
    std::size_t bits() const override { return p_.bits(); }

  private:
    mp::zdt::Zdt5 p_;
};

// Moves a concrete problem behind the common interface. An empty result means that m does not
// match the problem, which is a mistake of the calling code and not of the user's input, so it
// throws Bug instead of returning a message.
template <class P>
mp::OwnedMulti boxed(P p, std::size_t m) {
    auto out = mp::try_boxed(std::move(p), m);
    if (!out) throw Bug("the number of objectives is the problem's");
    return out;
}

// Builds a problem that scales with its objectives. When no variable count is given it is m +
// extra: with 3 objectives and an extra of 9 the problem gets 12 variables.
template <class P>
mp::OwnedMulti sized(const MultiConfig& c, std::size_t m, std::size_t extra) {
    const std::size_t n = c.variables ? static_cast<std::size_t>(*c.variables) : m + extra;
    return boxed(P(m, n), m);
}

// Sizes the problem as sized does, then applies the scaling factor only when one was given, so
// that otherwise the problem keeps the one it was constructed with.
template <class P>
mp::OwnedMulti scaled(const MultiConfig& c, std::size_t m, std::size_t extra) {
    const std::size_t n = c.variables ? static_cast<std::size_t>(*c.variables) : m + extra;
    P p(m, n);
    if (c.factor) p = p.with_factor(*c.factor);
    return boxed(std::move(p), m);
}

// A problem with a radius: the published one when none is given.
template <class P>
mp::OwnedMulti radial(const MultiConfig& c, std::size_t m, std::size_t extra) {
    const std::size_t n = c.variables ? static_cast<std::size_t>(*c.variables) : m + extra;
    if (c.radius) return boxed(P::with_radius(m, n, *c.radius), m);
    return boxed(P(m, n), m);
}

// A DAS-CMOP problem: the default levels are (diversity, 0.5, 0.5).
template <class P>
mp::OwnedMulti das(const MultiConfig& c, std::size_t m, double diversity) {
    // The three levels are taken together: a given difficulty replaces all of them, and the
    // defaults are never mixed with given ones.
    const auto levels = c.difficulty.value_or(std::array<double, 3>{diversity, 0.5, 0.5});
    // The variable count is dereferenced without a test because it is a mandatory key of these
    // records.
    return boxed(P(static_cast<std::size_t>(*c.variables),
                   mp::das_cmop::Difficulty::make(levels[0], levels[1], levels[2])),
                 m);
}

// A WFG problem: k is 4 for two objectives and 2 (M - 1) beyond when absent.
template <class P>
mp::OwnedMulti wfg(const MultiConfig& c, std::size_t m) {
    const std::size_t k = c.position ? static_cast<std::size_t>(*c.position) : wfg_position(m);
    return boxed(P(m, k, static_cast<std::size_t>(c.distance)), m);
}

// Maps the type index to a concrete class. Types within a run are written as offsets from its
// first one, so the case labels must follow the enum order. ZDT5 has no case, since build handles
// it before coming here.
mp::OwnedMulti build_real(const MultiConfig& c, std::size_t m) {
    namespace zdt = mp::zdt;
    namespace dtlz = mp::dtlz;
    namespace variants = mp::dtlz_variants;
    namespace constrained = mp::dtlz_constrained;
    namespace classic = mp::classic;
    namespace engineering = mp::engineering;
    namespace cdtlz = mp::cdtlz;
    namespace ctp = mp::ctp;
    // The 0 is only a filler for types that never use n; the types that pass n to a constructor
    // have variables as a mandatory key.
    const std::size_t n = c.variables ? static_cast<std::size_t>(*c.variables) : 0;
    switch (c.type) {
        case Zdt1:
            return boxed(zdt::Zdt1(n), m);
        case Zdt2:
            return boxed(zdt::Zdt2(n), m);
        case Zdt3:
            return boxed(zdt::Zdt3(n), m);
        case Zdt4:
            return boxed(zdt::Zdt4(n), m);
        case Zdt6:
            return boxed(zdt::Zdt6(n), m);
        // The last argument is the number of variables added to m by default, so DTLZ1 with 3
        // objectives gets 7 variables and DTLZ7 gets 22.
        case Dtlz1:
            return sized<dtlz::Dtlz1>(c, m, 4);
        case Dtlz2:
            return sized<dtlz::Dtlz2>(c, m, 9);
        case Dtlz3:
            return sized<dtlz::Dtlz3>(c, m, 9);
        case Dtlz4:
            return sized<dtlz::Dtlz4>(c, m, 9);
        case Dtlz5:
            return sized<dtlz::Dtlz5>(c, m, 9);
        case Dtlz6:
            return sized<dtlz::Dtlz6>(c, m, 9);
        case Dtlz7:
            return sized<dtlz::Dtlz7>(c, m, 19);
        case ConvexDtlz2:
            return sized<variants::ConvexDtlz2>(c, m, 9);
        case InvertedDtlz1:
            return sized<variants::InvertedDtlz1>(c, m, 4);
        case ScaledDtlz1:
            return scaled<variants::ScaledDtlz1>(c, m, 4);
        case ScaledDtlz2:
            return scaled<variants::ScaledDtlz2>(c, m, 9);
        // An extra of 9 * m makes the default 10 variables per objective: 30 for 3 objectives.
        case Dtlz8:
            return sized<constrained::Dtlz8>(c, m, 9 * m);
        case Dtlz9:
            return sized<constrained::Dtlz9>(c, m, 9 * m);
        case Schaffer1:
            return boxed(classic::Schaffer1{}, m);
        case Schaffer2:
            return boxed(classic::Schaffer2{}, m);
        case FonsecaFleming:
            return boxed(classic::FonsecaFleming(n), m);
        case Kursawe:
            return boxed(classic::Kursawe(n), m);
        case Poloni:
            return boxed(classic::Poloni{}, m);
        case Viennet1:
            return boxed(classic::Viennet1{}, m);
        case Viennet2:
            return boxed(classic::Viennet2{}, m);
        case Viennet3:
            return boxed(classic::Viennet3{}, m);
        case Bnh:
            return boxed(classic::Bnh{}, m);
        case Srn:
            return boxed(classic::Srn{}, m);
        case Tnk:
            return boxed(classic::Tnk{}, m);
        case Osy:
            return boxed(classic::Osy{}, m);
        case Constr:
            return boxed(classic::Constr{}, m);
        case TwoBarTruss:
            return boxed(engineering::TwoBarTruss{}, m);
        case MultiWeldedBeam:
            return boxed(engineering::WeldedBeam{}, m);
        case DiscBrake:
            return boxed(engineering::DiscBrake{}, m);
        case MultiSpeedReducer:
            return boxed(engineering::SpeedReducer{}, m);
        case FourBarTruss:
            return boxed(engineering::FourBarTruss{}, m);
        case MultiCarSideImpact:
            return boxed(engineering::CarSideImpact{}, m);
        case RocketInjector:
            return boxed(engineering::RocketInjector{}, m);
        case VehicleCrashworthiness:
            return boxed(engineering::VehicleCrashworthiness{}, m);
        case MarineDesign:
            return boxed(engineering::MarineDesign{}, m);
        case WaterResourcePlanning:
            return boxed(engineering::WaterResourcePlanning{}, m);
        case C1Dtlz1:
            return sized<cdtlz::C1Dtlz1>(c, m, 4);
        case C1Dtlz3:
            return radial<cdtlz::C1Dtlz3>(c, m, 9);
        case C2Dtlz2:
            return radial<cdtlz::C2Dtlz2>(c, m, 9);
        case ConvexC2Dtlz2:
            return radial<cdtlz::ConvexC2Dtlz2>(c, m, 9);
        case C3Dtlz1:
            return sized<cdtlz::C3Dtlz1>(c, m, 4);
        case C3Dtlz4:
            return sized<cdtlz::C3Dtlz4>(c, m, 4);
        // The six DC-DTLZ types share one factory, which takes the offset from the first as its
        // variant number, 0 to 5. An absent size, a or b is passed on as absent for the factory to
        // settle.
        case Dc1Dtlz1:
        case Dc1Dtlz1 + 1:
        case Dc1Dtlz1 + 2:
        case Dc1Dtlz1 + 3:
        case Dc1Dtlz1 + 4:
        case Dc3Dtlz3: {
            std::optional<std::size_t> variables;
            if (c.variables) variables = static_cast<std::size_t>(*c.variables);
            return boxed(mp::dcdtlz::make(c.type - Dc1Dtlz1, m, variables, c.a, c.b), m);
        }
        // The last argument is the default diversity level: 0 for the first three problems and 0.5
        // for the other six, so the default triple is (0, 0.5, 0.5) or (0.5, 0.5, 0.5).
        case DasCmop1:
            return das<mp::das_cmop::DasCmop1>(c, m, 0.0);
        case DasCmop1 + 1:
            return das<mp::das_cmop::DasCmop2>(c, m, 0.0);
        case DasCmop1 + 2:
            return das<mp::das_cmop::DasCmop3>(c, m, 0.0);
        case DasCmop1 + 3:
            return das<mp::das_cmop::DasCmop4>(c, m, 0.5);
        case DasCmop1 + 4:
            return das<mp::das_cmop::DasCmop5>(c, m, 0.5);
        case DasCmop1 + 5:
            return das<mp::das_cmop::DasCmop6>(c, m, 0.5);
        case DasCmop7:
            return das<mp::das_cmop::DasCmop7>(c, m, 0.5);
        case DasCmop7 + 1:
            return das<mp::das_cmop::DasCmop8>(c, m, 0.5);
        case DasCmop9:
            return das<mp::das_cmop::DasCmop9>(c, m, 0.5);
        case Ctp1:
            return boxed(ctp::Ctp1{}, m);
        case Ctp1 + 1:
            return boxed(ctp::Ctp2{}, m);
        case Ctp1 + 2:
            return boxed(ctp::Ctp3{}, m);
        case Ctp1 + 3:
            return boxed(ctp::Ctp4{}, m);
        case Ctp1 + 4:
            return boxed(ctp::Ctp5{}, m);
        case Ctp1 + 5:
            return boxed(ctp::Ctp6{}, m);
        case Ctp1 + 6:
            return boxed(ctp::Ctp7{}, m);
        case Ctp8:
            return boxed(ctp::Ctp8{}, m);
        case Wfg1:
            return wfg<mp::wfg::Wfg1>(c, m);
        case Wfg1 + 1:
            return wfg<mp::wfg::Wfg2>(c, m);
        case Wfg1 + 2:
            return wfg<mp::wfg::Wfg3>(c, m);
        case Wfg1 + 3:
            return wfg<mp::wfg::Wfg4>(c, m);
        case Wfg1 + 4:
            return wfg<mp::wfg::Wfg5>(c, m);
        case Wfg1 + 5:
            return wfg<mp::wfg::Wfg6>(c, m);
        case Wfg1 + 6:
            return wfg<mp::wfg::Wfg7>(c, m);
        case Wfg1 + 7:
            return wfg<mp::wfg::Wfg8>(c, m);
        case Wfg9:
            return wfg<mp::wfg::Wfg9>(c, m);
        // These three MW problems take an objective count and default to m + 12 variables, 15 for
        // 3 objectives. The rest of the family is constructed from n alone.
        case Mw4:
            return sized<mp::mw::Mw4>(c, m, 12);
        case Mw8:
            return sized<mp::mw::Mw8>(c, m, 12);
        case Mw14:
            return sized<mp::mw::Mw14>(c, m, 12);
        case Mw1:
            return boxed(mp::mw::Mw1(n), m);
        case Mw1 + 1:
            return boxed(mp::mw::Mw2(n), m);
        case Mw1 + 2:
            return boxed(mp::mw::Mw3(n), m);
        case Mw1 + 4:
            return boxed(mp::mw::Mw5(n), m);
        case Mw1 + 5:
            return boxed(mp::mw::Mw6(n), m);
        case Mw1 + 6:
            return boxed(mp::mw::Mw7(n), m);
        case Mw1 + 8:
            return boxed(mp::mw::Mw9(n), m);
        case Mw1 + 9:
            return boxed(mp::mw::Mw10(n), m);
        case Mw1 + 10:
            return boxed(mp::mw::Mw11(n), m);
        case Mw1 + 11:
            return boxed(mp::mw::Mw12(n), m);
        case Mw1 + 12:
            return boxed(mp::mw::Mw13(n), m);
        // Reached when a type was added to the table without a case here, or when ZDT5 is sent
        // this way; neither can be mended by other user settings, hence a Bug.
        default:
            throw Bug("a multi-objective type that reads builds");
    }
}

}  // namespace

// Checks a size against an inclusive range from minimum to SIZE_LIMIT and returns the message to
// show, or nothing when it fits. A value of 1 with a minimum of 2 for ZDT1 gives "ZDT1 needs at
// least 2 variables, not 1".
std::optional<std::string> size_rule(std::uint64_t value, std::uint64_t minimum,
                                     std::string_view name, std::string_view unit) {
    if (value < minimum) {
        return text::fill("{} needs at least {} {}, not {}", name, minimum, unit, value);
    }
    if (value > SIZE_LIMIT) {
        // The 2^24 is plain text in the message, so it has to be changed along with SIZE_LIMIT.
        return text::fill("{} takes at most {} (2^24) {}, not {}", name, SIZE_LIMIT, unit, value);
    }
    return std::nullopt;
}

namespace {

// The objective count and the size shared by the constrained DTLZ families.
std::optional<std::string> check_constrained_sizes(const MultiConfig& c) {
    const std::uint64_t m = c.objectives;
    if (m < 2 || m > 6) {
        return text::fill("the constrained DTLZ problems take 2 to 6 objectives in Python, not {}",
                          m);
    }
    // An absent count needs no check, because the defaults used by the builders start from m and
    // so meet this minimum.
    if (c.variables) {
        return size_rule(*c.variables, m, "a DTLZ problem with this many objectives", "variables");
    }
    return std::nullopt;
}

// Adds the radius rules to the shared size rules. Types without a radius leave through the default
// branch once their sizes pass.
std::optional<std::string> check_constrained_dtlz(const MultiConfig& c) {
    if (auto e = check_constrained_sizes(c)) return e;
    std::string_view name;
    // Tells whether the radius may be left out. C2-DTLZ2 keeps it true for every objective count;
    // the other two allow it only for 3 or 5 objectives.
    bool published = true;
    switch (c.type) {
        case C1Dtlz3:
            name = "C1-DTLZ3";
            published = c.objectives == 3 || c.objectives == 5;
            break;
        case C2Dtlz2:
            name = "C2-DTLZ2";
            break;
        case ConvexC2Dtlz2:
            name = "convex C2-DTLZ2";
            published = c.objectives == 3 || c.objectives == 5;
            break;
        default:
            return std::nullopt;
    }
    // The range is written as a negated "inside" test so that NaN, which fails every comparison,
    // is refused together with 0, negative and infinite values.
    if (c.radius && !(*c.radius > 0.0 && *c.radius < HUGE_VAL)) {
        return text::fill("{} needs a finite radius above 0, not {}", name,
                          text::plain(*c.radius));
    }
    // C1-DTLZ3 with 4 objectives is refused without a radius but accepted with a radius of 10.
    // Stopping here keeps radial from constructing a problem with no published radius.
    if (!c.radius && !published) {
        return text::fill("{} has no radius for {} objectives in the paper: give one", name,
                          c.objectives);
    }
    return std::nullopt;
}

std::optional<std::string> check_dc_dtlz(const MultiConfig& c) {
    if (auto e = check_constrained_sizes(c)) return e;
    // The offset must match the variant number that build_real passes to the factory, or messages
    // would name a different problem from the one built.
    const std::string_view name = brenvald::multi::problems::dcdtlz::VARIANTS[c.type - Dc1Dtlz1].name;
    if (c.a && !(*c.a > 0.0 && *c.a < HUGE_VAL)) {
        return text::fill("{} needs a finite a above 0, not {}", name, text::plain(*c.a));
    }
    // Both ends are excluded, and NaN is refused by the negated test. When a or b is absent
    // nothing is checked.
    if (c.b && !(*c.b > -1.0 && *c.b < 1.0)) {
        return text::fill("{} needs a b between -1 and 1, not {}", name, text::plain(*c.b));
    }
    return std::nullopt;
}

std::optional<std::string> check_das_cmop(const MultiConfig& c) {
    // Turns the position back into the number users know: position 87 minus 85 plus 1 is
    // DAS-CMOP3.
    const std::size_t number = c.type - DasCmop1 + 1;
    const std::string name = text::fill("DAS-CMOP{}", number);
    // DAS-CMOP7 and later have three objectives and need at least 3 variables; the earlier ones
    // have two and need at least 2.
    if (auto e = size_rule(*c.variables, c.type >= DasCmop7 ? 3 : 2, name, "variables")) return e;
    if (c.difficulty) {
        for (double v : *c.difficulty) {
            // Here 0 and 1 are both allowed, unlike the open ranges of the DC-DTLZ parameters; NaN
            // is still refused.
            if (!(v >= 0.0 && v <= 1.0)) {
                return text::fill("{}'s difficulty levels are in [0, 1], not {}", name,
                                  text::plain(v));
            }
        }
    }
    return std::nullopt;
}

// The largest group r_nonsep reduces in WFG6 and WFG9: its cost grows with
// the square of the group.
constexpr std::uint64_t WFG_GROUP_LIMIT = 4096;

// Applies the WFG rules in an order in which later steps lean on earlier ones: the objective range
// first, then the position and distance counts, their sum, and last the cost limit.
std::optional<std::string> check_wfg(const MultiConfig& c) {
    constexpr std::array<std::string_view, 9> names = {"WFG1", "WFG2", "WFG3", "WFG4", "WFG5",
                                                       "WFG6", "WFG7", "WFG8", "WFG9"};
    const std::string_view name = names[c.type - Wfg1];
    const std::uint64_t m = c.objectives;
    if (m < 2 || m > 6) return text::fill("WFG takes 2 to 6 objectives in Python, not {}", m);
    // The range test above guarantees that m - 1 is at least 1, so the remainder is defined. With
    // 3 objectives a position of 4 passes and 5 is refused.
    if (c.position && (*c.position == 0 || *c.position % (m - 1) != 0)) {
        return text::fill(
            "{} needs a positive multiple of {} (objectives \u2212 1) position parameters, not {}",
            name, m - 1, *c.position);
    }
    const std::uint64_t l = c.distance;
    if (l == 0) return text::fill("{} needs at least 1 distance parameter", name);
    // WFG2 and WFG3 are the two that need an even distance count.
    const bool even = c.type == Wfg1 + 1 || c.type == Wfg1 + 2;
    if (even && l % 2 != 0) {
        return text::fill("{} needs an even number of distance parameters, not {}", name, l);
    }
    // Uses the same default as the builder, so the totals checked below are those of the problem
    // that will be built.
    const std::uint64_t k = c.position.value_or(wfg_position(m));
    std::uint64_t total = 0;
    // Both counts can be any 64-bit value here. Without the overflow test a position of 2^64 - 1
    // and a distance of 2 would wrap to 1 and pass; the sum is set to the largest value instead,
    // so the limit refuses it.
    if (__builtin_add_overflow(k, l, &total)) total = ~std::uint64_t{0};
    if (total > SIZE_LIMIT) {
        return text::fill(
            "{} takes at most {} (2^24) position and distance parameters together, not {}", name,
            SIZE_LIMIT, total);
    }
    if (c.type == Wfg1 + 5 || c.type == Wfg9) {
        // A position group has k / (m - 1) parameters and the distance group has l. With m = 3, k
        // = 4 and l = 20 the groups are 2 and 20, so 20 is compared; a distance of 5000 is refused
        // even though it is far below the size limit.
        const std::uint64_t group = std::max(k / (m - 1), l);
        if (group > WFG_GROUP_LIMIT) {
            return text::fill("{} takes groups of at most {} position or distance parameters, not {}",
                              name, WFG_GROUP_LIMIT, group);
        }
    }
    return std::nullopt;
}

// The two-objective MW problems always carry a variable count and need at least 3. The three that
// scale need m + 1, which their default of m + 12 satisfies.
std::optional<std::string> check_mw(const MultiConfig& c) {
    if (c.type != Mw4 && c.type != Mw8 && c.type != Mw14) {
        return size_rule(*c.variables, 3, "MW", "variables");
    }
    const std::uint64_t m = c.objectives;
    if (m < 2 || m > 6) return text::fill("MW takes 2 to 6 objectives in Python, not {}", m);
    if (c.variables) return size_rule(*c.variables, m + 1, "MW with this many objectives", "variables");
    return std::nullopt;
}

}  // namespace

// Gives the tag of a type number; an index past the table throws std::out_of_range. The view
// points at a string literal and stays valid.
std::string_view multi_type_name(std::size_t i) { return TABLE.at(i).tag; }

// Accepts a problem as an object, {"type": "zdt1", "variables": 30}, or as an array, ["zdt1", 30],
// and gives the same record for both. Any fault in shape, such as an unknown type, a missing count
// or a wrong kind of value, returns nothing; sizes and ranges are not judged here.
std::optional<MultiConfig> read_multi(json::Value v) {
    std::optional<json::Value> type;
    std::vector<json::Member> members;
    std::vector<json::Value> elements;
    const bool array = v.kind() == json::Kind::array;
    if (v.kind() == json::Kind::object) {
        for (json::Member m : v.members()) {
            if (m.key == "type") {
                // A repeated type key is refused, even when both values agree.
                if (type) return std::nullopt;
                type = m.value;
                if (!type_index(*type)) return std::nullopt;
            } else {
                // The type may come after the other keys, and the permitted keys depend on it, so
                // the rest is set aside until the type is known.
                members.push_back(m);
            }
        }
    } else if (array) {
        bool first = true;
        for (json::Value e : v.elements()) {
            if (first) {
                type = e;
                first = false;
            } else {
                elements.push_back(e);
            }
        }
    } else {
        return std::nullopt;
    }
    // Reached by an object without a type key and by an empty array.
    if (!type) return std::nullopt;
    const auto index = type_index(*type);
    if (!index) return std::nullopt;
    const Keys keys = TABLE[*index].keys;
    const auto declared = fields(keys);

    std::array<Slot, 4> slots{};
    if (array) {
        // The array form has no shorthand: optional values must be present as null, so ["dtlz2",
        // 3] is refused and ["dtlz2", 3, null] is read.
        if (elements.size() != declared.size()) return std::nullopt;
        for (std::size_t k = 0; k < declared.size(); ++k) {
            if (!read_value(elements[k], declared[k].form, slots[k])) return std::nullopt;
        }
    } else {
        std::array<bool, 4> seen{};
        for (const json::Member& m : members) {
            std::size_t k = 0;
            while (k < declared.size() && declared[k].key != m.key) ++k;
            // Refuses a key the type does not have, and a key given twice, before its slot could
            // be overwritten.
            if (k == declared.size() || seen[k]) return std::nullopt;
            seen[k] = true;
            if (!read_value(m.value, declared[k].form, slots[k])) return std::nullopt;
        }
        // Only counts are mandatory in an object; an optional key that was left out keeps its
        // empty slot, just as if it were null.
        for (std::size_t k = 0; k < declared.size(); ++k) {
            if (declared[k].form == Form::count && !seen[k]) return std::nullopt;
        }
    }

    MultiConfig c;
    c.type = *index;
    // The slot numbers are the positions in the lists that fields returns, so reordering a list
    // means changing its branch here too.
    switch (keys) {
        case Keys::variables:
            c.variables = slots[0].count;
            break;
        case Keys::zdt5:
            c.first_bits = slots[0].count;
            c.substrings = slots[1].count;
            break;
        case Keys::sized:
        case Keys::scaled:
            c.objectives = slots[0].count;
            // Copied only when present, so an explicit 0 reaches check and is refused there, while
            // an absent count lets the builder choose its default.
            if (slots[1].present) c.variables = slots[1].count;
            if (keys == Keys::scaled && slots[2].present) c.factor = slots[2].number;
            break;
        case Keys::radial:
            c.objectives = slots[0].count;
            if (slots[1].present) c.variables = slots[1].count;
            if (slots[2].present) c.radius = slots[2].number;
            break;
        case Keys::dc:
            c.objectives = slots[0].count;
            if (slots[1].present) c.variables = slots[1].count;
            if (slots[2].present) c.a = slots[2].number;
            if (slots[3].present) c.b = slots[3].number;
            break;
        case Keys::das:
            c.variables = slots[0].count;
            if (slots[1].present) c.difficulty = slots[1].triple;
            break;
        case Keys::wfg:
            c.objectives = slots[0].count;
            if (slots[1].present) c.position = slots[1].count;
            c.distance = slots[2].count;
            break;
        default:
            break;
    }
    return c;
}

// Gives the number of objectives the problem really has: the configured one for types whose record
// holds it, otherwise a constant. The configured number is returned as read, so it is in range
// only after check.
std::uint64_t objectives(const MultiConfig& c) {
    if (is_dtlz_variant(c.type) || c.type == Dtlz8 || c.type == Dtlz9 ||
        (c.type >= Wfg1 && c.type <= Wfg9) || (c.type >= C1Dtlz1 && c.type <= C3Dtlz4) ||
        c.type == Mw4 || c.type == Mw8 || c.type == Mw14 ||
        (c.type >= Dc1Dtlz1 && c.type <= Dc3Dtlz3)) {
        return c.objectives;
    }
    // The open-ended comparison works because DAS-CMOP is the last run; types appended after it
    // would also be given 3 objectives.
    if ((c.type >= Viennet1 && c.type <= Viennet3) ||
        (c.type >= MultiCarSideImpact && c.type <= MarineDesign) || c.type >= DasCmop7) {
        return 3;
    }
    if (c.type == WaterResourcePlanning) return 5;
    return 2;
}

// Returns the message of the first rule the settings break, or nothing when they may be built. It
// dereferences variables without a test for types where that key is mandatory, so the record must
// come from read_multi.
std::optional<std::string> check(const MultiConfig& c) {
    const std::uint64_t m = c.objectives;
    // Works because the real-valued ZDT problems occupy positions 0 to 4, which also index the
    // names.
    if (c.type <= Zdt6) {
        constexpr std::array<std::string_view, 5> names = {"ZDT1", "ZDT2", "ZDT3", "ZDT4", "ZDT6"};
        return size_rule(*c.variables, 2, names[c.type], "variables");
    }
    if (c.type == Zdt5) {
        // The two single limits must come before the combined one, since they keep its arithmetic
        // from overflowing. For 30 first bits and 10 substrings the length is 30 + 5 * 10 = 80.
        if (auto e = size_rule(c.first_bits, 1, "ZDT5", "bits in x\u2081")) return e;
        if (auto e = size_rule(c.substrings, 1, "ZDT5", "substrings")) return e;
        // Both are at most 2^24 here, so the length fits.
        if (c.first_bits + 5 * c.substrings > SIZE_LIMIT) {
            return std::string("ZDT5's genome has at most 2^24 bits");
        }
        return std::nullopt;
    }
    if (is_dtlz_variant(c.type)) {
        if (m < 2 || m > 6) return text::fill("DTLZ takes 2 to 6 objectives in Python, not {}", m);
        if (c.variables) {
            if (auto e = size_rule(*c.variables, m, "DTLZ with this many objectives", "variables")) {
                return e;
            }
        }
        if (c.factor && !(*c.factor > 0.0 && *c.factor < HUGE_VAL)) {
            return text::fill("a scaling factor is finite and positive, not {}",
                              text::plain(*c.factor));
        }
        if (c.factor) {
            // The largest multiplier, formed as the problem forms it: an
            // infinite one would put NaN into the front.
            double s = 1.0;
            // Multiplies m - 1 times: a factor of 1e80 reaches 1e240 with 4 objectives and passes,
            // but overflows to infinity with 5 and is refused.
            for (std::uint64_t i = 1; i < m; ++i) s *= *c.factor;
            if (!(s < HUGE_VAL)) {
                return text::fill("a scaling factor of {} overflows with {} objectives",
                                  text::plain(*c.factor), m);
            }
        }
        return std::nullopt;
    }
    if (c.type >= C1Dtlz1 && c.type <= C3Dtlz4) return check_constrained_dtlz(c);
    if (c.type >= Dc1Dtlz1 && c.type <= Dc3Dtlz3) return check_dc_dtlz(c);
    if (c.type >= DasCmop1 && c.type <= DasCmop9) return check_das_cmop(c);
    if (c.type >= Wfg1 && c.type <= Wfg9) return check_wfg(c);
    if (c.type >= Mw1 && c.type <= Mw14) return check_mw(c);
    if (c.type == FonsecaFleming) return size_rule(*c.variables, 1, "FON", "variables");
    if (c.type == Kursawe) return size_rule(*c.variables, 2, "KUR", "variables");
    if (c.type == Dtlz8 || c.type == Dtlz9) {
        const bool eight = c.type == Dtlz8;
        // DTLZ8 needs at least 3 objectives where DTLZ9 takes 2; the rest of the rule is the same
        // for both.
        if (m < (eight ? 3u : 2u) || m > 6) {
            return text::fill(eight ? "DTLZ8 takes 3 to 6 objectives in Python, not {}"
                                    : "DTLZ9 takes 2 to 6 objectives in Python, not {}",
                              m);
        }
        if (c.variables) {
            return size_rule(*c.variables, m,
                             eight ? "DTLZ8 with this many objectives"
                                   : "DTLZ9 with this many objectives",
                             "variables");
        }
        return std::nullopt;
    }
    // The remaining types have no settings, so there is nothing to refuse.
    return std::nullopt;
}

// Fills exactly one member of the result: binary for ZDT5, real for every other type. The caller
// passes the count that objectives gives for these settings; another one throws Bug.
MultiNative build(const MultiConfig& c, std::size_t m) {
    MultiNative out;
    if (c.type == Zdt5) {
        mp::zdt::Zdt5 p(c.first_bits, c.substrings);
        // ZDT5 does not pass through boxed, so the objective count is compared here.
        if (m != 2) throw Bug("the number of objectives is the problem's");
        out.binary = std::make_unique<BinaryBoxed>(p);
        return out;
    }
    out.real = build_real(c, m);
    return out;
}

// Tells which settings have an optimal front that is slow to compute. It reads the configured
// objective count directly, which is sound because each type tied to that count has it as a
// mandatory key.
bool long_front(const MultiConfig& c) {
    // Picks the DC1 and DC3 variants, at offsets 0, 1, 4 and 5, and leaves out the two DC2 ones at
    // 2 and 3.
    const bool dc_lattice = c.type == Dc1Dtlz1 || c.type == Dc1Dtlz1 + 1 ||
                            c.type == Dc1Dtlz1 + 4 || c.type == Dc3Dtlz3;
    // WFG1 and WFG2 search every direction; MW8 filters growing lattices; the
    // two-objective MW fronts are searched once per process.
    const bool searched = c.type == Wfg1 || c.type == Wfg1 + 1 || c.type == Mw8;
    // The first group counts only from 3 objectives, so c2_dtlz2 is false with 2 and true with 3.
    // The two-objective MW problems and DAS-CMOP7 to 9 are true whatever their settings.
    return ((c.type == C2Dtlz2 || c.type == ConvexC2Dtlz2 || dc_lattice || searched) &&
            c.objectives >= 3) ||
           (c.type >= Mw1 && c.type <= Mw14 && c.type != Mw4 && c.type != Mw8 &&
            c.type != Mw14) ||
           c.type >= DasCmop7;
}

// Builds the problem just to ask it for its name and size, so default variable counts are worked
// out in one place only. The last value is true when the size counts bits and false when it counts
// real genes.
NameAndDimensions name_and_dimensions(const MultiConfig& c) {
    const std::uint64_t m = objectives(c);
    // Settings must have passed check first; an objective count out of range here is therefore a
    // mistake in the program and not bad input.
    if (m < 2 || m > 6) throw Bug("checked settings have 2 to 6 objectives");
    const MultiNative p = build(c, static_cast<std::size_t>(m));
    if (p.binary) return {p.binary->name(), p.binary->bits(), true};
    return {p.real->name(), p.real->genes(), false};
}

}  // namespace binding::problems
