"""MOEA/D through `run`: Tchebycheff and PBI, the differential-evolution child,
the settings and their refusals, on_generation, checkpoints and thread counts."""
import json
import struct

import numpy as np
import pytest

from brenvald._brenvald import das_dennis, run

from support import FRONT_KEYS as KEYS
from support import SBX, dominated, never, on_one_and_eight_cpus, same, zdt1, zdt1_batch

REAL = {"type": "real", "bounds": [[0, 1]] * 10}
DE = {"crossover": {"type": "differential_evolution", "f": 0.5, "cr": 1.0},
      "mutate": {"type": "polynomial", "eta": 20, "rate": 0.1}}
LINE = [[1, 0], [0.75, 0.25], [0.5, 0.5], [0.25, 0.75], [0, 1]]


def moead(weights=None, variation=SBX, seed=3, **extra):
    out = {"type": "moead", "weights": das_dennis(2, 19).tolist() if weights is None else weights,
           "variation": variation, **extra}
    if seed is not None:
        out["seed"] = seed
    return out


def config(algorithm=None, genome=REAL, objectives=2, stop=None):
    objectives = ["minimize"] * objectives if isinstance(objectives, int) else objectives
    return json.dumps({"genome": genome, "algorithm": algorithm or moead(),
                       "objectives": objectives,
                       "stop": {"generations": 10} if stop is None else stop})


def with_variation(**v):
    return {**SBX, **v}


def de(**c):
    return {**DE, "crossover": {**DE["crossover"], **c}}


# --- end to end ------------------------------------------------------------------------------

# The plain form (SBX, Tchebycheff) is run with the other algorithms in test_multi_run.
@pytest.mark.parametrize("variation, decomposition", [
    (SBX, {"type": "pbi", "theta": 5}), (DE, None), (DE, {"type": "pbi", "theta": 5}),
], ids=["sbx-pbi", "de", "de-pbi"])
def test_a_run_on_a_python_fitness(variation, decomposition):
    calls = []

    def fitness(x):
        calls.append(1)
        return zdt1(x)

    extra = {} if decomposition is None else {"decomposition": decomposition}
    c = config(moead(variation=variation, **extra), stop={"generations": 15})
    r = run(c, fitness)
    assert list(r) == KEYS
    f, x, v = r["front_objectives"], r["front_genomes"], r["front_violations"]
    assert f.shape == (len(x), 2) and x.shape[1] == 10 and np.all(v == 0.0)
    assert not dominated(f)
    assert np.unique(x, axis=0).shape[0] == x.shape[0]
    for row, values in zip(x, f):
        assert list(values) == zdt1(row)
    assert r["generations"] == 15 and r["evaluations"] == len(calls)
    for options in [{"parallel": True}, {"batch": True}]:
        same(run(c, zdt1_batch if options.get("batch") else zdt1, **options), r)


@pytest.mark.parametrize("variation", [SBX, DE], ids=["sbx", "de"])
def test_the_built_in_zdt1_nears_the_true_front(variation):
    c = config(moead(das_dennis(2, 99).tolist(), variation, seed=1),
               {"type": "real", "bounds": [[0, 1]] * 30}, stop={"generations": 200})
    r = run(c, never, problem='{"type": "zdt1", "variables": 30}')
    f = r["front_objectives"]
    assert len(f) >= 40
    gap = np.abs(f[:, 1] - (1 - np.sqrt(f[:, 0])))
    assert np.quantile(gap, 0.9) < (0.02 if variation is SBX else 0.3)
    same(run(c, never, problem='{"type": "zdt1", "variables": 30}', parallel=True), r)


def test_the_built_in_dtlz2_with_pbi_nears_the_sphere():
    c = config(moead(das_dennis(3, 12).tolist(), seed=1, decomposition={"type": "pbi", "theta": 5}),
               {"type": "real", "bounds": [[0, 1]] * 12}, 3, {"generations": 200})
    r = run(c, never, problem='{"type": "dtlz2", "objectives": 3}')
    f = r["front_objectives"]
    assert f.shape[1] == 3 and len(f) >= 60
    assert np.quantile(np.abs(np.linalg.norm(f, axis=1) - 1), 0.9) < 0.02


def test_self_adaptive_genomes_run_a_built_in_problem():
    adaptive = {"type": "adaptive_real", "bounds": [[0, 1]] * 30, "initial_step": 0.1}
    variation = {"crossover": {"type": "uniform"}, "mutate": {"type": "self_adaptive"}}
    r = run(config(moead(variation=variation), adaptive), never,
            problem='{"type": "zdt1", "variables": 30}')
    assert r["front_genomes"].shape[1] == 30 and r["front_genomes"].dtype == np.float64


