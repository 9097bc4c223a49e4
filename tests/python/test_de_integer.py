"""bv.De on an Integer genome: the genes searched as reals, every trial rounded to a whole
number of the gene's range before it is evaluated, so that what the fitness sees, the
result and a resumed state are whole numbers within the bounds. One table of settings,
each run through the run's features; the rows of the shared tables (AskTell, checkpoints,
processes, warm starts, the asynchronous mode) are in their own files."""
import json
import pathlib

import numpy as np
import pytest

import brenvald as bv

# A fixed gene, a small range, a bit, a wide range.
BOUNDS = [(0, 0), (-3, 3), (0, 1), (-40, 40)]
GENOME = bv.Integer(bounds=BOUNDS)
LOW = np.array([lo for lo, _ in BOUNDS])
HIGH = np.array([hi for _, hi in BOUNDS])

# name -> (De settings, stop)
CASES = {
    "defaults, a budget": (dict(seed=1), dict(evaluations=1500)),
    "defaults, generations": (dict(seed=2, population_size=12), dict(generations=40)),
    "l_shade": (dict(seed=3, l_shade=1200, evaluation_budget=1200), dict(evaluations=1200)),
    "rand1 fixed": (dict(seed=4, strategy="rand1", control=bv.Fixed(f=0.9, cr=0.9),
                         population_size=10), dict(generations=60)),
    "best1 dither, parallel breeding": (
        dict(seed=5, strategy="best1", control=bv.Dither(min_f=0.4, max_f=0.9, cr=0.7),
             population_size=20, parallel_breeding=True), dict(generations=40)),
    "pbest jade, restarts": (
        dict(seed=6, strategy=bv.CurrentToPBest(p=0.2, archive=1.0), control=bv.Jade(c=0.1),
             population_size=8, restarts=bv.OnStagnation(tolerance=0, patience=3)),
        dict(generations=80)),
    "evaluation budget": (dict(seed=7, population_size=12, evaluation_budget=500),
                          dict(evaluations=500)),
    "warm start": (dict(seed=8, population_size=10, initial_genomes=[[0, 3, 1, 40],
                                                                     [0, -3, 0, -40]]),
                   dict(generations=30)),
}


def score(x):
    # Its optimum off the centre, with a tie broken towards the upper end of the bit.
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - np.array([0.0, 2.0, 1.0, -17.0])) ** 2))


def settings(name, **stop):
    de, default_stop = CASES[name]
    return dict(genome=GENOME, algorithm=bv.De(**de), stop=bv.Stop(**(stop or default_stop)))


def summary(r):
    return (r["best_genome"].tolist(), r["best_genome"].dtype.str, r["best_fitness"],
            r["generations"], r["evaluations"], r["stop_reason"])


def logged(log):
    def f(x):
        log.append(np.array(x, copy=True))
        return score(x)
    return f


@pytest.mark.parametrize("name", sorted(CASES))
def test_every_genome_is_whole_within_the_bounds_and_the_run_repeats(name):
    log = []
    r = bv.run(fitness=logged(log), history=True, **settings(name))
    genomes = np.array(log)
    assert genomes.dtype == np.int64 and r["best_genome"].dtype == np.int64
    assert ((genomes >= LOW) & (genomes <= HIGH)).all()
    assert r["best_fitness"] == score(r["best_genome"]) == min(score(g) for g in log)
    assert r["evaluations"] == len(log)
    # The ends of the small ranges are reached, and never left.
    for j in (1, 2):
        assert {int(genomes[:, j].min()), int(genomes[:, j].max())} == set(BOUNDS[j]), j
    stop = CASES[name][1]
    if "evaluations" in stop:
        assert r["evaluations"] == stop["evaluations"]  # spent exactly
    again = bv.run(fitness=score, history=True, **settings(name))
    assert summary(again) == summary(r)
    assert again["history"]["best_fitness"].tobytes() == r["history"]["best_fitness"].tobytes()


def test_the_first_population_draws_each_whole_number_alike():
    # Each number owns a width of one: the ends are drawn as often as the inner numbers.
    log = []
    bv.run(genome=GENOME, algorithm=bv.De(seed=1, population_size=1400), fitness=logged(log),
           stop=bv.Stop(generations=0))
    genomes = np.array(log)
    assert (genomes[:, 0] == 0).all()
    for j in (1, 2):
        counts = np.bincount(genomes[:, j] - BOUNDS[j][0])
        share = 1400 / len(counts)
        assert len(counts) == BOUNDS[j][1] - BOUNDS[j][0] + 1
        assert (abs(counts - share) < 0.3 * share).all(), (j, counts)


