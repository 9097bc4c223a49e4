"""The built-in multi-objective problems: they minimize every objective.
"""

# Written from the module's problem tables; the test of the settings classes
# runs each of them through the module.

from __future__ import annotations

from ..settings import Problem

__all__ = [
    "Zdt1", "Zdt2", "Zdt3", "Zdt4", "Zdt6", "Zdt5", "Dtlz1", "Dtlz2", "Dtlz3", "Dtlz4", "Dtlz5",
    "Dtlz6", "Dtlz7", "ConvexDtlz2", "ScaledDtlz1", "ScaledDtlz2", "InvertedDtlz1", "Schaffer1",
    "Schaffer2", "FonsecaFleming", "Kursawe", "Poloni", "Viennet1", "Viennet2", "Viennet3",
    "TwoBarTruss", "MultiWeldedBeam", "DiscBrake", "MultiSpeedReducer", "FourBarTruss",
    "MultiCarSideImpact", "RocketInjector", "VehicleCrashworthiness", "MarineDesign",
    "WaterResourcePlanning", "Bnh", "Srn", "Tnk", "Osy", "Constr", "Ctp1", "Ctp2", "Ctp3",
    "Ctp4", "Ctp5", "Ctp6", "Ctp7", "Ctp8", "C1Dtlz1", "C1Dtlz3", "C2Dtlz2", "ConvexC2Dtlz2",
    "C3Dtlz1", "C3Dtlz4", "Dtlz8", "Dtlz9", "Dc1Dtlz1", "Dc1Dtlz3", "Dc2Dtlz1", "Dc2Dtlz3",
    "Dc3Dtlz1", "Dc3Dtlz3", "DasCmop1", "DasCmop2", "DasCmop3", "DasCmop4", "DasCmop5",
    "DasCmop6", "DasCmop7", "DasCmop8", "DasCmop9", "Wfg1", "Wfg2", "Wfg3", "Wfg4", "Wfg5", "Wfg6", "Wfg7", "Wfg8", "Wfg9", "Mw1", "Mw2", "Mw3", "Mw4", "Mw5", "Mw6", "Mw7", "Mw8", "Mw9", "Mw10", "Mw11", "Mw12", "Mw13", "Mw14",
]


class Zdt1(Problem):
    """The multi-objective problem zdt1."""

    _type = "zdt1"
    variables: int


class Zdt2(Problem):
    """The multi-objective problem zdt2."""

    _type = "zdt2"
    variables: int


class Zdt3(Problem):
    """The multi-objective problem zdt3."""

    _type = "zdt3"
    variables: int


class Zdt4(Problem):
    """The multi-objective problem zdt4."""

    _type = "zdt4"
    variables: int


class Zdt6(Problem):
    """The multi-objective problem zdt6."""

    _type = "zdt6"
    variables: int


class Zdt5(Problem):
    """The multi-objective problem zdt5."""

    _type = "zdt5"
    first_bits: int
    substrings: int


class Dtlz1(Problem):
    """The multi-objective problem dtlz1."""

    _type = "dtlz1"
    objectives: int
    variables: int | None = None


class Dtlz2(Problem):
    """The multi-objective problem dtlz2."""

    _type = "dtlz2"
    objectives: int
    variables: int | None = None


class Dtlz3(Problem):
    """The multi-objective problem dtlz3."""

    _type = "dtlz3"
    objectives: int
    variables: int | None = None


class Dtlz4(Problem):
    """The multi-objective problem dtlz4."""

    _type = "dtlz4"
    objectives: int
    variables: int | None = None


class Dtlz5(Problem):
    """The multi-objective problem dtlz5."""

    _type = "dtlz5"
    objectives: int
    variables: int | None = None


class Dtlz6(Problem):
    """The multi-objective problem dtlz6."""

    _type = "dtlz6"
    objectives: int
    variables: int | None = None


class Dtlz7(Problem):
    """The multi-objective problem dtlz7."""

    _type = "dtlz7"
    objectives: int
    variables: int | None = None


class ConvexDtlz2(Problem):
    """The multi-objective problem convex dtlz2."""

    _type = "convex_dtlz2"
    objectives: int
    variables: int | None = None


class ScaledDtlz1(Problem):
    """The multi-objective problem scaled dtlz1."""

    _type = "scaled_dtlz1"
    objectives: int
    variables: int | None = None
    factor: float | None = None


class ScaledDtlz2(Problem):
    """The multi-objective problem scaled dtlz2."""

    _type = "scaled_dtlz2"
    objectives: int
    variables: int | None = None
    factor: float | None = None


class InvertedDtlz1(Problem):
    """The multi-objective problem inverted dtlz1."""

    _type = "inverted_dtlz1"
    objectives: int
    variables: int | None = None


class Schaffer1(Problem):
    """The multi-objective problem schaffer1."""

    _type = "schaffer1"


class Schaffer2(Problem):
    """The multi-objective problem schaffer2."""

    _type = "schaffer2"