def test_six_objectives():
    weights = (np.eye(6) + 0.1).tolist()
    r = run(config(moead(weights), objectives=6), lambda x: [float(v) for v in x[:6]])
    assert r["front_objectives"].shape[1] == 6


# --- on_generation ---------------------------------------------------------------------------

def test_on_generation_sees_one_member_per_weight_vector():
    seen = []

    def watch(generation, evaluations, seconds, front_size, population, front):
        seen.append((generation, evaluations, population.values().shape,
                     population.genomes().shape, front.values().shape, front_size))
        return True

    run(config(moead(das_dennis(3, 4).tolist()), objectives=3, stop={"generations": 3}),
        lambda x: [x[0], x[1], x[2]], on_generation=watch)
    assert [s[0] for s in seen] == [0, 1, 2, 3]
    assert seen[0][1] == 15
    for (_, _, pv, pg, fv, size) in seen:
        assert pv == (15, 3) and pg == (15, 10) and fv == (size, 3)


# --- refusals --------------------------------------------------------------------------------

W = "invalid setting `weights`: "
DIRECTION = W + "must give a direction: the sum of the squared components underflows or overflows, got "
BOTH_ZERO = ("invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so "
             "every child would be a copy of a parent")
NADIR_ALONE = ("invalid setting `nadir`: \"extremes\" estimates the nadir for normalize, "
               "which is off: give normalize=true or leave nadir out")
REFUSALS = [
    (moead([]), 2, W + "MOEA/D needs at least 2 weight vectors, got 0"),
    (moead([[1, 0]]), 2, W + "MOEA/D needs at least 2 weight vectors, got 1"),
    (moead([[0, 0], [1, 0]]), 2, W + "must be non-negative, finite and not all 0, got [0.0, 0.0]"),
    (moead([[-0.0, 0.0], [1, 0]]), 2,
     W + "must be non-negative, finite and not all 0, got [-0.0, 0.0]"),
    (moead([[0, -1, 0.5], [1, 0, 0]]), 3,
     W + "must be non-negative, finite and not all 0, got [0.0, -1.0, 0.5]"),
    (moead([[0.00001, -1], [1, 0]]), 2,
     W + "must be non-negative, finite and not all 0, got [1e-5, -1.0]"),
    (moead([[5e-324, 0], [1, 0]]), 2, DIRECTION + "[5e-324, 0.0]"),
    (moead([[1e200, 1e200], [1, 0]]), 2, DIRECTION + "[1e200, 1e200]"),
    (moead([[1, 0], [0, 1, 0]], neighbors=1), 3,
     "each row of `weights` has a value per objective, 3, not 2"),
    (moead([[1, 0, 0], [0, 1]], variation=with_variation(eliminate_duplicates=True)), 3,
     "each row of `weights` has a value per objective, 3, not 2"),
    (moead(variation=with_variation(eliminate_duplicates=False), neighbors=1), 2,
     "Moead has no eliminate_duplicates: it replaces its neighbors one child at a time"),
    (moead(variation=with_variation(eliminate_duplicates=True)), 2,
     "Moead has no eliminate_duplicates: it replaces its neighbors one child at a time"),
    (moead(neighbors=1), 2, "invalid setting `neighbors`: at least 2, got 1"),
    (moead(neighbors=0), 2, "invalid setting `neighbors`: at least 2, got 0"),
    (moead(neighbor_mating=1.5), 2,
     "invalid setting `neighbor_mating`: must be between 0 and 1, got 1.5"),
    (moead(neighbor_mating=1.0000001), 2,
     "invalid setting `neighbor_mating`: must be between 0 and 1, got 1.0000001"),
    (moead(max_replacements=0), 2, "invalid setting `max_replacements`: must be at least 1"),
    (moead(decomposition={"type": "pbi", "theta": -1}), 2,
     "invalid setting `Pbi.theta`: must be 0 or more and finite, got -1"),
    (moead(decomposition={"type": "pbi", "theta": -0.5}), 2,
     "invalid setting `Pbi.theta`: must be 0 or more and finite, got -0.5"),
    (moead(variation=with_variation(crossover_rate=0, mutation_rate=0)), 2, BOTH_ZERO),
    (moead(variation={"crossover": {"type": "none"}, "mutate": SBX["mutate"],
                      "mutation_rate": 0}), 2,
     "invalid setting `mutation_rate`: mutation_rate is 0 and the crossover doesn't recombine "
     "(NoCrossover), so every child would be a copy of a parent"),
    (moead(variation=with_variation(crossover_rate=1.5)), 2,
     "invalid setting `crossover_rate`: must be between 0 and 1, got 1.5"),
    (moead(variation=de(f=0)), 2,
     "invalid setting `DifferentialEvolutionCrossover.f`: must be greater than 0 and at most 2, "
     "got 0"),
    (moead(variation=de(f=2.5)), 2,
     "invalid setting `DifferentialEvolutionCrossover.f`: must be greater than 0 and at most 2, "
     "got 2.5"),
    (moead(variation=de(f=0, cr=5)), 7,
     "invalid setting `DifferentialEvolutionCrossover.f`: must be greater than 0 and at most 2, "
     "got 0"),
    (moead(variation=de(cr=1.2)), 2,
     "invalid setting `DifferentialEvolutionCrossover.cr`: must be between 0 and 1, got 1.2"),
    (moead(variation=de()), 7, "multi-objective algorithms take 2 to 6 objectives, not 7"),
    (moead(variation={**DE, "crossover_rate": 0, "mutation_rate": 0}), 2, BOTH_ZERO),
    ({"type": "nsga2", "population_size": 10, "variation": DE}, 2,
     "DifferentialEvolutionCrossover works with Moead only; use SimulatedBinaryCrossover"),
    (moead(nadir="extremes"), 2, NADIR_ALONE),
    (moead(nadir="extremes", normalize=False), 2, NADIR_ALONE),
]


