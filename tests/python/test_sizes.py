"""Sizes that don't fit in memory, under a limit of the address space of a few hundred MB:
a size that can never fit is refused with its field, its size and its limit before anything
is allocated; one that might fit elsewhere ends in a MemoryError that leaves the interpreter
ready for the next run and no checkpoint half written."""
import json
import os
import warnings

import pytest

import brenvald as bv

from conftest import SANITIZED

pytestmark = pytest.mark.skipif(
    SANITIZED, reason="the sanitizers reserve more address space than any limit")

# Run first in each child: the limit is what the process holds plus a few hundred MB.
LIMITED = """
import json, os, resource, sys
import numpy as np
import brenvald as bv
# The run's pool takes a thread per CPU it may use, each with its stack and malloc arena:
# four CPUs at most, so that the limit holds the same on a machine of many.
os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:4])
with open("/proc/self/status") as f:
    vm = next(int(l.split()[1]) for l in f if l.startswith("VmSize")) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + (300 << 20), resource.RLIM_INFINITY))

def outcome(call):
    try:
        call()
        return "ran"
    except BaseException as e:
        return f"{type(e).__name__}: {e}"

def ready():
    r = bv.run(genome=bv.Real(bounds=[(0, 1)] * 3), algorithm=bv.Ga(population_size=8, seed=1),
               stop=bv.Stop(generations=3), fitness=lambda x: float(x[0]))
    return r.generations
"""

TEN = "bv.Real(bounds=[(0, 1)] * 10)"


def run_of(algorithm, genome=TEN, objectives=1, stop="bv.Stop(generations=2)", more=""):
    fitness = "lambda x: float(x[0])" if objectives == 1 else \
        f"lambda x: [float(v) for v in x[:{objectives}]]"
    return (f"lambda: bv.run(genome={genome}, algorithm={algorithm}, "
            f"objectives=['minimize'] * {objectives}, stop={stop}, fitness={fitness}{more})")


