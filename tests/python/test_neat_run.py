"""NEAT runs from Python: the builder's refusals, the networks the fitness
receives, seeded repeatability, XOR solved, snapshots and the control view."""
import json
import math
import pickle

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald

Net = _brenvald.NeatNetwork
X = np.array([[0, 0], [0, 1], [1, 0], [1, 1]], float)
Y = np.array([0, 1, 1, 0], float)


def xor(net):
    out = net.feed_forward().activate(X)[:, 0]
    return 4.0 - float(((out - Y) ** 2).sum())


def run(fitness=xor, generations=5, objectives="maximize", inputs=2, outputs=1, **options):
    algorithm = options.pop("algorithm", {})
    return bv.run(fitness=fitness, genome=bv.NetworkGenome(inputs=inputs, outputs=outputs),
                  algorithm={"type": "neat", "seed": 1, **algorithm}, objectives=objectives,
                  stop=bv.Stop(generations=generations), **options)


@pytest.mark.parametrize("options, message", [
    ({"inputs": 0, "outputs": 3}, "invalid setting `neat`: inputs and outputs must be 1 to 2^24, got 0 and 3"),
    ({"outputs": 16777217},
     "invalid setting `neat`: inputs and outputs must be 1 to 2^24, got 2 and 16777217"),
    ({"algorithm": {"population_size": 0}}, "invalid setting `population_size`: must be 1 to 2^24, got 0"),
    ({"algorithm": {"compatibility": [1, 1, 0.4, 0]}},
     "invalid setting `compatibility`: the coefficients must be at least 0 and the threshold "
     "positive, all finite, got 1, 1, 0.4 and 0"),
    ({"algorithm": {"weight_mutation": [0.8, 1.5]}},
     "invalid setting `weight_mutation`: a probability must be in [0, 1], got 1.5"),
    ({"algorithm": {"weight_deviations": [0, 0], "reproduction": [0.25, 0.001, 2]}},
     "invalid setting `reproduction`: a probability must be in [0, 1], got 2"),
    ({"algorithm": {"selection": [5, 0]}},
     "invalid setting `selection`: the survival fraction must be in (0, 1], got 0"),
    ({"algorithm": {"stagnation": 0}}, "invalid setting `stagnation`: must be at least 1"),
    ({"algorithm": {"sharing": "raw"}, "objectives": "minimize"},
     "invalid setting `sharing`: raw fitness sharing needs maximization"),
    ({"objectives": ["minimize", "minimize"]},
     "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or SmsEmoa "
     "for several"),
    ({"inputs": 4000, "outputs": 4000},
     "invalid setting `neat`: a first population of 150 networks of 16012001 genes each is too large"),
])
def test_refusals(options, message):
    with pytest.raises(ValueError) as e:
        run(**options)
    assert str(e.value) == message


@pytest.mark.parametrize("algorithm, objectives", [
    (bv.Ga(seed=1), "maximize"), (bv.LocalSearch(seed=1), "maximize"),
    (bv.Nsga2(seed=1), ["minimize", "minimize"]), (bv.De(seed=1), "maximize"),
    (bv.Islands(islands=[bv.Ga(seed=1), bv.Ga(seed=2)], seed=1), "maximize"),
    ({"type": "ga"}, "maximize")])
def test_another_method_on_networks_is_told_to_use_neat(algorithm, objectives):
    # The package writes no operators for networks: the refusal is the genome's, not the
    # reader's of an operator left out.
    settings = dict(genome=bv.NetworkGenome(inputs=2, outputs=1), algorithm=algorithm,
                    objectives=objectives, stop=bv.Stop(generations=1))
    for route in (lambda: bv.run(**settings, fitness=xor), lambda: bv.AskTell(**settings)):
        with pytest.raises(ValueError) as e:
            route()
        assert str(e.value) == "a network genome is Neat's: use bv.Neat"


@pytest.mark.parametrize("algorithm", [
    {"compatibility": [-0.0, 1, 0.4, 3]}, {"selection": [0, 1]}, {"sharing": "raw"},
    {"population_size": 50}])
def test_accepted(algorithm):
    r = run(generations=2, algorithm=algorithm)
    assert isinstance(r.best_genome, Net)


@pytest.mark.parametrize("initial", ["fully_connected", "unconnected"])
def test_first_generation(initial):
    seen = []

    def fitness(net):
        seen.append(net)
        return 1.0

    run(fitness, generations=1, algorithm={"initial": initial, "population_size": 20})
    first = seen[:20]
    assert all(isinstance(n, Net) for n in first)
    for n in first:
        assert n.hidden() == 0
        if initial == "fully_connected":
            assert len(n) == 3
            assert [(c.innovation, c.from_, c.to) for c in n.connections()] == [
                (0, 0, 3), (1, 1, 3), (2, 2, 3)]
            assert n.nodes()[3].activation == "steep_sigmoid"
        else:
            assert len(n) == 0
    if initial == "unconnected":
        assert len(set(first)) == 1 and len({hash(n) for n in first}) == 1