def test_the_thread_count_changes_nothing(isolated):
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        import brenvald as bv
        from test_de_integer import CASES, score, settings, summary
        out = [summary(bv.run(fitness=score, parallel=True, **settings(name)))
               for name in sorted(CASES)]
        print(json.dumps(out))
    """
    here = repr(str(pathlib.Path(__file__).parent))
    one = json.loads(isolated(code.replace("CPUS", "1").replace("HERE", here)))
    many = json.loads(isolated(code.replace("CPUS", "4").replace("HERE", here)))
    assert one == many


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_resumed_run_equals_the_unbroken_one_under_either_stop(tmp_path, name):
    path = tmp_path / "run.ckpt"
    first_log = []
    first = bv.run(fitness=logged(first_log), checkpoint=path, checkpoint_every=1,
                   **settings(name, generations=5))
    saved = json.loads(bv._brenvald._saved_settings(path))
    assert saved["genome"]["type"] == "integer"
    # The stop the case names, and a longer one of another kind.
    for stop in [CASES[name][1], dict(generations=first["generations"] + 12)]:
        log = []
        resumed = bv.run(fitness=logged(log), resume=path, **settings(name, **stop))
        whole_log = []
        unbroken = bv.run(dict(saved, stop=bv.Stop(**stop).to_dict()),
                          fitness=logged(whole_log))
        assert summary(resumed) == summary(unbroken), stop
        assert [g.tolist() for g in first_log + log] == [g.tolist() for g in whole_log], stop


def test_constraint_functions_steer_to_whole_feasible_genomes():
    # The sum of the genes at least 10: the optimum of score moves.
    r = bv.run(genome=GENOME, algorithm=bv.De(seed=3, population_size=20), fitness=score,
               constraints=[lambda x: 10.0 - float(np.sum(x))], stop=bv.Stop(generations=60))
    assert r["violation"] == 0.0 and np.sum(r["best_genome"]) >= 10
    assert r["best_genome"].tolist() == [0, 3, 1, 6]


def test_the_control_reads_the_trials_out_as_whole_numbers():
    seen = []

    def control(running, generation, *rest):
        seen.append(json.loads(running._running.get("pending")))

    bv.run(genome=GENOME, algorithm=bv.De(seed=1, population_size=6, asynchronous=True),
           fitness=score, control=control, stop=bv.Stop(generations=10))
    rows = [row for pending in seen for row in pending]
    assert rows and all(isinstance(v, int) for row in rows for v in row)
    assert all(lo <= v <= hi for row in rows for v, (lo, hi) in zip(row, BOUNDS))


@pytest.mark.parametrize("genome, algorithm, error, text", [
    (GENOME, bv.De(initial_genomes=[[0, 1.5, 0, 0]]), ValueError,
     "De.initial_genomes row 0: the initial genomes of an Integer genome are whole numbers, "
     "not 1.5"),
    (GENOME, bv.De(initial_genomes=[[0, 4, 0, 0]]), ValueError,
     "De.initial_genomes row 0: gene 1 is 4, outside -3..=3"),
    (bv.Integer(bounds=[(0, 5), (-2**60, 0)]), bv.De(), ValueError,
     "invalid setting `Integer.bounds`: De searches the genes as reals, so they lie within "
     "-2251799813685248..=2251799813685248 (2^51); gene 1 is -1152921504606846976..=0"),
    (GENOME, bv.Islands(islands=[bv.De(population_size=4), bv.De(population_size=4)]),
     ValueError, "islands of De need a Real genome"),
])
def test_refusals(genome, algorithm, error, text):
    with pytest.raises(error) as e:
        bv.run(genome=genome, algorithm=algorithm, fitness=score, stop=bv.Stop(generations=1))
    assert str(e.value) == text


@pytest.mark.parametrize("rows, text", [
    ([[0, 1.5, 0, 0]], "invalid setting `initial_genomes`: row 0: the initial genomes of an "
                       "Integer genome are whole numbers, not 1.5"),
    ([[0, 1, 0, 0], [0, 9, 0, 0]],
     "invalid setting `initial_genomes`: row 1: gene 1 is 9, outside -3..=3"),
    ([[0, 1, 0]], "invalid setting `initial_genomes`: row 0: expected 4 genes, got 3"),
])
def test_the_module_refuses_starts_the_genome_can_not_hold(rows, text):
    # The module's own check, for settings written without the package.
    config = json.dumps({"genome": GENOME.to_dict(),
                         "algorithm": {"type": "de", "population_size": 4,
                                       "initial_genomes": rows},
                         "objectives": ["minimize"], "stop": {"generations": 1}})
    with pytest.raises(ValueError) as e:
        bv._brenvald.run(config, score)
    assert str(e.value) == text