# (the call, the start of its refusal)
NEVER_FIT = [
    (run_of("bv.Ga(population_size=2**62, seed=1)"),
     "ValueError: Ga.population_size: must be 1 to 16777216 (2^24), got 4611686018427387904"),
    (run_of("bv.Nsga2(population_size=10**9, seed=1)", objectives=2),
     "ValueError: Nsga2.population_size: must be 2 to 16777216 (2^24), got 1000000000"),
    (run_of("bv.Ga(population_size=4, seed=1)", genome="bv.Binary(length=10**9)"),
     "ValueError: invalid setting `Binary.length`: must be at most 16777216 (2^24), "
     "got 1000000000"),
    (run_of("bv.Ga(population_size=4, seed=1)", genome="bv.Permutation(length=2**62)"),
     "ValueError: invalid setting `Permutation.length`: must be at most 16777216 (2^24), "
     "got 4611686018427387904"),
    ("lambda: bv.das_dennis(6, 2**30)",
     "ValueError: das_dennis(6, 1073741824) would have "
     "11893730938703166025474397180593860314660865 points, more than 2^24"),
    (run_of("bv.Cmaes(seed=1)", genome="bv.Real(bounds=np.array([[0.0, 1.0]] * 10**5))"),
     "ValueError: invalid setting `covariance`: a full covariance over 100000 genes needs "
     "320000000000 bytes of dense matrices, more than 2 GiB (2147483648)"),
    (run_of("bv.Cmaes(population_size=2**24, seed=1)"),
     "ValueError: invalid setting `population_size`: 16777216 samples of 10 genes need "
     "4026531840 bytes, more than 2 GiB (2147483648)"),
    (run_of("bv.NelderMead(seed=1)", genome="bv.Real(bounds=np.array([[0.0, 1.0]] * 10**5))"),
     "ValueError: invalid setting `Real.bounds`: a simplex of 100001 vertices of 100000 genes "
     "would hold more than the 268435456 values allowed"),
    (run_of("bv.Bo(seed=1, initial_points=10**6)"),
     "ValueError: invalid setting `initial_points`: must be at most 65536 (2^16)"),
    (run_of("bv.Spea2(population_size=2**24, seed=1)", objectives=2),
     "ValueError: invalid setting `population_size`: SPEA2 keeps the distances between all "
     "parents and children within 2 GiB: at most 5770, got 16777216"),
    (run_of("bv.De(seed=1, population_size=20, "
            "strategy=bv.CurrentToPBest(p=0.1, archive=1e18))"),
     "ValueError: invalid setting `strategy.archive`: must keep the archive at most 16777216 "
     "(2^24) genomes, got 1000000000000000000 for 20 individuals"),
    (run_of("bv.Ga(population_size=4, seed=1)",
            genome="bv.gp.Gp(bv.gp.regression_primitives(['add', 'mul'], ['x']), "
                   "max_depth=2**62, max_size=50, init=bv.gp.Grow((2, 5)))"),
     "ValueError: invalid setting `Gp.max_depth`: must be at most 16777216 (2^24), "
     "got 4611686018427387904"),
    (run_of("bv.Neat(population_size=4, seed=1)",
            genome="bv.NetworkGenome(inputs=2**30, outputs=2**30)"),
     "ValueError: invalid setting `neat`: inputs and outputs must be 1 to 2^24, "
     "got 1073741824 and 1073741824"),
    (run_of("bv.Neat(population_size=4, seed=1)",
            genome="bv.NetworkGenome(inputs=10**5, outputs=10**4)"),
     "ValueError: invalid setting `neat`: a first population of 4 networks of 1000120001 "
     "genes each is too large"),
    (run_of("bv.Ga(population_size=4, seed=1)", stop="bv.Stop(generations=2**64)"),
     "ValueError: Stop.generations: must be at most 18446744073709551615 (2^64 - 1), "
     "got 18446744073709551616"),
    # Arrays of more rows than any run takes, refused by their shape before their values
    # are looked at (a broadcast view's check would allocate them whole).
    ("lambda: bv.Real(bounds=np.broadcast_to(np.array([0.0, 1.0]), (2**40, 2)))",
     "ValueError: Real.bounds: at most 16777216 (2^24) genes, got 1099511627776"),
    ("lambda: bv.Integer(bounds=np.broadcast_to(np.array([0, 1]), (2**40, 2)))",
     "ValueError: Integer.bounds: at most 16777216 (2^24) genes, got 1099511627776"),
    *[(f"lambda: bv.{cls}(initial_genomes=np.broadcast_to(np.zeros(10), (2**40, 10)))",
       f"ValueError: {cls}.initial_genomes: must have at most 16777216 (2^24) rows, "
       "got 1099511627776") for cls in ("Ga", "De", "Pso", "Es", "Bo", "Nsga2", "SmsEmoa")],
    ("lambda: bv.Cmaes(initial_mean=np.broadcast_to(np.zeros(1), (2**40,)))",
     "ValueError: Cmaes.initial_mean: must have at most 16777216 (2^24) values, "
     "got 1099511627776"),
    ("lambda: bv.Nsga3(reference_directions=np.broadcast_to(np.ones(2), (2**40, 2)))",
     "ValueError: Nsga3.reference_directions: must have at most 16777216 (2^24) rows, "
     "got 1099511627776"),
    ("lambda: bv.Moead(weights=np.broadcast_to(np.ones(2), (2**40, 2)))",
     "ValueError: Moead.weights: must have at most 16777216 (2^24) rows, got 1099511627776"),
    ("lambda: bv.Ga(initial_genomes=np.broadcast_to(np.zeros(1), (2, 2**40)))",
     "ValueError: Ga.initial_genomes: must have at most 16777216 (2^24) values a row, "
     "got 1099511627776"),
    ("lambda: bv.optimal_front(json.dumps({'type': 'zdt1', 'variables': 30}), 2**62)",
     "ValueError: optimal_front takes at most 2^24 points, not 4611686018427387904"),
    ("lambda: bv.problem_info(json.dumps({'type': 'sphere', 'dimensions': 2**62}))",
     "ValueError: Sphere takes at most 16777216 (2^24) dimensions, not 4611686018427387904"),
]


