"""The built-in single-objective problems, for `run(..., problem=...)`.

The bit-string problems are in brenvald.problems.binary, the multi-objective
ones in brenvald.problems.multi.
"""

# Written from the module's problem tables; the test of the settings classes
# runs each of them through the module.

from __future__ import annotations

from ..settings import Problem

from . import binary, multi  # noqa: E402

__all__ = [
    "Sphere", "AxisParallelEllipsoid", "Schwefel1_2", "Rastrigin", "Rosenbrock", "Ackley",
    "Griewank", "Schwefel2_26", "Levy", "Zakharov", "StyblinskiTang", "Michalewicz",
    "Himmelblau", "Branin", "GoldsteinPrice", "SixHumpCamel", "Hartmann3", "Hartmann6",
    "Shekel5", "Shekel7", "Shekel10", "Easom", "Eggholder", "SchafferF6", "Schwefel2_21",
    "Schwefel2_22", "DixonPrice", "Trid", "Powell", "Beale", "Booth", "Matyas", "Bohachevsky1",
    "Bohachevsky2", "Bohachevsky3", "ThreeHumpCamel", "Langermann", "ShekelFoxholes", "Kowalik",
    "SumOfDifferentPowers", "Step", "Quartic", "Penalized1", "Penalized2",
    "HighConditionedElliptic", "BentCigar", "Discus", "DifferentPowers", "BucheRastrigin",
    "NonContinuousRastrigin", "Weierstrass", "Katsuura", "HappyCat", "HgBat", "SchafferF7",
    "RotatedHyperEllipsoid", "Shifted", "Rotated", "G01", "G02", "G03", "G04", "G05", "G06",
    "G07", "G08", "G09", "G10", "G11", "G12", "G13", "G14", "G15", "G16", "G17", "G18", "G19",
    "G20", "G21", "G22", "G23", "G24", "WeldedBeam", "WeldedBeamRagsdell", "PressureVessel",
    "TensionCompressionSpring", "SpeedReducer", "GearTrain", "ThreeBarTruss", "CantileverBeam",
    "CarSideImpact",
]


class Sphere(Problem):
    """The sphere function of `dimensions` genes (at least 1)."""

    _type = "sphere"
    dimensions: int


class AxisParallelEllipsoid(Problem):
    """The axis parallel ellipsoid function of `dimensions` genes (at least 1)."""

    _type = "axis_parallel_ellipsoid"
    dimensions: int


class Schwefel1_2(Problem):
    """The schwefel 1 2 function of `dimensions` genes (at least 1)."""

    _type = "schwefel_1_2"
    dimensions: int


class Rastrigin(Problem):
    """The rastrigin function of `dimensions` genes (at least 1)."""

    _type = "rastrigin"
    dimensions: int


class Rosenbrock(Problem):
    """The rosenbrock function of `dimensions` genes (at least 2)."""

    _type = "rosenbrock"
    dimensions: int


class Ackley(Problem):
    """The ackley function of `dimensions` genes (at least 1)."""

    _type = "ackley"
    dimensions: int


class Griewank(Problem):
    """The griewank function of `dimensions` genes (at least 1)."""

    _type = "griewank"
    dimensions: int


class Schwefel2_26(Problem):
    """The schwefel 2 26 function of `dimensions` genes (at least 1)."""

    _type = "schwefel_2_26"
    dimensions: int


class Levy(Problem):
    """The levy function of `dimensions` genes (at least 1)."""

    _type = "levy"
    dimensions: int


class Zakharov(Problem):
    """The zakharov function of `dimensions` genes (at least 1)."""

    _type = "zakharov"
    dimensions: int


class StyblinskiTang(Problem):
    """The styblinski tang function of `dimensions` genes (at least 1)."""

    _type = "styblinski_tang"
    dimensions: int


class Michalewicz(Problem):
    """The michalewicz function of `dimensions` genes (at least 1)."""

    _type = "michalewicz"
    dimensions: int


class Himmelblau(Problem):
    """The himmelblau problem."""

    _type = "himmelblau"


class Branin(Problem):
    """The branin problem."""

    _type = "branin"


class GoldsteinPrice(Problem):
    """The goldstein price problem."""

    _type = "goldstein_price"


class SixHumpCamel(Problem):
    """The six hump camel problem."""

    _type = "six_hump_camel"


class Hartmann3(Problem):
    """The hartmann3 problem."""

    _type = "hartmann3"


