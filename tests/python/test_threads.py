"""The cap of the pool's threads a sweep gives each process: set_threads, get_threads and the
variables read at import. The cap lowers the threads a run shares its loops over, never
raises them above the CPUs the process may run on, and changes no result bit."""
import json
import os
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import brenvald as bv

# A child pinned to two CPUs at most: the cap is process-wide and read at import.
CHILD = textwrap.dedent("""
    import json, os, sys, warnings
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:2])
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import brenvald as bv
    out = {"cpus": len(os.sched_getaffinity(0)), "quota": bv._brenvald._quota_cpus(),
           "threads": bv.get_threads(), "warned": [str(w.category.__name__) for w in caught]}
    print(json.dumps(out))
""")

CAP_VARIABLES = ("BRENVALD_NUM_THREADS", "SLURM_CPUS_PER_TASK")


def child(env_vars):
    env = {k: v for k, v in os.environ.items() if k not in CAP_VARIABLES}
    env.update(env_vars)
    done = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True,
                          text=True, timeout=120, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def width(out):
    """The threads the child has without a cap."""
    return min(out["cpus"], out["quota"] or out["cpus"])


# (variables, threads as a function of the uncapped width, warned)
@pytest.mark.parametrize("env_vars, expected, warned", [
    ({}, lambda w: w, False),
    ({"BRENVALD_NUM_THREADS": "1"}, lambda w: 1, False),
    ({"SLURM_CPUS_PER_TASK": "1"}, lambda w: 1, False),
    # ours first; a SLURM task's count only where ours is not set
    ({"BRENVALD_NUM_THREADS": "2", "SLURM_CPUS_PER_TASK": "1"}, lambda w: min(2, w), False),
    # a cap lowers, never raises
    ({"BRENVALD_NUM_THREADS": "64"}, lambda w: w, False),
    # past what the module's count holds, still no more than every CPU (it failed the import)
    ({"BRENVALD_NUM_THREADS": "99999999999999999999"}, lambda w: w, False),
    ({"BRENVALD_NUM_THREADS": " 1 "}, lambda w: 1, False),
    ({"BRENVALD_NUM_THREADS": ""}, lambda w: w, False),
    ({"BRENVALD_NUM_THREADS": "two"}, lambda w: w, True),
    ({"BRENVALD_NUM_THREADS": "0", "SLURM_CPUS_PER_TASK": "1"}, lambda w: 1, True),
    ({"SLURM_CPUS_PER_TASK": "-3"}, lambda w: w, True),
])
def test_variables_cap_the_pool_at_import(env_vars, expected, warned):
    out = child(env_vars)
    assert out["threads"] == expected(width(out))
    assert ("RuntimeWarning" in out["warned"]) == warned


def test_set_threads_returns_the_cap_before_and_never_raises_the_width():
    before = bv.set_threads(None)
    try:
        whole = bv.get_threads()
        steps = [(1, None, 1), (2, 1, min(2, whole)), (10_000, 2, whole),
                 (np.int64(1), 10_000, 1), (None, 1, whole), (None, None, whole)]
        for threads, previous, now in steps:
            assert bv.set_threads(threads) == previous
            assert bv.get_threads() == now
        bv.set_threads(2**70)
        assert bv.get_threads() == whole
    finally:
        bv.set_threads(before)


@pytest.mark.parametrize("threads, error", [
    (0, ValueError), (-2, ValueError), (1.0, TypeError), (True, TypeError), ("2", TypeError),
])
def test_set_threads_refuses_what_is_no_count(threads, error):
    before = bv._brenvald._thread_cap()
    with pytest.raises(error):
        bv.set_threads(threads)
    assert bv._brenvald._thread_cap() == before


def sphere(x):
    return float(np.sum(x * x))


# Runs whose loops go to the pool where there are threads: a large GA on a built-in problem,
# a NSGA-II of 400, a parallel Python fitness.
RUNS = {
    "ga_native": dict(genome=bv.Real(bounds=[(-5.12, 5.12)] * 300),
                      algorithm=bv.Ga(seed=3, population_size=300),
                      problem=bv.problems.Rastrigin(dimensions=300), stop=bv.Stop(generations=8)),
    "nsga2": dict(genome=bv.Real(bounds=[(0.0, 1.0)] * 12),
                  algorithm=bv.Nsga2(seed=2, population_size=400),
                  problem=bv.problems.multi.Zdt1(variables=12), stop=bv.Stop(generations=8)),
    "parallel": dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 6), algorithm=bv.De(seed=5),
                     fitness=sphere, parallel=True, stop=bv.Stop(generations=6)),
}


def outcome(result):
    keys = ("best_fitness", "front_objectives", "evaluations", "generations")
    return {k: np.asarray(result[k]).tobytes() for k in keys if k in result}


@pytest.mark.parametrize("name", sorted(RUNS))
def test_a_capped_run_keeps_every_bit(name):
    before = bv.set_threads(None)
    try:
        whole = bv.run(**RUNS[name])
        bv.set_threads(1)
        counts = dict(bv._brenvald._shared_loop_decisions())
        one = bv.run(**RUNS[name])
        after = dict(bv._brenvald._shared_loop_decisions())
    finally:
        bv.set_threads(before)
    assert outcome(one) == outcome(whole)
    # under the cap no loop went to the pool
    assert after.get("shared", 0) == counts.get("shared", 0)


_A = np.random.default_rng(4).standard_normal((300, 300))


def _product(x):
    y = _A @ np.resize(x, 300)
    return float(y @ y)


def _waits(x):
    time.sleep(0.0002)
    return float(np.sum(np.cos(x)))


def _python_loop(x):
    return sum(float(v) * k % 1.7 for k, v in enumerate(x.tolist() * 40))


@pytest.mark.parametrize("fitness", [_product, _waits, _python_loop],
                         ids=["numpy product", "waits unlocked", "python loop"])
def test_parallel_calls_keep_every_bit_wherever_their_loops_go(fitness):
    """Runs long enough for the calls' loops to be sampled, kept on the calling thread or
    shared, and looked at again: every route gives the serial run's bits, on the first run
    and on one that starts from the rates the first learnt."""
    run = dict(genome=bv.Real(bounds=[(-2.0, 2.0)] * 8),
               algorithm=bv.Ga(seed=7, population_size=16), stop=bv.Stop(generations=70))
    serial = outcome(bv.run(fitness=fitness, **run))
    for _ in range(2):
        assert outcome(bv.run(fitness=fitness, parallel=True, **run)) == serial
    islands = dict(run, algorithm=bv.Islands(islands=[bv.Ga(population_size=8, seed=s)
                                                       for s in range(2)], seed=3))
    assert (outcome(bv.run(fitness=fitness, parallel=True, **islands))
            == outcome(bv.run(fitness=fitness, **islands)))