def test_seeded_runs_repeat_with_any_thread_count():
    def batch(nets):
        return [xor(n) for n in nets], None

    results = [bv.run(fitness=batch, batch=True, genome=bv.NetworkGenome(inputs=2, outputs=1),
                      algorithm=bv.Neat(seed=5), objectives="maximize",
                      stop=bv.Stop(generations=15), parallel=parallel)
               for parallel in (False, True, False)]
    for r in results[1:]:
        assert r.best_genome == results[0].best_genome
        assert hash(r.best_genome) == hash(results[0].best_genome)
        assert r.best_fitness == results[0].best_fitness


def test_weights_stay_finite_under_huge_deviations():
    # Draws and sums of weights of about 1e308 overflow; the networks must stay
    # finite so that they pickle, warm-start a run and measure distances.
    seen = []

    def fitness(net):
        seen.extend(c.weight for c in net.connections())
        return xor(net)

    r = run(fitness, generations=6, algorithm={"weight_deviations": [1e308, 1e308],
                                               "population_size": 40})
    assert seen and all(math.isfinite(w) for w in seen)
    assert max(abs(w) for w in seen) > 1e307
    best = pickle.loads(pickle.dumps(r.best_genome))
    assert best == r.best_genome
    again = run(generations=1, algorithm={"initial_genomes": [json.loads(best._json())]})
    assert again.evaluations > 0


@pytest.mark.parametrize("columns", [1, 3])
def test_a_linear_constraint_on_networks_is_refused(columns):
    from scipy.optimize import LinearConstraint
    with pytest.raises(TypeError) as e:
        run(constraints=[LinearConstraint([[1.0] * columns], 0.0, 1.0)], generations=1)
    assert str(e.value) == ("constraints[0]: a LinearConstraint takes a genome of numbers, not a "
                            "network: write it as a function of the network")


def test_xor_solved():
    solved = 0
    for seed in range(5):
        r = bv.run(fitness=xor, genome=bv.NetworkGenome(inputs=2, outputs=1),
                   algorithm=bv.Neat(seed=seed), objectives="maximize",
                   stop=bv.Stop(generations=300, target=3.9))
        solved += r.best_fitness >= 3.9
        assert r.stop_reason in ("target", "generations")
    assert solved >= 4


def test_no_valid_best():
    with pytest.warns(RuntimeWarning, match="no evaluation was valid"):
        r = run(lambda net: None, generations=2)
    assert r.best_fitness is None
    assert np.isnan(r.violation)
    assert isinstance(r.best_genome, Net)


def test_control_view():
    calls = []

    def control(running, generation, *rest):
        species = running._running.get("species")
        calls.append((running.get("seed"), running.get("innovations"), species))
        for name, text in [("seed", "1"), ("species", "[]")]:
            with pytest.raises(ValueError, match=f"the algorithm has no setting `{name}` to control"):
                running.set(name, text)
        for name in ["population", "compatibility"]:
            with pytest.raises(ValueError, match=f"the algorithm has no setting `{name}` to control"):
                running.get(name)
        snapshot = rest[-1]
        genomes = snapshot.genomes()
        assert isinstance(genomes, tuple) and all(isinstance(g, Net) for g in genomes)
        assert genomes[0] is not snapshot.genomes()[0]

    run(generations=6, control=control, algorithm={"seed": 42})
    assert calls
    assert all(c[0] == 42 for c in calls)
    innovations = [c[1] for c in calls]
    assert innovations == sorted(innovations)
    text = calls[-1][2]
    assert text.startswith('[{"best_fitness":')
    species = json.loads(text)
    for s in species:
        assert list(s) == ["best_fitness", "created", "id", "improved", "members", "representative"]
        assert list(s["representative"]) == ["connections", "inputs", "nodes", "outputs"]
        assert list(s["representative"]["nodes"][0]) == ["activation", "id", "kind"]

    def no_fitness(running, *rest):
        calls.append(running.get("species"))

    calls.clear()
    with pytest.warns(RuntimeWarning, match="no evaluation was valid"):
        run(lambda net: None, generations=2, control=no_fitness)
    assert calls[-1][0]["best_fitness"] is None


def test_drawn_seed_is_stable():
    seeds = []
    run(generations=3, algorithm={"seed": None}, control=lambda r, *a: seeds.append(r.get("seed")))
    assert len(set(seeds)) == 1


def test_a_resumed_run_equals_the_unbroken_one(tmp_path):
    def recorded(log):
        def fitness(net):
            log.append(hash(net))
            return xor(net)
        return fitness

    log = []
    unbroken = run(recorded(log), generations=8)
    for split in (0, 1, 4):
        path = tmp_path / f"at{split}.ckpt"
        first, rest = [], []
        run(recorded(first), generations=split, checkpoint=path, checkpoint_every=1)
        image = path.read_bytes()
        assert image[15:17] == bytes([0x36, 0])
        resumed = run(recorded(rest), generations=8, resume=str(path))
        assert first + rest == log, split
        assert resumed.best_genome == unbroken.best_genome
        assert resumed.best_fitness == unbroken.best_fitness


def test_a_balance_task_run():
    task = _brenvald.Task('{"type": "cart_pole"}')

    def balance(net):
        return float(task.run(net.feed_forward().policy(scale=2.0, offset=-1.0), 1000))

    r = bv.run(
        fitness=balance, genome=bv.NetworkGenome(inputs=task.observations, outputs=1),
        algorithm=bv.Neat(seed=3), objectives="maximize", stop=bv.Stop(generations=60, target=1000))
    assert r.best_fitness == 1000.0
    assert r.stop_reason == "target"