class Hartmann6(Problem):
    """The hartmann6 problem."""

    _type = "hartmann6"


class Shekel5(Problem):
    """The shekel5 problem."""

    _type = "shekel5"


class Shekel7(Problem):
    """The shekel7 problem."""

    _type = "shekel7"


class Shekel10(Problem):
    """The shekel10 problem."""

    _type = "shekel10"


class Easom(Problem):
    """The easom problem."""

    _type = "easom"


class Eggholder(Problem):
    """The eggholder problem."""

    _type = "eggholder"


class SchafferF6(Problem):
    """The schaffer f6 problem."""

    _type = "schaffer_f6"


class Schwefel2_21(Problem):
    """The schwefel 2 21 function of `dimensions` genes (at least 1)."""

    _type = "schwefel_2_21"
    dimensions: int


class Schwefel2_22(Problem):
    """The schwefel 2 22 function of `dimensions` genes (at least 1)."""

    _type = "schwefel_2_22"
    dimensions: int


class DixonPrice(Problem):
    """The dixon price function of `dimensions` genes (at least 2)."""

    _type = "dixon_price"
    dimensions: int


class Trid(Problem):
    """The trid function of `dimensions` genes (at least 2)."""

    _type = "trid"
    dimensions: int


class Powell(Problem):
    """The powell function of `dimensions` genes (at least 4)."""

    _type = "powell"
    dimensions: int


class Beale(Problem):
    """The beale problem."""

    _type = "beale"


class Booth(Problem):
    """The booth problem."""

    _type = "booth"


class Matyas(Problem):
    """The matyas problem."""

    _type = "matyas"


class Bohachevsky1(Problem):
    """The bohachevsky1 problem."""

    _type = "bohachevsky1"


class Bohachevsky2(Problem):
    """The bohachevsky2 problem."""

    _type = "bohachevsky2"


class Bohachevsky3(Problem):
    """The bohachevsky3 problem."""

    _type = "bohachevsky3"


class ThreeHumpCamel(Problem):
    """The three hump camel problem."""

    _type = "three_hump_camel"


class Langermann(Problem):
    """The langermann problem."""

    _type = "langermann"


class ShekelFoxholes(Problem):
    """The shekel foxholes problem."""

    _type = "shekel_foxholes"


class Kowalik(Problem):
    """The kowalik problem."""

    _type = "kowalik"


class SumOfDifferentPowers(Problem):
    """The sum of different powers function of `dimensions` genes (at least 1)."""

    _type = "sum_of_different_powers"
    dimensions: int


class Step(Problem):
    """The step function of `dimensions` genes (at least 1)."""

    _type = "step"
    dimensions: int


class Quartic(Problem):
    """The quartic function of `dimensions` genes, with uniform noise if `noisy`."""

    _type = "quartic"
    dimensions: int
    noisy: bool


class Penalized1(Problem):
    """The penalized1 function of `dimensions` genes (at least 1)."""

    _type = "penalized1"
    dimensions: int


class Penalized2(Problem):
    """The penalized2 function of `dimensions` genes (at least 1)."""

    _type = "penalized2"
    dimensions: int


class HighConditionedElliptic(Problem):
    """The high conditioned elliptic function of `dimensions` genes (at least 2)."""

    _type = "high_conditioned_elliptic"
    dimensions: int


class BentCigar(Problem):
    """The bent cigar function of `dimensions` genes (at least 2)."""

    _type = "bent_cigar"
    dimensions: int


class Discus(Problem):
    """The discus function of `dimensions` genes (at least 2)."""

    _type = "discus"
    dimensions: int


class DifferentPowers(Problem):
    """The different powers function of `dimensions` genes (at least 2)."""

    _type = "different_powers"
    dimensions: int


class BucheRastrigin(Problem):
    """The buche rastrigin function of `dimensions` genes (at least 2)."""

    _type = "buche_rastrigin"
    dimensions: int


class NonContinuousRastrigin(Problem):
    """The non continuous rastrigin function of `dimensions` genes (at least 1)."""

    _type = "non_continuous_rastrigin"
    dimensions: int


class Weierstrass(Problem):
    """The weierstrass function of `dimensions` genes (at least 1)."""

    _type = "weierstrass"
    dimensions: int


class Katsuura(Problem):
    """The katsuura function of `dimensions` genes (at least 1)."""

    _type = "katsuura"
    dimensions: int


