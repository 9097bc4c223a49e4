#include "problems/registry.hpp"

#include "problems/cec2006.hpp"
#include "problems/classic.hpp"
#include "problems/engineering.hpp"

namespace brenvald::problems {

std::vector<Owned> all() {
    namespace c = classic;
    namespace g = cec2006;
    namespace e = engineering;
    std::vector<Owned> out;
    out.reserve(88);
    auto add = [&](Owned p) { out.push_back(std::move(p)); };
    add(c::box(c::Sphere(30)));
    add(c::box(c::AxisParallelEllipsoid(30)));
    add(c::box(c::Schwefel1_2(30)));
    add(c::box(c::Rastrigin(30)));
    add(c::box(c::Rosenbrock(30)));
    add(c::box(c::Ackley(30)));
    add(c::box(c::Griewank(30)));
    add(c::box(c::Schwefel2_26(30)));
    add(c::box(c::Levy(30)));
    add(c::box(c::Zakharov(30)));
    add(c::box(c::StyblinskiTang(30)));
    add(c::box(c::Michalewicz(10)));
    add(c::box(c::Himmelblau{}));
    add(c::box(c::Branin{}));
    add(c::box(c::GoldsteinPrice{}));
    add(c::box(c::SixHumpCamel{}));
    add(c::box(c::Hartmann3{}));
    add(c::box(c::Hartmann6{}));
    add(c::box(c::Shekel5{}));
    add(c::box(c::Shekel7{}));
    add(c::box(c::Shekel10{}));
    add(c::box(c::Easom{}));
    add(c::box(c::Eggholder{}));
    add(c::box(c::SchafferF6{}));
    add(c::box(c::Schwefel2_21(30)));
    add(c::box(c::Schwefel2_22(30)));
    add(c::box(c::DixonPrice(30)));
    add(c::box(c::Trid(10)));
    add(c::box(c::Powell(24)));
    add(c::box(c::Beale{}));
    add(c::box(c::Booth{}));
    add(c::box(c::Matyas{}));
    add(c::box(c::Bohachevsky1{}));
    add(c::box(c::Bohachevsky2{}));
    add(c::box(c::Bohachevsky3{}));
    add(c::box(c::ThreeHumpCamel{}));
    add(c::box(c::Langermann{}));
    add(c::box(c::ShekelFoxholes{}));
    add(c::box(c::Kowalik{}));
    add(c::box(c::SumOfDifferentPowers(30)));
    add(c::box(c::Step(30)));
    add(c::box(c::Quartic(30)));
    add(c::box(c::Penalized1(30)));
    add(c::box(c::Penalized2(30)));
    add(c::box(c::HighConditionedElliptic(30)));
    add(c::box(c::BentCigar(30)));
    add(c::box(c::Discus(30)));
    add(c::box(c::DifferentPowers(30)));
    add(c::box(c::BucheRastrigin(30)));
    add(c::box(c::NonContinuousRastrigin(30)));
    add(c::box(c::Weierstrass(30)));
    add(c::box(c::Katsuura(30)));
    add(c::box(c::HappyCat(30)));
    add(c::box(c::HgBat(30)));
    add(c::box(c::SchafferF7(30)));
    add(c::box(c::RotatedHyperEllipsoid(30)));
    add(g::box(g::G01{}));
    add(g::box(g::G02{}));
    add(g::box(g::G03{}));
    add(g::box(g::G04{}));
    add(g::box(g::G05{}));
    add(g::box(g::G06{}));
    add(g::box(g::G07{}));
    add(g::box(g::G08{}));
    add(g::box(g::G09{}));
    add(g::box(g::G10{}));
    add(g::box(g::G11{}));
    add(g::box(g::G12{}));
    add(g::box(g::G13{}));
    add(g::box(g::G14{}));
    add(g::box(g::G15{}));
    add(g::box(g::G16{}));
    add(g::box(g::G17{}));
    add(g::box(g::G18{}));
    add(g::box(g::G19{}));
    add(g::box(g::G20{}));
    add(g::box(g::G21{}));
    add(g::box(g::G22{}));
    add(g::box(g::G23{}));
    add(g::box(g::G24{}));
    add(e::box(e::WeldedBeam{}));
    add(e::box(e::WeldedBeamRagsdell{}));
    add(e::box(e::PressureVessel{}));
    add(e::box(e::TensionCompressionSpring{}));
    add(e::box(e::SpeedReducer{}));
    add(e::box(e::ThreeBarTruss{}));
    add(e::box(e::CantileverBeam{}));
    add(e::box(e::CarSideImpact{}));
    return out;
}

}  // namespace brenvald::problems