def test_sizes_that_can_never_fit_are_refused(isolated):
    out = isolated(LIMITED + f"""
got = [outcome(eval(call)) for call in {[c for c, _ in NEVER_FIT]!r}]
print(json.dumps([got, ready()]))
""")
    got, generations = json.loads(out.splitlines()[-1])
    for (call, refusal), said in zip(NEVER_FIT, got):
        assert said.startswith(refusal), (call, said)
    assert generations == 3


BIG = "population_size=2**24, seed=1"
CONTROL = """
def control(r, generation, *rest):
    if generation == 0:
        r.set("neighbors", 2**24)
"""

# (code defining `call`, a size that could fit on a larger machine but not here)
MIGHT_FIT = {
    "ga": f"call = {run_of(f'bv.Ga({BIG})')}",
    "de": f"call = {run_of(f'bv.De({BIG})')}",
    "pso": f"call = {run_of(f'bv.Pso({BIG})')}",
    "open_es": f"call = {run_of(f'bv.OpenEs({BIG})')}",
    "es": f"call = {run_of('bv.Es(parents=2**24, offspring=2**24, seed=1)')}",
    "nsga2": f"call = {run_of(f'bv.Nsga2({BIG})', objectives=2)}",
    "sms_emoa": f"call = {run_of(f'bv.SmsEmoa({BIG})', objectives=2)}",
    "nsga3": "call = " + run_of("bv.Nsga3(reference_directions=bv.das_dennis(6, 12), "
                                f"{BIG})", objectives=6),
    "moead": "call = " + run_of("bv.Moead(weights=np.random.default_rng(1).random((30000, 2)) "
                                "+ 0.01, neighbors=30000, seed=1)", objectives=2),
    "islands": "call = " + run_of("bv.Islands(islands=[bv.Ga(population_size=2**20, seed=1)] "
                                  "* 64)"),
    "neat": "call = " + run_of(f"bv.Neat({BIG})", genome="bv.NetworkGenome(inputs=2, outputs=1)"),
    "gp": "call = " + run_of(
        "bv.Ga(population_size=4, seed=1)",
        genome="bv.gp.Gp(bv.gp.regression_primitives(['add', 'mul'], ['x']), "
               "max_depth=2**24, max_size=2**24, init=bv.gp.Grow((1000, 2**24)))"),
    "bo": "call = " + run_of("bv.Bo(seed=1, initial_points=65536)",
                             stop="bv.Stop(evaluations=65540)"),
    "lbfgsb": "call = " + run_of("bv.Lbfgsb(seed=1)",
                                 genome="bv.Real(bounds=np.array([[0.0, 1.0]] * 3 * 10**6))"),
    "history": "call = " + run_of("bv.Ga(population_size=2, seed=1)",
                                  stop="bv.Stop(generations=10**8)", more=", history=True"),
    "batch": "call = " + run_of(f"bv.Ga({BIG})", more=", batch=True").replace(
        "fitness=lambda x: float(x[0])", "fitness=lambda X: np.asarray(X)[:, 0].copy()"),
    "parallel": "call = " + run_of(f"bv.Nsga2({BIG})", objectives=2, more=", parallel=True"),
    "ask_tell": f"call = lambda: bv.AskTell(genome={TEN}, algorithm=bv.Nsga2({BIG}), "
                "objectives=['minimize'] * 2, stop=bv.Stop(generations=2)).ask()",
    "control": CONTROL + "call = " + run_of("bv.LocalSearch(seed=1)",
                                            genome="bv.Real(bounds=[(0, 1)] * 1000)",
                                            more=", control=control"),
    "hypervolume": "call = lambda: bv.indicator('hypervolume', "
                   "np.random.default_rng(1).random((10**7, 3)), np.ones((1, 3)) * 2, "
                   "['minimize'] * 3)",
}


