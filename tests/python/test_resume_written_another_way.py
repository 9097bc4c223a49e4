"""A resume given the saved run's settings written another way: a setting at the value the
module takes where it is left out, a dict or JSON text for the package's objects, numbers
as ints or floats, NumPy values, tuples. The same run resumes, bit for bit as resuming with
the saved form, and saves the same bytes; a real difference stays refused, naming it."""
import dataclasses
import json
import math

import numpy as np
import pytest

import brenvald as bv
from methods_table import RECORDS, run_options
from support import OTHER

# Islands written alike as [bv.Ga(seed=1)] * 2 are among the forms read here.
pytestmark = pytest.mark.filterwarnings("ignore:islands .* have the same settings:RuntimeWarning")

REAL = bv.Real(bounds=[(-2.0, 2.0)] * 3)
DIRECTIONS = [[1, 0], [0.5, 0.5], [0, 1]]


def sphere(x):
    return float(np.sum(np.asarray(x, dtype=np.float64) ** 2))


def two(x):
    x = np.asarray(x, dtype=np.float64)
    return [float(np.sum((x - 1.0) ** 2)), float(np.sum((x + 1.0) ** 2))]


def outcome(result):
    return {k: (np.asarray(v).tobytes() if isinstance(v, (np.ndarray, list)) else
                repr(v) if not isinstance(v, (int, float, str, type(None))) else v)
            for k, v in result.items() if k not in ("seconds", "stages")}


def module_defaults():
    """(method, field, value): every setting of each method's class that the package leaves
    to the module, at the module's default."""
    found = []
    for name, record in RECORDS.items():
        for f in dataclasses.fields(record.cls):
            if "library" in f.metadata:
                found.append((name, f.name, f.metadata["library"]))
    return found


def resumed_both_ways(tmp_path, run, saving, given, plain):
    """Resumes `saving`'s save with `given` and with `plain` (the saved form), each saving
    again: their results and the bytes they save."""
    path = tmp_path / "run.ckpt"
    run(saving, stop=bv.Stop(generations=2), checkpoint=path, checkpoint_every=1)
    out = []
    for k, settings in enumerate((given, plain)):
        again = tmp_path / f"again{k}.ckpt"
        result = run(settings, stop=bv.Stop(generations=4), resume=path, checkpoint=again,
                     checkpoint_every=1)
        out.append((outcome(result), saved_bytes(again)))
    return out


def saved_bytes(path):
    """The file's bytes; None where the run saved nothing (it had ended when saved)."""
    return path.read_bytes() if path.exists() else None


@pytest.mark.parametrize("name, field, value", module_defaults(),
                         ids=lambda v: v if isinstance(v, str) else None)
def test_a_setting_given_at_the_modules_default_resumes(tmp_path, name, field, value):
    # "10 here, none in the file" for Islands(interval=10) and every such setting.
    record = RECORDS[name]
    options = run_options(record)
    fitness = options.pop("fitness")
    plain = record.package_algorithm(**record.saved)
    if getattr(plain, field) is not None:
        pytest.skip("the record gives it")  # Bo's raw_samples: a real difference below

    def run(algorithm, **more):
        return bv.run(genome=record.genome, objectives=record.senses, algorithm=algorithm,
                      fitness=fitness, **options, **more)
    given = dataclasses.replace(plain, **{field: value})
    (resumed, saved), (expected, expected_saved) = resumed_both_ways(
        tmp_path, run, plain, given, plain)
    assert resumed == expected
    assert saved == expected_saved
    # And the unbroken run given it: the same run.
    assert outcome(run(given, stop=bv.Stop(generations=4))) == expected
    bv.AskTell(genome=record.genome, objectives=record.senses, algorithm=given,
               resume=tmp_path / "run.ckpt", stop=bv.Stop(generations=4))


def bowl_gradient(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 1.0) ** 2)), 2.0 * (x - 1.0)


ADAPTIVE = bv.AdaptiveReal(bounds=[(-1.0, 1.0)] * 3, initial_step=0.1)
TREES = bv.gp.Gp(bv.gp.RegressionProblem("Koza-1"), max_depth=5, max_size=30,
                 init=bv.gp.RampedHalfAndHalf((1, 3)))
DE_CROSSOVER = bv.DifferentialEvolutionCrossover(f=0.5, cr=0.9)