class FonsecaFleming(Problem):
    """The multi-objective problem fonseca fleming."""

    _type = "fonseca_fleming"
    variables: int


class Kursawe(Problem):
    """The multi-objective problem kursawe."""

    _type = "kursawe"
    variables: int


class Poloni(Problem):
    """The multi-objective problem poloni."""

    _type = "poloni"


class Viennet1(Problem):
    """The multi-objective problem viennet1."""

    _type = "viennet1"


class Viennet2(Problem):
    """The multi-objective problem viennet2."""

    _type = "viennet2"


class Viennet3(Problem):
    """The multi-objective problem viennet3."""

    _type = "viennet3"


class TwoBarTruss(Problem):
    """The multi-objective problem two bar truss."""

    _type = "two_bar_truss"


class MultiWeldedBeam(Problem):
    """The multi-objective problem multi welded beam."""

    _type = "multi_welded_beam"


class DiscBrake(Problem):
    """The multi-objective problem disc brake."""

    _type = "disc_brake"


class MultiSpeedReducer(Problem):
    """The multi-objective problem multi speed reducer."""

    _type = "multi_speed_reducer"


class FourBarTruss(Problem):
    """The multi-objective problem four bar truss."""

    _type = "four_bar_truss"


class MultiCarSideImpact(Problem):
    """The multi-objective problem multi car side impact."""

    _type = "multi_car_side_impact"


class RocketInjector(Problem):
    """The multi-objective problem rocket injector."""

    _type = "rocket_injector"


class VehicleCrashworthiness(Problem):
    """The multi-objective problem vehicle crashworthiness."""

    _type = "vehicle_crashworthiness"


class MarineDesign(Problem):
    """The multi-objective problem marine design."""

    _type = "marine_design"


class WaterResourcePlanning(Problem):
    """The multi-objective problem water resource planning."""

    _type = "water_resource_planning"


class Bnh(Problem):
    """The multi-objective problem bnh."""

    _type = "bnh"


class Srn(Problem):
    """The multi-objective problem srn."""

    _type = "srn"


class Tnk(Problem):
    """The multi-objective problem tnk."""

    _type = "tnk"


class Osy(Problem):
    """The multi-objective problem osy."""

    _type = "osy"


class Constr(Problem):
    """The multi-objective problem constr."""

    _type = "constr"


class Ctp1(Problem):
    """The multi-objective problem ctp1."""

    _type = "ctp1"


class Ctp2(Problem):
    """The multi-objective problem ctp2."""

    _type = "ctp2"


class Ctp3(Problem):
    """The multi-objective problem ctp3."""

    _type = "ctp3"


class Ctp4(Problem):
    """The multi-objective problem ctp4."""

    _type = "ctp4"


class Ctp5(Problem):
    """The multi-objective problem ctp5."""

    _type = "ctp5"


class Ctp6(Problem):
    """The multi-objective problem ctp6."""

    _type = "ctp6"


class Ctp7(Problem):
    """The multi-objective problem ctp7."""

    _type = "ctp7"


class Ctp8(Problem):
    """The multi-objective problem ctp8."""

    _type = "ctp8"


class C1Dtlz1(Problem):
    """The multi-objective problem c1 dtlz1."""

    _type = "c1_dtlz1"
    objectives: int
    variables: int | None = None


class C1Dtlz3(Problem):
    """The multi-objective problem c1 dtlz3."""

    _type = "c1_dtlz3"
    objectives: int
    variables: int | None = None
    radius: float | None = None


class C2Dtlz2(Problem):
    """The multi-objective problem c2 dtlz2."""

    _type = "c2_dtlz2"
    objectives: int
    variables: int | None = None
    radius: float | None = None


class ConvexC2Dtlz2(Problem):
    """The multi-objective problem convex c2 dtlz2."""

    _type = "convex_c2_dtlz2"
    objectives: int
    variables: int | None = None
    radius: float | None = None


class C3Dtlz1(Problem):
    """The multi-objective problem c3 dtlz1."""

    _type = "c3_dtlz1"
    objectives: int
    variables: int | None = None


class C3Dtlz4(Problem):
    """The multi-objective problem c3 dtlz4."""

    _type = "c3_dtlz4"
    objectives: int
    variables: int | None = None


class Dtlz8(Problem):
    """The multi-objective problem dtlz8."""

    _type = "dtlz8"
    objectives: int
    variables: int | None = None


class Dtlz9(Problem):
    """The multi-objective problem dtlz9."""

    _type = "dtlz9"
    objectives: int
    variables: int | None = None


class Dc1Dtlz1(Problem):
    """The multi-objective problem dc1 dtlz1."""

    _type = "dc1_dtlz1"
    objectives: int
    variables: int | None = None
    a: float | None = None
    b: float | None = None


class Dc1Dtlz3(Problem):
    """The multi-objective problem dc1 dtlz3."""

    _type = "dc1_dtlz3"
    objectives: int
    variables: int | None = None
    a: float | None = None
    b: float | None = None