@pytest.mark.parametrize("algorithm, objectives, text", REFUSALS)
def test_construction_refusals(algorithm, objectives, text):
    with pytest.raises(ValueError) as e:
        run(config(algorithm, objectives=objectives), never)
    assert str(e.value) == text


@pytest.mark.parametrize("algorithm", [
    moead(neighbors=50, weights=das_dennis(2, 9).tolist()),
    moead(neighbor_mating=0), moead(neighbor_mating=1),
    moead(decomposition={"type": "pbi", "theta": 0}),
    moead(variation=with_variation(mutation_rate=0, crossover_rate=0.5)),
    moead([[1, -0.0], [0, 1]]),
    moead(variation=de(f=2, cr=0, repair="random")), moead(variation=de(cr=1)),
    moead(variation={**DE, "mutation_rate": 0}),
])
def test_settings_that_build(algorithm):
    r = run(config(algorithm, stop={"generations": 2}), zdt1)
    assert r["generations"] == 2


@pytest.mark.parametrize("algorithm, part", [
    ({"type": "moead", "variation": SBX}, "missing field `weights`"),
    (moead(population_size=5), "unknown field `population_size`"),
    (moead(decomposition={"type": "pbi"}), "missing field `theta`"),
    (moead(decomposition={"type": "tchebycheff", "theta": 1}), "unknown field `theta`"),
    (moead(normalize=True, nadir="worst"), "unknown variant `worst`"),
])
def test_reader_refusals(algorithm, part):
    with pytest.raises(ValueError) as e:
        run(config(algorithm), never)
    assert str(e.value).startswith("invalid setting `algorithm`: ") and part in str(e.value)


def test_tchebycheff_named_or_absent_is_the_same_run():
    a = run(config(moead(decomposition={"type": "tchebycheff"})), zdt1)
    same(a, run(config(moead()), zdt1))


# --- checkpoints -----------------------------------------------------------------------------

def test_a_resumed_de_run_equals_the_unbroken_one(tmp_path):
    total = 6
    log = []

    def recorded(into):
        def watch(generation, evaluations, seconds, front_size, population, front):
            into.append((generation, evaluations, front_size, population.values().tobytes()))
            return True
        return watch

    c = lambda g: config(moead(variation=DE), stop={"generations": g})
    unbroken = run(c(total), zdt1, on_generation=recorded(log))
    for split in range(total + 1):
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        run(c(split), zdt1, on_generation=recorded(first), checkpoint=path, checkpoint_every=1)
        resumed = run(c(total), zdt1, on_generation=recorded(rest), resume=str(path))
        same(resumed, unbroken)
        assert first + rest == log, split


def tag(kind, m):
    return (f"_brenvald::checkpoint::Saved<'_, brenvald::multi::moead::Moead<"
            f"brenvald::genome::real::Real, {kind}, _brenvald::operators::RealMutation, {m}>>")