def trees_ga(**given):
    return bv.Ga(seed=1, population_size=8, crossover=bv.SubtreeCrossover(**given.get(
        "crossover", {})), mutate=bv.SubtreeMutation(**given.get("mutate", {})))


# name -> (genome, objectives, saved algorithm, the same with a record inside it given at
# the module's default, fitness options).
NESTED = {
    "adam's betas": (REAL, 1, bv.FirstOrder(seed=1), bv.FirstOrder(seed=1, step=bv.Adam(
        beta1=0.9, beta2=0.999, epsilon=1e-8)), dict(fitness=bowl_gradient,
                                                     combined_gradient=True)),
    "adamw's rate": (REAL, 1, bv.FirstOrder(seed=1, step=bv.Adamw(weight_decay=0.01)),
                     bv.FirstOrder(seed=1, step=bv.Adamw(weight_decay=0.01,
                                                         learning_rate=0.001)),
                     dict(fitness=bowl_gradient, combined_gradient=True)),
    "de crossover's repair": (
        REAL, 2, bv.Moead(seed=1, weights=DIRECTIONS,
                          variation=bv.Variation(crossover=DE_CROSSOVER)),
        bv.Moead(seed=1, weights=DIRECTIONS, variation=bv.Variation(
            crossover=dataclasses.replace(DE_CROSSOVER, repair="bounce"))), dict(fitness=two)),
    "variation's mutation rate": (
        REAL, 2, bv.Nsga2(seed=1, population_size=8),
        bv.Nsga2(seed=1, population_size=8, variation=bv.Variation(mutation_rate=1)),
        dict(fitness=two)),
    "self-adaptive steps": (
        ADAPTIVE, 1, bv.Ga(seed=1, population_size=8),
        bv.Ga(seed=1, population_size=8, mutate=bv.SelfAdaptiveMutation(
            min_step=1e-12, learning_rate=1 / math.sqrt(3))), dict(fitness=sphere)),
    "subtree operators": (TREES, 1, trees_ga(), trees_ga(crossover={"internal_rate": 0.9},
                                                         mutate={"max_depth": 4}),
                          dict(fitness=lambda tree: 0.0)),
}


@pytest.mark.parametrize("name", sorted(NESTED))
def test_a_record_inside_given_at_the_modules_default_resumes(tmp_path, name):
    genome, objectives, saving, given, options = NESTED[name]

    def run(algorithm, **more):
        return bv.run(genome=genome, algorithm=algorithm, objectives=["minimize"] * objectives,
                      **options, **more)
    (resumed, saved), (expected, expected_saved) = resumed_both_ways(
        tmp_path, run, saving, given, saving)
    assert resumed == expected
    assert saved == expected_saved
    assert outcome(run(given, stop=bv.Stop(generations=4))) == expected


def variation(algorithm, **given):
    return dataclasses.replace(algorithm, variation=bv.Variation(**given))


