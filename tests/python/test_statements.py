"""What the guide and the help texts state, held against the package: each row a
statement a reader acts on, and the run or call that shows it."""
import json
import os
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest

import brenvald as bv
import worker_fitness as wf
from brenvald.processes import _cpus

SIX = bv.Real(bounds=[(-5.0, 5.0)] * 6)


def rastrigin(cls, breeding):
    return bv.run(genome=SIX, algorithm=cls(seed=3, parallel_breeding=breeding),
                  stop=bv.Stop(generations=20), problem=bv.problems.Rastrigin(dimensions=6))


@pytest.mark.parametrize("cls", [bv.De, bv.Ga, bv.Es, bv.OpenEs])
def test_parallel_breeding_is_repeatable_at_any_thread_count_but_another_run(cls, tmp_path):
    assert "True and False give different runs" in " ".join(cls.__doc__.split())
    serial, shared = rastrigin(cls, False), rastrigin(cls, True)
    assert serial.best_fitness != shared.best_fitness
    # The shared breeding gives its bits on one CPU as on all.
    code = textwrap.dedent(f"""
        import brenvald as bv
        r = bv.run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 6),
                   algorithm=bv.{cls.__name__}(seed=3, parallel_breeding=True),
                   stop=bv.Stop(generations=20), problem=bv.problems.Rastrigin(dimensions=6))
        print(repr(r.best_fitness))
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    one = subprocess.run(["taskset", "-c", str(min(os.sched_getaffinity(0))), sys.executable,
                          "-c", code], capture_output=True, text=True, env=env, check=True)
    assert float(one.stdout) == shared.best_fitness


def test_a_warm_checkpoint_resumes_without_its_initial_genomes(tmp_path):
    sphere = lambda x: float(np.sum(x * x))  # noqa: E731
    known = [[1.0, 1.0, 1.0], [0.5, 0.5, 0.5]]
    genome = bv.Real(bounds=[(-5, 5)] * 3)
    warm = bv.De(population_size=8, seed=5, initial_genomes=known)
    path = str(tmp_path / "warm.ckpt")
    whole = bv.run(genome=genome, algorithm=warm, fitness=sphere, stop=bv.Stop(generations=20))
    bv.run(genome=genome, algorithm=warm, fitness=sphere, stop=bv.Stop(generations=8),
           checkpoint=path, checkpoint_every=4)
    resumed = bv.run(genome=genome, algorithm=bv.De(population_size=8, seed=5), fitness=sphere,
                     stop=bv.Stop(generations=20), resume=path)
    assert resumed.best_fitness == whole.best_fitness
    with pytest.raises(ValueError, match="was saved by a run with other settings"):
        bv.run(genome=genome, fitness=sphere, stop=bv.Stop(generations=20), resume=path,
               algorithm=bv.De(population_size=8, seed=5, initial_genomes=[[0.1, 0.1, 0.1]]))


@pytest.mark.parametrize("genes, budget, first", [(1, 1000, 40), (2, 100000, 40),
                                                  (3, 100000, 54), (5, 100000, 90)])
def test_des_first_population_is_at_most_max_40_18n(genes, budget, first):
    settings = bv.Run(genome=bv.Real(bounds=[(-1.0, 1.0)] * genes), algorithm=bv.De(seed=1),
                      stop=bv.Stop(evaluations=budget))
    assert json.loads(settings.to_json())["algorithm"]["population_size"] == first
    assert first <= max(40, 18 * genes)


def test_islands_equal_bv_run_with_a_seed_per_island():
    settings = dict(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4),
                    algorithm=bv.Islands(seed=2, islands=[bv.Ga(population_size=8, seed=s)
                                                          for s in (1, 2)]),
                    stop=bv.Stop(generations=6))
    sphere = lambda x: float(np.sum(x * x))  # noqa: E731
    loop = bv.AskTell(**settings)
    while not loop.done:
        loop.tell([sphere(x) for x in loop.ask()])
    assert loop.result().best_fitness == bv.run(fitness=sphere, **settings).best_fitness


def test_every_real_genome_algorithm_takes_a_space_but_mma():
    space = bv.Space({"x": bv.Uniform(-2.0, 2.0), "y": bv.Uniform(-2.0, 2.0)})
    loss = lambda p: (p["x"] - 1.0) ** 2 + (p["y"] + 0.5) ** 2  # noqa: E731
    for algorithm in [bv.Lbfgsb(), bv.FirstOrder(), bv.NelderMead(), bv.Cmaes(seed=1),
                      bv.De(seed=1), bv.Pso(seed=1), bv.Bo(seed=1)]:
        bv.run(genome=space, algorithm=algorithm, fitness=loss, stop=bv.Stop(evaluations=40))
    assert "but Mma" in " ".join(bv.Space.__doc__.split())
    with pytest.raises(TypeError, match="Lbfgsb and FirstOrder take a Space with their own "
                                         "differences, and with gradients given, or with Mma, "
                                         "use a bv.Real genome"):
        bv.run(genome=space, algorithm=bv.Mma(), fitness=loss, stop=bv.Stop(evaluations=40))


def test_refusals_name_mma_with_the_constraint_forms_it_takes():
    two = bv.Real(bounds=[(0.0, 1.0)] * 2)
    with pytest.raises(TypeError) as e:
        bv.run(genome=two, algorithm=bv.Mma(), fitness=lambda x: (float(x[0]), 1.0),
               stop=bv.Stop(evaluations=20))
    assert "rather than violations" in str(e.value)
    assert "constraints= functions takes" not in str(e.value)
    with pytest.raises(ValueError) as e:
        bv.run(genome=two, algorithm=bv.Lbfgsb(), fitness=lambda x: float(x[0]),
               constraints=[lambda x: x[0] - 0.5], stop=bv.Stop(evaluations=20))
    assert ", Mma," not in str(e.value)
    assert "or Mma or a Continuation of Mma with constraint functions or values" in str(e.value)


def test_a_config_dict_names_its_objectives():
    sphere = lambda x: float(np.sum(x * x))  # noqa: E731
    record = {"genome": {"type": "real", "bounds": [[-1, 1]] * 2},
              "algorithm": {"type": "de", "seed": 1}, "stop": {"generations": 3}}
    with pytest.raises(ValueError, match="missing field `objectives`"):
        bv.run(config=record, fitness=sphere)
    assert bv.run(config={**record, "objectives": ["minimize"]}, fitness=sphere).generations == 3


def test_continuation_wraps_the_gradient_methods_only():
    with pytest.raises(ValueError, match="Continuation wraps a gradient method: FirstOrder, "
                                         "Lbfgsb or Mma"):
        bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), fitness=lambda x: float(x @ x),
               algorithm=bv.Continuation(algorithm=bv.NelderMead(), stages=2),
               stop=bv.Stop(generations=5))


def squares(x):
    return float(x @ x)


def test_an_executors_generation_goes_in_32_tasks_by_default():
    from concurrent import futures
    text = " ".join(bv.processes.__doc__.split())
    assert "4 per worker of 8, 32 tasks a generation" in text
    sizes = []

    class Counting(futures.ThreadPoolExecutor):
        def submit(self, fn, *args, **kwargs):
            sizes.append(1)
            return super().submit(fn, *args, **kwargs)

    with Counting(max_workers=2) as pool:
        bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.De(population_size=64,
               seed=1), fitness=bv.processes(squares, executor=pool),
               stop=bv.Stop(generations=1))
    # The first population and one generation: two batches of 32 tasks.
    assert len(sizes) == 64


@pytest.mark.parametrize("algorithm", [bv.Lbfgsb(), bv.Mma()], ids=["lbfgsb", "mma"])
def test_one_genome_tells_of_a_run_by_differences_take_values_alone(algorithm):
    loop = bv.AskTell(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=algorithm,
                      stop=bv.Stop(evaluations=8))
    ticket, x = loop.ask_one()
    with pytest.raises(TypeError, match="this run takes its gradients by finite differences"):
        loop.tell_one(ticket, float(x @ x), [0.0] * 3)
    loop.tell_one(ticket, float(x @ x))


TWO = bv.Real(bounds=[(-5.0, 5.0)] * 2)
FIVE = bv.Stop(generations=5)


def ga_told_pairs():
    at = bv.AskTell(genome=TWO, algorithm=bv.Ga(population_size=4, seed=1), constraints=2,
                    stop=FIVE)
    n = len(at.ask())
    at.tell([(1.0, 0.0)] * n, constraint_values=np.zeros((n, 2)))


def ga_told_one_pair():
    at = bv.AskTell(genome=TWO, algorithm=bv.Ga(population_size=4, seed=1), constraints=2,
                    stop=FIVE)
    ticket, _ = at.ask_one()
    at.tell_one(ticket, (1.0, 0.0), constraint_values=[0.0, 0.0])


def run_lbfgsb_with_functions():
    bv.run(genome=TWO, algorithm=bv.Lbfgsb(gradients="forward"), fitness=squares,
           constraints=[lambda x: x[0]], stop=FIVE)


@pytest.mark.parametrize("call, error, text", [
    (lambda: bv.run(genome=TWO, algorithm=bv.Mma(), fitness=lambda x: None, stop=FIVE),
     ValueError, r"^Mma needs a valid score at \[[-0-9.e]+, [-0-9.e]+\], but the fitness "
                 r"returned None \(invalid\) there"),
    (ga_told_pairs, TypeError, "with its 2 constraint values in `constraint_values=` of `tell`,"),
    (ga_told_one_pair, TypeError,
     "with its 2 constraint values in `constraint_values=` of `tell_one`,"),
    (lambda: bv.AskTell(genome=TWO, algorithm=bv.Lbfgsb(gradients="forward"), stop=FIVE,
                        constraints=[lambda x: x[0]]),
     ValueError, "^Lbfgsb can't honour constraints, but run got constraints= functions"),
], ids=["mma-none", "constraint-pairs", "constraint-pair-one", "asktell-lbfgsb-functions"])
def test_refusals_say_what_to_fix(call, error, text):
    with pytest.raises(error, match=text) as refused:
        call()
    if "lbfgsb" in text.lower():
        # The AskTell refuses in the words of bv.run.
        with pytest.raises(ValueError) as by_run:
            run_lbfgsb_with_functions()
        assert str(refused.value) == str(by_run.value)


def test_more_workers_than_cpus_is_warned_of_when_made():
    cpus = _cpus()
    workers = max(100, cpus + 1)
    with pytest.warns(RuntimeWarning) as caught:
        bv.processes(wf.sphere, workers=workers).close()
    assert [str(w.message) for w in caught] == [
        f"bv.processes: {workers} workers on {cpus} CPUs: workers beyond the CPUs this "
        "process may use add their start and their hand-overs, never speed"]
    assert caught[0].filename == __file__
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        bv.processes(wf.sphere, workers=cpus).close()
        if cpus > 1:  # (on one CPU the default says it starts none)
            bv.processes(wf.sphere).close()


def _open_es_means(optimizer, fitness, bounds, weight_decay=0.0):
    # The means of three generations of an OpenEs started at 4 (each scored last).
    ask_tell = bv.AskTell(genome=bv.Real(bounds=[bounds] * 2),
                          algorithm=bv.OpenEs(seed=1, initial_mean=[4.0, 4.0],
                                              optimizer=optimizer, weight_decay=weight_decay),
                          stop=bv.Stop(generations=3))
    means = []
    while not ask_tell.done:
        genomes = ask_tell.ask()
        means.append(float(genomes[-1][0]))
        ask_tell.tell([fitness(x) for x in genomes])
    return np.array(means)


@pytest.mark.parametrize("bounds", [(-5.0, 5.0), (-500.0, 500.0)])
def test_open_es_learning_rate_and_weight_decay_do_what_their_help_says(bounds):
    adam = bv.AdamOptimizer(learning_rate=0.01, beta1=0.9, beta2=0.999)
    assert "as a share of each gene's range" in " ".join(
        bv.AdamOptimizer._doc["learning_rate"].split())
    # Adam's first step is its learning rate, as a share of the range.
    step = _open_es_means(adam, lambda x: float(x[0]), bounds)[1] - 4.0
    assert step == pytest.approx(-0.01 * (bounds[1] - bounds[0]), rel=1e-6)
    # The decay's share of the first step: the same samples, with the decay and without.
    assert "learning_rate times weight_decay a step" in " ".join(
        bv.OpenEs._doc["weight_decay"].split())
    sgd = bv.SgdOptimizer(learning_rate=0.1, momentum=0.0)
    decayed = _open_es_means(sgd, lambda x: 1.0, bounds, weight_decay=0.5)
    plain = _open_es_means(sgd, lambda x: 1.0, bounds)
    assert decayed[1] - plain[1] == pytest.approx(-0.1 * 0.5 * 4.0, rel=1e-9)