def test_the_saved_state_holds_the_neighbourhoods_and_settings(tmp_path):
    path = tmp_path / "x.ckpt"
    run(config(moead(LINE, neighbors=3), objectives=["minimize", "maximize"], stop={"generations": 0}),
        lambda x: [x[0], x[1]], checkpoint=path, checkpoint_every=1)
    data = path.read_bytes()
    sbx_tag = tag("_brenvald::operators::RealCrossover", 2)
    assert len(sbx_tag) == 169 and sbx_tag.encode() in data
    lists = bytes.fromhex("05 03 00 01 02 03 01 00 02 03 02 01 03 03 03 02 04 03 04 03 02")
    weights = b"\x05" + b"".join(struct.pack("<d", w) for row in LINE for w in row)
    at = data.index(b"\x01\x00" + weights + lists)
    after = at + 2 + len(weights) + len(lists)
    assert data[after:after + 8] == struct.pack("<d", 0.9)
    # After the chance (threshold: index 3 and its varint), max_replacements 2, Tchebycheff.
    rest = data[after + 9:]
    t = 0
    while rest[t] & 0x80:
        t += 1
    assert rest[t + 1:t + 3] == b"\x02\x00"
    # The first tell: flags 01 00, generation 0, evaluations 5, last_improvement 0; then the checksum.
    assert data[-13:-8] == bytes.fromhex("01 00 00 05 00")

    run(config(moead(LINE, decomposition={"type": "pbi", "theta": 5}, variation=DE),
               stop={"generations": 0}), zdt1, checkpoint=path, checkpoint_every=1)
    data = path.read_bytes()
    de_tag = tag("brenvald::multi::moead::DifferentialEvolutionCrossover", 2)
    assert len(de_tag) == 188 and de_tag.encode() in data
    assert b"\x02\x01" + struct.pack("<d", 5.0) in data
    # F, CR, the always-chance of CR 1, then the repair: bounce by default, or random.
    de_bytes = struct.pack("<d", 0.5) + struct.pack("<d", 1.0) + b"\x01"
    assert de_bytes + b"\x00" in data
    run(config(moead(LINE, variation=de(repair="random")), stop={"generations": 0}), zdt1,
        checkpoint=path, checkpoint_every=1)
    assert de_bytes + b"\x01" in path.read_bytes()


def test_a_de_checkpoint_does_not_resume_plain_moead(tmp_path):
    path = tmp_path / "x.ckpt"
    run(config(moead(variation=DE)), zdt1, checkpoint=path, checkpoint_every=5)
    with pytest.raises(ValueError) as e:
        run(config(moead()), zdt1, resume=path)
    assert str(e.value).startswith(f"{path} was saved by a run with other settings")