# name -> (saved algorithm, the same given another way, objectives): defaults that a rule
# or the holding method decides, numbers written another way.
SAME_RUN = {
    "cmaes restarts never": (bv.Cmaes(seed=1), bv.Cmaes(seed=1, restarts="never"), 1),
    "cmaes population by genes": (
        bv.Cmaes(seed=1), bv.Cmaes(seed=1, population_size=4 + math.floor(3 * math.log(3))), 1),
    "cmaes numpy step": (bv.Cmaes(seed=1), bv.Cmaes(seed=1, initial_step=np.float64(0.3)), 1),
    "cmaes int min_step": (bv.Cmaes(seed=1), bv.Cmaes(seed=1, min_step=0), 1),
    "cmaes mean as tuple": (bv.Cmaes(seed=1, initial_mean=[0.0, 0.5, 1.0]),
                            bv.Cmaes(seed=1, initial_mean=(0, 0.5, 1)), 1),
    "cmaes mean as array": (bv.Cmaes(seed=1, initial_mean=[0.0, 0.5, 1.0]),
                            bv.Cmaes(seed=1, initial_mean=np.array([0, 0.5, 1])), 1),
    "es rho of parents": (bv.Es(seed=1, parents=2, offspring=4),
                          bv.Es(seed=1, parents=2, offspring=4, rho=2), 1),
    "sms-emoa offspring of population": (bv.SmsEmoa(seed=1, population_size=8),
                                         bv.SmsEmoa(seed=1, population_size=8, offspring=8), 2),
    "nsga3 population of directions": (
        bv.Nsga3(seed=1, reference_directions=DIRECTIONS),
        bv.Nsga3(seed=1, reference_directions=DIRECTIONS, population_size=3), 2),
    "bo initial points by genes": (bv.Bo(seed=1, raw_samples=50),
                                   bv.Bo(seed=1, raw_samples=50, initial_points=8), 1),
    "nsga2 crossover rate": (bv.Nsga2(seed=1, population_size=8),
                             variation(bv.Nsga2(seed=1, population_size=8), crossover_rate=0.9),
                             2),
    "nsga2 duplicates": (bv.Nsga2(seed=1, population_size=8),
                         variation(bv.Nsga2(seed=1, population_size=8),
                                   eliminate_duplicates=True), 2),
    "moead crossover rate": (bv.Moead(seed=1, weights=DIRECTIONS),
                             variation(bv.Moead(seed=1, weights=DIRECTIONS), crossover_rate=1), 2),
    "moead nadir": (bv.Moead(seed=1, weights=DIRECTIONS),
                    bv.Moead(seed=1, weights=DIRECTIONS, nadir="extremes"), 2),
    "de restarts": (bv.De(seed=1, population_size=8), bv.De(seed=1, population_size=8,
                                                             restarts="never"), 1),
    "de population with l_shade": (bv.De(seed=1, l_shade=600),
                                   bv.De(seed=1, l_shade=600, population_size=54), 1),
    "de strategy int for float": (
        bv.De(seed=1, population_size=8, strategy=bv.CurrentToPBest(p=0.5, archive=2.0)),
        bv.De(seed=1, population_size=8, strategy=bv.CurrentToPBest(p=0.5, archive=2)), 1),
    "ga numpy numbers": (bv.Ga(seed=1, population_size=10, mutation_rate=0.5),
                         bv.Ga(seed=np.int64(1), population_size=np.int32(10),
                               mutation_rate=np.float64(0.5)), 1),
    "ga int rate": (bv.Ga(seed=1, mutation_rate=1.0), bv.Ga(seed=1, mutation_rate=1), 1),
    "islands numpy interval, tuple": (
        bv.Islands(islands=[bv.Ga(seed=1, population_size=6)] * 2, seed=1),
        bv.Islands(islands=(bv.Ga(seed=1, population_size=6),) * 2, seed=1,
                   interval=np.int64(10)), 1),
    "neat tuple of ints": (bv.Neat(seed=1, population_size=10),
                           bv.Neat(seed=1, population_size=10,
                                   compatibility=np.array([1, 1, 0.4, 3])), 1),
}


def runner_of(algorithm, objectives):
    network = isinstance(algorithm, bv.Neat)
    genome = bv.NetworkGenome(inputs=2, outputs=1) if network else REAL

    def run(settings, **more):
        return bv.run(genome=genome, algorithm=settings, objectives=["minimize"] * objectives,
                      fitness=(lambda net: 0.0) if network else two if objectives == 2
                      else sphere, **more)
    return run


@pytest.mark.parametrize("name", sorted(SAME_RUN))
def test_the_same_settings_written_another_way_resume(tmp_path, name):
    saving, given, objectives = SAME_RUN[name]
    run = runner_of(saving, objectives)
    (resumed, saved), (expected, expected_saved) = resumed_both_ways(
        tmp_path, run, saving, given, saving)
    assert resumed == expected
    assert saved == expected_saved
    assert outcome(run(given, stop=bv.Stop(generations=4))) == expected


ISLANDS = {"type": "islands", "seed": 1, "islands": [
    {"type": "ga", "population_size": 6, "seed": 1, "select": {"type": "tournament", "size": 2},
     "crossover": {"type": "simulated_binary", "eta": 15},
     "mutate": {"type": "polynomial", "rate": 0.3, "eta": 20}}] * 2}
INT_BOUNDS = {"type": "real", "bounds": [[-2, 2]] * 3}


def config(algorithm, genome=INT_BOUNDS):
    return {"genome": genome, "algorithm": algorithm, "objectives": ["minimize"]}


def text_of(algorithm):
    return bv.Run(genome=REAL, algorithm=algorithm, stop=bv.Stop(generations=4)).to_json()