@pytest.mark.parametrize("case", list(MIGHT_FIT))
def test_sizes_that_might_fit_elsewhere_end_in_memory_error(isolated, case):
    out = isolated(LIMITED + MIGHT_FIT[case] + """
print(json.dumps([outcome(call).split(":")[0], ready()]))
""")
    assert json.loads(out.splitlines()[-1]) == ["MemoryError", 3]


@pytest.mark.parametrize("algorithm, objectives", [
    ("bv.Ga(eliminate_duplicates=False, population_size={}, seed=1)", 1),
    ("bv.De(population_size={}, seed=1)", 1), ("bv.Cmaes(population_size={}, seed=1)", 1),
    ("bv.Nsga2(population_size={}, seed=1)", 2)])
@pytest.mark.parametrize("population", [2**16, 2**17])
def test_memory_running_out_leaves_no_half_written_checkpoint(tmp_path, isolated, algorithm,
                                                              objectives, population):
    # Where the memory runs out depends on the allocator: the run may end at
    # any generation, or not at all at the smaller size.
    path = tmp_path / "run.ckpt"
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 40), objectives=["minimize"] * objectives,
                    stop=bv.Stop(generations=4))
    call = run_of(algorithm.format(population), genome="bv.Real(bounds=[(0, 1)] * 40)",
                  objectives=objectives, stop="bv.Stop(generations=4)",
                  more=f", checkpoint={str(path)!r}, checkpoint_every=1")
    out = isolated(LIMITED + f"""
print(json.dumps([outcome({call}).split(":")[0], ready()]))
""")
    ended, generations = json.loads(out.splitlines()[-1])
    assert ended in (["MemoryError", "ran"] if population < 2**17 else ["MemoryError"])
    assert generations == 3
    assert set(os.listdir(tmp_path)) <= {"run.ckpt"}
    if path.exists():
        # Whatever was written is a whole checkpoint of a finished generation.
        resumed = bv.run(**settings, algorithm=eval(algorithm.format(population)), resume=path,
                         fitness=(lambda x: float(x[0])) if objectives == 1
                         else (lambda x: [float(x[0]), float(x[1])]))
        assert resumed.generations == 4


# Matrices beyond the address space left under the limit are refused with MemoryError
# naming the setting and its size before anything is made; a population that runs out of it
# ends in the module's MemoryError with a note of its size and of the limit. bv.run and
# bv.AskTell alike. (the algorithm, the genome, objectives, what the error or its notes name)
LONG = "bv.Real(bounds=[(-1, 1)] * 100_000)"
BEYOND_ADDRESS_SPACE = {
    "cmaes full": ("bv.Cmaes(seed=1)", "bv.Real(bounds=[(-1, 1)] * 4000)", 1,
                   ["four 4,000 x 4,000 matrices, 0.5 GB", 'covariance="diagonal"']),
    "bo": ("bv.Bo(seed=1, initial_points=8000)", TEN, 1,
           ["8,000 x 8,000 matrices of 0.5 GB each", "fewer initial_points"]),
    "es": ("bv.Es(parents=100, offspring=400, seed=1)", LONG, 1,
           ["500 genomes of 100,000 genes holds 0.4 GB", "parents and offspring"]),
    "open_es": ("bv.OpenEs(population_size=500, seed=1)", LONG, 1,
                ["500 genomes of 100,000 genes", "population_size"]),
    "ga": ("bv.Ga(population_size=500, seed=1)", LONG, 1, ["500 genomes", "population_size"]),
    "nsga2": ("bv.Nsga2(population_size=500, seed=1)", LONG, 2,
              ["500 genomes", "population_size"]),
}
NOTED = """
def noted(call):
    try:
        call()
        return "ran"
    except BaseException as e:
        return " | ".join([f"{type(e).__name__}: {e}", *getattr(e, "__notes__", [])])
"""