def test_the_thread_count_changes_nothing_with_de(isolated):
    code = """
        import json, os, sys, tempfile
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from support import zdt1
        from test_moead import DE, config, moead
        out = []
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.ckpt")
            for variation in (DE,):
                c = lambda g: config(moead(variation=variation), stop={"generations": g})
                unbroken = run(c(8), zdt1, parallel=True)
                run(c(4), zdt1, parallel=True, checkpoint=path, checkpoint_every=1)
                resumed = run(c(8), zdt1, parallel=True, resume=path)
                out.append([[r["front_genomes"].tolist(), r["front_objectives"].tolist(),
                             r["evaluations"]] for r in (unbroken, resumed)])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many
    assert all(unbroken == resumed for unbroken, resumed in one)


def test_ctrl_c_ends_a_long_neighbourhood_build(stops_at_ctrl_c):
    # Over 300 CPU seconds uninterrupted.
    stops_at_ctrl_c("""
        import json
        import numpy as np
        from brenvald import _brenvald
        a = np.linspace(0, 1, 400000)
        weights = np.stack([a, 1 - a], axis=1).tolist()
        config = json.dumps({"genome": {"type": "real", "bounds": [[0, 1]] * 2},
            "algorithm": {"type": "moead", "weights": weights, "seed": 1,
                          "variation": {"crossover": {"type": "simulated_binary", "eta": 15},
                                        "mutate": {"type": "polynomial", "eta": 20, "rate": 0.5}}},
            "objectives": ["minimize"] * 2, "stop": {"generations": 1}})
    """, "_brenvald.run(config, lambda x: [x[0], x[1]])", delay=1.0)


# --- objectives normalised by the ideal and nadir estimates -----------------------------------

def scaled_dtlz2(x):
    """DTLZ2 of 3 objectives scaled 1, 100 and 10^4."""
    x = np.asarray(x)
    g = float(np.sum((x[2:] - 0.5) ** 2))
    a, b = x[0] * np.pi / 2, x[1] * np.pi / 2
    f = (1 + g) * np.array([np.cos(a) * np.cos(b), np.cos(a) * np.sin(b), np.sin(a)])
    return (f * [1.0, 100.0, 1e4]).tolist()


def test_normalize_spreads_the_front_over_objectives_of_other_scales():
    # Unnormalised, the 10^4 objective decides every subproblem, and the front
    # crowds where it is small; normalised, the points spread over all three.
    spread = {}
    for normalize in (None, True):
        extra = {} if normalize is None else {"normalize": normalize}
        c = config(moead(das_dennis(3, 12).tolist(), **extra),
                   genome={"type": "real", "bounds": [[0, 1]] * 12}, objectives=3,
                   stop={"generations": 100})
        f = np.asarray(run(c, scaled_dtlz2)["front_objectives"]) / [1.0, 100.0, 1e4]
        # The share of front points with every objective of the unit sphere above 0.1.
        spread[normalize] = float(np.mean(np.all(f > 0.1, axis=1)))
    assert spread[True] > spread[None] + 0.2, spread


# "front" is the run with nadir left out, bit for bit; "extremes" is another run, whose
# checkpoint resumes only under its own settings.
@pytest.mark.parametrize("given, plain", [
    ({"nadir": "front"}, {}),
    ({"normalize": True, "nadir": "front"}, {"normalize": True}),
], ids=["front", "normalized-front"])
def test_the_front_nadir_is_the_run_without_the_setting(given, plain):
    same(run(config(moead(**given)), zdt1), run(config(moead(**plain)), zdt1))


def test_the_extreme_points_nadir_is_its_own_run(tmp_path):
    three = lambda **extra: config(moead(das_dennis(3, 8).tolist(), normalize=True, **extra),
                                   genome={"type": "real", "bounds": [[0, 1]] * 12},
                                   objectives=3, stop={"generations": 30})
    front, ext = tmp_path / "front.ckpt", tmp_path / "ext.ckpt"
    a = run(three(), scaled_dtlz2, checkpoint=front, checkpoint_every=5)
    b = run(three(nadir="extremes"), scaled_dtlz2, checkpoint=ext, checkpoint_every=5)
    assert a["front_objectives"].tobytes() != b["front_objectives"].tobytes()
    for path, other in ((ext, three()), (front, three(nadir="extremes"))):
        with pytest.raises(ValueError, match="was saved by a run with other settings"):
            run(other, scaled_dtlz2, resume=path)


def test_normalize_false_is_the_run_without_it(tmp_path):
    a = run(config(moead(normalize=False)), zdt1)
    plain = tmp_path / "plain.ckpt"
    same(a, run(config(moead()), zdt1, checkpoint=plain, checkpoint_every=5))
    # Set, the run differs, and a checkpoint of either resumes only its own.
    on = tmp_path / "on.ckpt"
    b = run(config(moead(normalize=True)), zdt1, checkpoint=on, checkpoint_every=5)
    assert b["front_objectives"].tobytes() != a["front_objectives"].tobytes()
    for path, other in ((on, moead()), (plain, moead(normalize=True))):
        with pytest.raises(ValueError, match="was saved by a run with other settings"):
            run(config(other), zdt1, resume=path)


@pytest.mark.parametrize("decomposition, nadir", [
    (None, None), ({"type": "pbi", "theta": 5}, None), (None, "extremes"),
    ({"type": "pbi", "theta": 5}, "extremes"),
], ids=["tchebycheff", "pbi", "tchebycheff-extremes", "pbi-extremes"])
def test_a_resumed_normalised_run_equals_the_unbroken_one(tmp_path, decomposition, nadir):
    extra = {} if decomposition is None else {"decomposition": decomposition}
    if nadir is not None:
        extra["nadir"] = nadir
    c = lambda g: config(moead(normalize=True, **extra), stop={"generations": g})
    unbroken = run(c(8), zdt1)
    for split in (0, 3):
        path = tmp_path / f"at{split}.ckpt"
        run(c(split), zdt1, checkpoint=path, checkpoint_every=1)
        same(run(c(8), zdt1, resume=str(path)), unbroken)