class HappyCat(Problem):
    """The happy cat function of `dimensions` genes (at least 1)."""

    _type = "happy_cat"
    dimensions: int


class HgBat(Problem):
    """The hg bat function of `dimensions` genes (at least 1)."""

    _type = "hg_bat"
    dimensions: int


class SchafferF7(Problem):
    """The schaffer f7 function of `dimensions` genes (at least 2)."""

    _type = "schaffer_f7"
    dimensions: int


class RotatedHyperEllipsoid(Problem):
    """The rotated hyper ellipsoid function of `dimensions` genes (at least 1)."""

    _type = "rotated_hyper_ellipsoid"
    dimensions: int


class Shifted(Problem):
    """`problem` shifted by an offset drawn from `seed`."""

    _type = "shifted"
    problem: Problem
    seed: int


class Rotated(Problem):
    """`problem` rotated by a matrix drawn from `seed`."""

    _type = "rotated"
    problem: Problem
    seed: int


class G01(Problem):
    """The g01 problem."""

    _type = "g01"


class G02(Problem):
    """The g02 problem."""

    _type = "g02"


class G03(Problem):
    """The g03 problem; its equalities hold within `tolerance`."""

    _type = "g03"
    tolerance: float | None = None


class G04(Problem):
    """The g04 problem."""

    _type = "g04"


class G05(Problem):
    """The g05 problem; its equalities hold within `tolerance`."""

    _type = "g05"
    tolerance: float | None = None


class G06(Problem):
    """The g06 problem."""

    _type = "g06"


class G07(Problem):
    """The g07 problem."""

    _type = "g07"


class G08(Problem):
    """The g08 problem."""

    _type = "g08"


class G09(Problem):
    """The g09 problem."""

    _type = "g09"


class G10(Problem):
    """The g10 problem."""

    _type = "g10"


class G11(Problem):
    """The g11 problem; its equalities hold within `tolerance`."""

    _type = "g11"
    tolerance: float | None = None


class G12(Problem):
    """The g12 problem."""

    _type = "g12"


class G13(Problem):
    """The g13 problem; its equalities hold within `tolerance`."""

    _type = "g13"
    tolerance: float | None = None


class G14(Problem):
    """The g14 problem; its equalities hold within `tolerance`."""

    _type = "g14"
    tolerance: float | None = None


class G15(Problem):
    """The g15 problem; its equalities hold within `tolerance`."""

    _type = "g15"
    tolerance: float | None = None


class G16(Problem):
    """The g16 problem."""

    _type = "g16"


class G17(Problem):
    """The g17 problem; its equalities hold within `tolerance`."""

    _type = "g17"
    tolerance: float | None = None


class G18(Problem):
    """The g18 problem."""

    _type = "g18"


class G19(Problem):
    """The g19 problem."""

    _type = "g19"


class G20(Problem):
    """The g20 problem; its equalities hold within `tolerance`."""

    _type = "g20"
    tolerance: float | None = None


class G21(Problem):
    """The g21 problem; its equalities hold within `tolerance`."""

    _type = "g21"
    tolerance: float | None = None


class G22(Problem):
    """The g22 problem; its equalities hold within `tolerance`."""

    _type = "g22"
    tolerance: float | None = None


class G23(Problem):
    """The g23 problem; its equalities hold within `tolerance`."""

    _type = "g23"
    tolerance: float | None = None


class G24(Problem):
    """The g24 problem."""

    _type = "g24"


class WeldedBeam(Problem):
    """The welded beam problem."""

    _type = "welded_beam"


class WeldedBeamRagsdell(Problem):
    """The welded beam ragsdell problem."""

    _type = "welded_beam_ragsdell"


class PressureVessel(Problem):
    """The pressure vessel problem."""

    _type = "pressure_vessel"


class TensionCompressionSpring(Problem):
    """The tension compression spring problem."""

    _type = "tension_compression_spring"


class SpeedReducer(Problem):
    """The speed reducer problem."""

    _type = "speed_reducer"


class GearTrain(Problem):
    """The gear train problem, on an Integer genome."""

    _type = "gear_train"


class ThreeBarTruss(Problem):
    """The three bar truss problem."""

    _type = "three_bar_truss"


class CantileverBeam(Problem):
    """The cantilever beam problem."""

    _type = "cantilever_beam"


class CarSideImpact(Problem):
    """The car side impact problem."""

    _type = "car_side_impact"