@pytest.mark.parametrize("case", list(BEYOND_ADDRESS_SPACE))
def test_sizes_beyond_the_address_space_left_say_their_size_and_the_limit(isolated, case):
    algorithm, genome, objectives, named = BEYOND_ADDRESS_SPACE[case]
    out = isolated(LIMITED + NOTED + f"""
said = [noted({run_of(algorithm, genome=genome, objectives=objectives)}),
        noted(lambda: bv.AskTell(genome={genome}, algorithm={algorithm},
                                 objectives=['minimize'] * {objectives},
                                 stop=bv.Stop(generations=2)).ask())]
print(json.dumps([said, ready()]))
""")
    said, generations = json.loads(out.splitlines()[-1])
    assert generations == 3
    for text in said:
        assert text.startswith("MemoryError: ") and "RLIMIT_AS" in text, text
        assert all(part in text for part in named), text


@pytest.mark.parametrize("algorithm, genome, note", [
    (bv.Es(parents=100, offspring=400), bv.Real(bounds=[(0, 1)] * 100_000),
     "where a population of 500 genomes of 100,000 genes holds 0.4 GB of genes alone"),
    (bv.Cmaes(), bv.Real(bounds=[(0, 1)] * 3000),
     "where a full covariance over 3,000 genes keeps four 3,000 x 3,000 matrices, 0.3 GB"),
    (bv.Bo(initial_points=6000), bv.Real(bounds=[(0, 1)] * 3),
     "where Bo's model over its initial design of 6,000 points keeps 6,000 x 6,000 "
     "matrices of 0.3 GB each"),
    (bv.Cmaes(covariance="diagonal"), bv.Real(bounds=[(0, 1)] * 3000), None),
    (bv.Bo(initial_points=100), bv.Real(bounds=[(0, 1)] * 3), None)])
@pytest.mark.filterwarnings("ignore:bv.Bo refits")
def test_a_bare_memory_error_names_what_grows_past_the_genome(monkeypatch, algorithm, genome,
                                                              note):
    from brenvald import runner

    def short(*args, **kwargs):
        raise MemoryError

    monkeypatch.setattr(runner._brenvald, "run", short)
    monkeypatch.setattr(runner, "address_space", lambda: None)
    with pytest.raises(MemoryError) as raised:
        bv.run(genome=genome, algorithm=algorithm, stop=bv.Stop(generations=1),
               fitness=lambda x: float(x[0]))
    notes = getattr(raised.value, "__notes__", [])
    assert notes == [] if note is None else len(notes) == 1 and note in notes[0], notes


@pytest.mark.parametrize("physical, refused", [(10 ** 9, True), (4 * 10 ** 9, False)])
def test_a_bo_design_whose_kernel_exceeds_the_memory_is_refused(monkeypatch, physical,
                                                               refused):
    # 20,000 points: a kernel matrix of 3.2 GB.
    from brenvald import runner
    monkeypatch.setattr(runner, "_physical_memory", lambda: physical)
    monkeypatch.setattr(runner, "_swap", lambda: 0)
    monkeypatch.setattr(runner, "_group_memory", lambda: ((float("inf"), ""),) * 2)
    monkeypatch.setattr(runner, "address_space", lambda: None)
    called = []
    monkeypatch.setattr(runner._brenvald, "run", lambda *a, **k: called.append(1) or {})
    settings = dict(genome=bv.Real(bounds=[(0, 1)] * 3),
                    algorithm=bv.Bo(initial_points=20_000, seed=1), stop=bv.Stop(generations=1))
    if not refused:
        assert runner.refuse_large_model(runner._settings(
            None, settings["genome"], settings["algorithm"], None, settings["stop"], None,
            None)) is None
        return
    for make in (lambda: bv.run(fitness=lambda x: 0.0, **settings),
                 lambda: bv.AskTell(**settings)):
        with pytest.raises(ValueError) as e:
            make()
        assert "20,000 x 20,000 matrices of 3.2 GB each" in str(e.value)
        assert "more than this machine's 1.0 GB of memory and swap" in str(e.value)
    assert called == []