# name -> (config saved, config given): records as dicts and JSON texts.
SAME_RECORD = {
    "dict at the module's default": (config(ISLANDS), config(dict(ISLANDS, interval=10))),
    "dict leaving out the module's default": (config(dict(ISLANDS, interval=10)),
                                              config(ISLANDS)),
    "dict of an int for a float": (config({"type": "cmaes", "seed": 1, "initial_step": 1.0}),
                                   config({"type": "cmaes", "seed": 1, "initial_step": 1})),
    "dict of float bounds": (config({"type": "cmaes", "seed": 1}),
                             config({"type": "cmaes", "seed": 1},
                                    {"type": "real", "bounds": [[-2.0, 2.0]] * 3})),
    "dict for objects": (bv.Run(genome=REAL, algorithm=bv.Cmaes(seed=1, min_step=0.0)),
                         config({"min_step": 0, "initial_step": 0.3, "type": "cmaes",
                                 "seed": 1}, REAL.to_dict())),
    "text at the module's default": (
        bv.Run(genome=REAL, algorithm=bv.Islands(islands=[bv.Ga(seed=1)] * 2, seed=1)),
        text_of(bv.Islands(islands=[bv.Ga(seed=1)] * 2, seed=1, interval=10))),
    "text of float bounds": (config({"type": "cmaes", "seed": 1}),
                             json.dumps(dict(config({"type": "cmaes", "seed": 1},
                                                    {"type": "real",
                                                     "bounds": [[-2.0, 2.0]] * 3}),
                                             stop={"generations": 4}), indent=1)),
}


def with_stop(settings, stop):
    if isinstance(settings, str):
        return settings
    if isinstance(settings, bv.Run):
        return dataclasses.replace(settings, stop=stop)
    return dict(settings, stop=stop.to_dict())


@pytest.mark.parametrize("name", sorted(SAME_RECORD))
def test_a_record_written_another_way_resumes(tmp_path, name):
    saving, given = SAME_RECORD[name]
    path = tmp_path / "run.ckpt"
    bv.run(with_stop(saving, bv.Stop(generations=2)), sphere, checkpoint=path,
           checkpoint_every=1)
    out = []
    for k, settings in enumerate((given, saving)):
        again = tmp_path / f"again{k}.ckpt"
        result = bv.run(with_stop(settings, bv.Stop(generations=4)), sphere, resume=path,
                        checkpoint=again, checkpoint_every=1)
        out.append((outcome(result), saved_bytes(again)))
    assert out[0] == out[1]
    # The unbroken run given it: the same run.
    assert outcome(bv.run(with_stop(given, bv.Stop(generations=4)), sphere)) == out[1][0]
    bv.AskTell(with_stop(given, bv.Stop(generations=4)), resume=path)


# name -> (saved, given, the note naming what differs): real differences.
OTHER_RUN = {
    "islands interval": (config(ISLANDS), config(dict(ISLANDS, interval=9)),
                         "algorithm.interval: 9 here, none in the file"),
    "islands interval object": (
        config(ISLANDS), bv.Run(genome=INT_BOUNDS, algorithm=bv.Islands.from_dict(
            dict(ISLANDS, interval=9))), "algorithm.interval: 9 here, none in the file"),
    "text interval": (bv.Run(genome=REAL, algorithm=bv.Islands(islands=[bv.Ga(seed=1)] * 2,
                                                               seed=1)),
                      text_of(bv.Islands(islands=[bv.Ga(seed=1)] * 2, seed=1, interval=9)),
                      "algorithm.interval: 9 here, none in the file"),
    "cmaes restarts": (bv.Run(genome=REAL, algorithm=bv.Cmaes(seed=1)),
                       bv.Run(genome=REAL, algorithm=bv.Cmaes(seed=1, restarts="ipop")),
                       "algorithm.restarts: 'ipop' here, none in the file"),
    "cmaes population": (bv.Run(genome=REAL, algorithm=bv.Cmaes(seed=1)),
                         bv.Run(genome=REAL, algorithm=bv.Cmaes(seed=1, population_size=9)),
                         "algorithm.population_size: 9 here, none in the file"),
    "sms-emoa offspring": (
        bv.Run(genome=REAL, algorithm=bv.SmsEmoa(seed=1, population_size=8),
               objectives=["minimize"] * 2),
        bv.Run(genome=REAL, algorithm=bv.SmsEmoa(seed=1, population_size=8, offspring=4),
               objectives=["minimize"] * 2), "algorithm.offspring: 4 here, none in the file"),
    "another method's crossover rate": (
        bv.Run(genome=REAL, algorithm=bv.Moead(seed=1, weights=DIRECTIONS),
               objectives=["minimize"] * 2),
        bv.Run(genome=REAL, algorithm=variation(bv.Moead(seed=1, weights=DIRECTIONS),
                                                crossover_rate=0.9),
               objectives=["minimize"] * 2),
        "algorithm.variation.crossover_rate: 0.9 here, none in the file"),
    "bo raw samples": (bv.Run(genome=REAL, algorithm=bv.Bo(seed=1, raw_samples=50)),
                       bv.Run(genome=REAL, algorithm=bv.Bo(seed=1, raw_samples=1000)),
                       "algorithm.raw_samples: 1000 here, 50 in the file"),
}


