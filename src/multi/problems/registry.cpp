#include "multi/problems/registry.hpp"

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

template <class P>
void add(std::vector<OwnedMulti>& out, P p, std::size_t m) {
    auto boxed = try_boxed(std::move(p), m);
    expect(boxed != nullptr, "the number of objectives is the problem's");
    out.push_back(std::move(boxed));
}

}  // namespace

std::vector<OwnedMulti> all(std::size_t m) {
    dtlz::expect_objectives(m);
    std::vector<OwnedMulti> out;
    // The problems of one objective count.
    if (m == 2) {
        add(out, zdt::Zdt1(30), m);
        add(out, zdt::Zdt2(30), m);
        add(out, zdt::Zdt3(30), m);
        add(out, zdt::Zdt4(10), m);
        add(out, zdt::Zdt6(10), m);
        add(out, classic::Schaffer1{}, m);
        add(out, classic::Schaffer2{}, m);
        add(out, classic::FonsecaFleming(3), m);
        add(out, classic::Kursawe(3), m);
        add(out, classic::Poloni{}, m);
    }
    if (m == 3) {
        add(out, classic::Viennet1{}, m);
        add(out, classic::Viennet2{}, m);
        add(out, classic::Viennet3{}, m);
        const das_cmop::Difficulty mid{0.5, 0.5, 0.5};
        add(out, das_cmop::DasCmop7(30, mid), m);
        add(out, das_cmop::DasCmop8(30, mid), m);
        add(out, das_cmop::DasCmop9(30, mid), m);
    }
    if (m == 2) {
        add(out, classic::Bnh{}, m);
        add(out, classic::Srn{}, m);
        add(out, classic::Tnk{}, m);
        add(out, classic::Osy{}, m);
        add(out, classic::Constr{}, m);
        add(out, ctp::Ctp1{}, m);
        add(out, ctp::Ctp2{}, m);
        add(out, ctp::Ctp3{}, m);
        add(out, ctp::Ctp4{}, m);
        add(out, ctp::Ctp5{}, m);
        add(out, ctp::Ctp6{}, m);
        add(out, ctp::Ctp7{}, m);
        add(out, ctp::Ctp8{}, m);
        add(out, mw::Mw1(15), m);
        add(out, mw::Mw2(15), m);
        add(out, mw::Mw3(15), m);
        add(out, mw::Mw5(15), m);
        add(out, mw::Mw6(15), m);
        add(out, mw::Mw7(15), m);
        add(out, mw::Mw9(15), m);
        add(out, mw::Mw10(15), m);
        add(out, mw::Mw11(15), m);
        add(out, mw::Mw12(15), m);
        add(out, mw::Mw13(15), m);
        using das_cmop::Difficulty;
        const Difficulty low{0.0, 0.5, 0.5};
        const Difficulty mid{0.5, 0.5, 0.5};
        add(out, das_cmop::DasCmop1(30, low), m);
        add(out, das_cmop::DasCmop2(30, low), m);
        add(out, das_cmop::DasCmop3(30, low), m);
        add(out, das_cmop::DasCmop4(30, mid), m);
        add(out, das_cmop::DasCmop5(30, mid), m);
        add(out, das_cmop::DasCmop6(30, mid), m);
        add(out, engineering::TwoBarTruss{}, m);
        add(out, engineering::WeldedBeam{}, m);
        add(out, engineering::DiscBrake{}, m);
        add(out, engineering::SpeedReducer{}, m);
        add(out, engineering::FourBarTruss{}, m);
    }
    if (m == 3) {
        add(out, engineering::CarSideImpact{}, m);
        add(out, engineering::RocketInjector{}, m);
        add(out, engineering::VehicleCrashworthiness{}, m);
        add(out, engineering::MarineDesign{}, m);
    }
    if (m == 5) add(out, engineering::WaterResourcePlanning{}, m);
    // The scalable ones.
    add(out, dtlz::Dtlz1(m, m + 4), m);
    add(out, dtlz::Dtlz2(m, m + 9), m);
    add(out, dtlz::Dtlz3(m, m + 9), m);
    add(out, dtlz::Dtlz4(m, m + 9), m);
    add(out, dtlz::Dtlz5(m, m + 9), m);
    add(out, dtlz::Dtlz6(m, m + 9), m);
    add(out, dtlz::Dtlz7(m, m + 19), m);
    add(out, dtlz_variants::ConvexDtlz2(m, m + 9), m);
    add(out, dtlz_variants::ScaledDtlz1(m, m + 4), m);
    add(out, dtlz_variants::ScaledDtlz2(m, m + 9), m);
    add(out, dtlz_variants::InvertedDtlz1(m, m + 4), m);
    const std::size_t k = m == 2 ? 4 : 2 * (m - 1);
    add(out, wfg::Wfg1(m, k, 20), m);
    add(out, wfg::Wfg2(m, k, 20), m);
    add(out, wfg::Wfg3(m, k, 20), m);
    add(out, wfg::Wfg4(m, k, 20), m);
    add(out, wfg::Wfg5(m, k, 20), m);
    add(out, wfg::Wfg6(m, k, 20), m);
    add(out, wfg::Wfg7(m, k, 20), m);
    add(out, wfg::Wfg8(m, k, 20), m);
    add(out, wfg::Wfg9(m, k, 20), m);
    add(out, mw::Mw4(m, m + 12), m);
    add(out, mw::Mw8(m, m + 12), m);
    add(out, mw::Mw14(m, m + 12), m);
    add(out, cdtlz::C1Dtlz1(m, m + 4), m);
    if (m == 3 || m == 5) add(out, cdtlz::C1Dtlz3(m, m + 9), m);
    add(out, cdtlz::C2Dtlz2(m, m + 9), m);
    if (m == 3 || m == 5) add(out, cdtlz::ConvexC2Dtlz2(m, m + 9), m);
    add(out, cdtlz::C3Dtlz1(m, m + 4), m);
    add(out, cdtlz::C3Dtlz4(m, m + 4), m);
    if (m >= 3) add(out, dtlz_constrained::Dtlz8(m, 10 * m), m);
    add(out, dtlz_constrained::Dtlz9(m, 10 * m), m);
    for (std::size_t i = 0; i < dcdtlz::VARIANTS.size(); ++i) {
        add(out, dcdtlz::make(i, m, std::nullopt, std::nullopt, std::nullopt), m);
    }
    return out;
}

}  // namespace brenvald::multi::problems