class _Stopped(Exception):
    pass


@pytest.mark.parametrize("genome, algorithm, objectives, checkpoint, said", [
    (LONG, "bv.Ga(population_size=1250)", 1, True,
     "1.0 GB for 1,250 genomes of 100,000 genes"),
    (LONG, "bv.Nsga2(population_size=2000)", 2, True,
     "1.6 GB for 2,000 genomes of 100,000 genes"),
    (LONG, "bv.Es(parents=250, offspring=1000)", 1, True,
     "1.0 GB for 1,250 genomes"),
    (LONG, "bv.Ga(population_size=1250)", 1, False, None),
    (LONG, "bv.OpenEs(population_size=100)", 1, True, None),
    ("bv.Binary(length=100_000)", "bv.Ga(population_size=1250)", 1, True, None)])
def test_a_checkpoint_of_a_gigabyte_or_more_is_warned_of_before_the_run(
        monkeypatch, tmp_path, genome, algorithm, objectives, checkpoint, said):
    from brenvald import runner

    def stopped(*args, **kwargs):
        raise _Stopped

    monkeypatch.setattr(runner._brenvald, "run", stopped)
    genome, algorithm = eval(genome), eval(algorithm)
    saving = dict(checkpoint=tmp_path / "run.ckpt", checkpoint_every=5) if checkpoint else {}
    with warnings.catch_warnings(record=True) as caught, pytest.raises(_Stopped):
        warnings.simplefilter("always")
        bv.run(genome=genome, algorithm=algorithm, objectives=["minimize"] * objectives,
               stop=bv.Stop(generations=1), fitness=lambda x: [0.0] * objectives, **saving)
    if checkpoint:
        with warnings.catch_warnings(record=True) as more, pytest.raises(_Stopped):
            warnings.simplefilter("always")
            bv.AskTell(genome=genome, algorithm=algorithm,
                       objectives=["minimize"] * objectives, stop=bv.Stop(generations=1),
                       **saving)
        caught += more
    texts = [str(w.message) for w in caught if "each checkpoint" in str(w.message)]
    expected = 2 if checkpoint else 1
    assert texts == [] if said is None else len(texts) == expected and said in texts[0], texts


@pytest.mark.parametrize("bounds, covariance, said", [
    ([(0, 1)] * 4000, None, "full covariance over 4,000 genes"),
    ([(0, 1)] * 8000, "full", "over 8,000 genes"),
    ([(0, 1)] * 3999, None, None),
    ([(0, 1)] * 5000, "diagonal", None),
    ([(0, 1)] * 3000 + [(1, 1)] * 2000, None, None)])
def test_a_full_covariance_decomposed_for_long_is_warned_of(monkeypatch, bounds, covariance,
                                                            said):
    from brenvald import runner

    def stopped(*args, **kwargs):
        raise _Stopped

    monkeypatch.setattr(runner._brenvald, "run", stopped)
    extra = {} if covariance is None else {"covariance": covariance}
    settings = dict(genome=bv.Real(bounds=bounds), algorithm=bv.Cmaes(seed=1, **extra),
                    stop=bv.Stop(generations=1))
    texts = []
    for make in (lambda: bv.run(fitness=lambda x: 0.0, **settings),
                 lambda: bv.AskTell(**settings)):
        with warnings.catch_warnings(record=True) as caught, pytest.raises(_Stopped):
            warnings.simplefilter("always")
            make()
        texts += [str(w.message) for w in caught if "decomposed anew" in str(w.message)]
    assert texts == [] if said is None else len(texts) == 2 and said in texts[0], texts