@pytest.mark.parametrize("name", sorted(OTHER_RUN))
def test_a_real_difference_is_still_refused(tmp_path, name):
    saving, given, note = OTHER_RUN[name]
    path = tmp_path / "run.ckpt"
    fitness = two if "sms" in name or "another" in name else sphere
    bv.run(with_stop(saving, bv.Stop(generations=1)), fitness, checkpoint=path,
           checkpoint_every=1)
    for start in (lambda s: bv.run(s, fitness, resume=path),
                  lambda s: bv.AskTell(s, resume=path)):
        with pytest.raises(ValueError) as e:
            start(with_stop(given, bv.Stop(generations=3)))
        assert str(e.value) == OTHER.format(path)
        assert e.value.__notes__[-1] == f"the settings that differ: {note}"


FLOATED = dict(ISLANDS, islands=[dict(ISLANDS["islands"][0], population_size=6.0)] * 2)


@pytest.mark.parametrize("given", [
    lambda: dict(config(FLOATED), stop={"generations": 3}),
    lambda: bv.Run(genome=INT_BOUNDS, algorithm=bv.Islands(islands=FLOATED["islands"], seed=1),
                   stop=bv.Stop(generations=3)),
], ids=["dict", "dicts in an object"])
def test_a_whole_float_where_a_whole_number_goes_is_refused_as_in_a_fresh_run(tmp_path, given):
    # 6.0 for a saved 6 is no number written another way where the setting takes whole
    # numbers: the module's refusal of it stands, resumed or not.
    path = tmp_path / "run.ckpt"
    bv.run(dict(config(ISLANDS), stop={"generations": 1}), sphere, checkpoint=path,
           checkpoint_every=1)
    refusals = []
    for resume in (None, path):
        with pytest.raises(ValueError) as e:
            bv.run(given(), sphere, resume=resume)
        refusals.append(str(e.value))
    assert refusals[0] == refusals[1]
    assert "floating point `6.0`" in refusals[0]


@pytest.mark.parametrize("given", [
    lambda saved: bv.De(seed=1, polish=0.2),
    lambda saved: bv.De.from_dict(saved),
    lambda saved: bv.De(seed=1, population_size=saved["population_size"]),
], ids=["the polish's share given", "the record written", "its population given"])
def test_a_polished_de_resumes_from_the_record_the_package_wrote(tmp_path, given):
    # bv.De() under a budget: a population by the budget's rule and a polish; given as the
    # package wrote them, it is the same run.
    path = tmp_path / "run.ckpt"
    common = dict(genome=REAL, fitness=sphere, stop=bv.Stop(evaluations=2000))
    bv.run(**common, algorithm=bv.De(seed=1), checkpoint=path, checkpoint_every=1,
           on_generation=lambda generation, *rest: generation < 4)
    saved = json.loads(bv._brenvald._saved_settings(path))["algorithm"]
    expected = bv.run(**common, algorithm=bv.De(seed=1), resume=path)
    assert outcome(bv.run(**common, algorithm=given(saved), resume=path)) == outcome(expected)
    assert outcome(expected) == outcome(bv.run(**common, algorithm=bv.De(seed=1)))
    with pytest.raises(ValueError) as e:
        bv.run(**common, algorithm=bv.De(seed=1, polish=0), resume=path)
    assert str(e.value) == OTHER.format(path)[:-1].rsplit("(", 1)[0] + \
        "(De.polish 0.2, as the record beside it says)"