class Dc2Dtlz1(Problem):
    """The multi-objective problem dc2 dtlz1."""

    _type = "dc2_dtlz1"
    objectives: int
    variables: int | None = None
    a: float | None = None
    b: float | None = None


class Dc2Dtlz3(Problem):
    """The multi-objective problem dc2 dtlz3."""

    _type = "dc2_dtlz3"
    objectives: int
    variables: int | None = None
    a: float | None = None
    b: float | None = None


class Dc3Dtlz1(Problem):
    """The multi-objective problem dc3 dtlz1."""

    _type = "dc3_dtlz1"
    objectives: int
    variables: int | None = None
    a: float | None = None
    b: float | None = None


class Dc3Dtlz3(Problem):
    """The multi-objective problem dc3 dtlz3."""

    _type = "dc3_dtlz3"
    objectives: int
    variables: int | None = None
    a: float | None = None
    b: float | None = None


class DasCmop1(Problem):
    """The multi-objective problem das cmop1."""

    _type = "das_cmop1"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop2(Problem):
    """The multi-objective problem das cmop2."""

    _type = "das_cmop2"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop3(Problem):
    """The multi-objective problem das cmop3."""

    _type = "das_cmop3"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop4(Problem):
    """The multi-objective problem das cmop4."""

    _type = "das_cmop4"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop5(Problem):
    """The multi-objective problem das cmop5."""

    _type = "das_cmop5"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop6(Problem):
    """The multi-objective problem das cmop6."""

    _type = "das_cmop6"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop7(Problem):
    """The multi-objective problem das cmop7."""

    _type = "das_cmop7"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop8(Problem):
    """The multi-objective problem das cmop8."""

    _type = "das_cmop8"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class DasCmop9(Problem):
    """The multi-objective problem das cmop9."""

    _type = "das_cmop9"
    variables: int
    difficulty: tuple[float, float, float] | None = None


class Wfg1(Problem):
    """The multi-objective problem wfg1: `position` and `distance` genes."""

    _type = "wfg1"
    objectives: int
    distance: int
    position: int | None = None


class Wfg2(Problem):
    """The multi-objective problem wfg2: `position` and `distance` genes."""

    _type = "wfg2"
    objectives: int
    distance: int
    position: int | None = None


class Wfg3(Problem):
    """The multi-objective problem wfg3: `position` and `distance` genes."""

    _type = "wfg3"
    objectives: int
    distance: int
    position: int | None = None


class Wfg4(Problem):
    """The multi-objective problem wfg4: `position` and `distance` genes."""

    _type = "wfg4"
    objectives: int
    distance: int
    position: int | None = None


class Wfg5(Problem):
    """The multi-objective problem wfg5: `position` and `distance` genes."""

    _type = "wfg5"
    objectives: int
    distance: int
    position: int | None = None


class Wfg6(Problem):
    """The multi-objective problem wfg6: `position` and `distance` genes."""

    _type = "wfg6"
    objectives: int
    distance: int
    position: int | None = None


class Wfg7(Problem):
    """The multi-objective problem wfg7: `position` and `distance` genes."""

    _type = "wfg7"
    objectives: int
    distance: int
    position: int | None = None


class Wfg8(Problem):
    """The multi-objective problem wfg8: `position` and `distance` genes."""

    _type = "wfg8"
    objectives: int
    distance: int
    position: int | None = None


class Wfg9(Problem):
    """The multi-objective problem wfg9: `position` and `distance` genes."""

    _type = "wfg9"
    objectives: int
    distance: int
    position: int | None = None


class Mw1(Problem):
    """The multi-objective problem mw1."""

    _type = "mw1"
    variables: int


class Mw2(Problem):
    """The multi-objective problem mw2."""

    _type = "mw2"
    variables: int


class Mw3(Problem):
    """The multi-objective problem mw3."""

    _type = "mw3"
    variables: int


class Mw4(Problem):
    """The multi-objective problem mw4."""

    _type = "mw4"
    objectives: int
    variables: int | None = None


class Mw5(Problem):
    """The multi-objective problem mw5."""

    _type = "mw5"
    variables: int


class Mw6(Problem):
    """The multi-objective problem mw6."""

    _type = "mw6"
    variables: int


class Mw7(Problem):
    """The multi-objective problem mw7."""

    _type = "mw7"
    variables: int


class Mw8(Problem):
    """The multi-objective problem mw8."""

    _type = "mw8"
    objectives: int
    variables: int | None = None


class Mw9(Problem):
    """The multi-objective problem mw9."""

    _type = "mw9"
    variables: int


class Mw10(Problem):
    """The multi-objective problem mw10."""

    _type = "mw10"
    variables: int


class Mw11(Problem):
    """The multi-objective problem mw11."""

    _type = "mw11"
    variables: int


class Mw12(Problem):
    """The multi-objective problem mw12."""

    _type = "mw12"
    variables: int


class Mw13(Problem):
    """The multi-objective problem mw13."""

    _type = "mw13"
    variables: int


class Mw14(Problem):
    """The multi-objective problem mw14."""

    _type = "mw14"
    objectives: int
    variables: int | None = None
