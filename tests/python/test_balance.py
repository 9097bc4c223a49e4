"""The balance problem: balance_evaluate, and `run` evolving a network's
weights with problem={"type": "balance", ...}."""
import json

import numpy as np
import pytest

from brenvald import _brenvald

balance_evaluate = _brenvald.balance_evaluate
run = _brenvald.run

NET41 = {"type": "mlp", "layers": [4, 1], "activation": "identity",
         "output_activation": "identity", "bias": True}
NET61 = dict(NET41, layers=[6, 1])
CART = {"type": "cart_pole"}
DOUBLE = {"type": "double_pole", "velocities": True}
LINEAR = [0.5, 0.5, 2, 1, 0]


def balance(task=CART, network=NET41, fitness="steps", steps=1000, **extra):
    return json.dumps({**extra, "task": task, "network": network, "fitness": fitness,
                       "steps": steps})


def test_evaluate():
    out = balance_evaluate(balance(), np.array([LINEAR, [0, 0, 0, 0, 0]], dtype=float))
    assert out.dtype == np.float64 and out.tolist() == [1000.0, 22.0]
    assert balance_evaluate(description=balance(steps=0),
                            genomes=np.array([LINEAR], dtype=float)).tolist() == [0.0]
    assert balance_evaluate(balance(DOUBLE, NET61, "damping", 0),
                            np.zeros((1, 7))).tolist() == [0.0028000000000000004]
    assert balance_evaluate(balance(), np.zeros((0, 5))).shape == (0,)
    # A genome that cannot be scored gives NaN; its neighbours are still scored.
    nan = float("nan")
    out = balance_evaluate(balance(), np.array([[nan] * 5, LINEAR]))
    assert out[1] == 1000.0
    # Each row as if alone, in any layout.
    rng = np.random.default_rng(2)
    g = rng.normal(size=(5, 12))
    together = balance_evaluate(balance(), g.T)
    alone = [balance_evaluate(balance(), np.ascontiguousarray(g.T[i:i + 1]))[0] for i in range(12)]
    assert together.tolist() == alone


@pytest.mark.parametrize("description", [
    balance(), balance(type="balance"), balance(type="x"), balance(type=None),
    json.dumps([CART, NET41, "steps", 10])])
def test_descriptions_accepted(description):
    assert balance_evaluate(description, np.array([LINEAR], dtype=float)).shape == (1,)


@pytest.mark.parametrize("description, message", [
    (balance(fitness="damping"), "the damping fitness is DoublePole's, not CartPole's"),
    (balance({"type": "double_pole", "velocities": False}, NET61),
     "DoublePole needs a network of 3 inputs and 1 output, not 6 inputs and 1 outputs"),
    (balance(network=dict(NET41, layers=[4, 2])),
     "CartPole needs a network of 4 inputs and 1 output, not 4 inputs and 2 outputs"),
    (balance(network=dict(NET41, layers=[4])),
     "invalid setting `layers`: must have an input and an output layer, got 1 layers"),
    (json.dumps({"task": CART, "network": NET41, "fitness": "damping"}), "invalid problem `"),
    (balance(steps=2**32), "invalid problem `"),
    (balance(steps=-1), "invalid problem `"),
    (balance(fitness="speed"), "invalid problem `"),
    (balance(task={"type": "cart_pole", "velocities": True}), "invalid problem `"),
    (balance(network=dict(NET41, bias=1)), "invalid problem `"),
    (balance(extra=1), "invalid problem `"),
    (json.dumps([CART, NET41, "steps"]), "invalid problem `"),
    ("{", "invalid problem `"),
    (balance() + "x", "invalid problem `"),
])
def test_description_refusals(description, message):
    with pytest.raises(ValueError) as e:
        balance_evaluate(description, np.zeros((1, 5)))
    assert str(e.value).startswith(message)
    if not message.endswith("`"):
        assert str(e.value) == message


def test_reader_texts():
    with pytest.raises(ValueError) as e:
        balance_evaluate(balance(extra=1), np.zeros((1, 5)))
    assert ("unknown field `extra`, expected one of `task`, `network`, `fitness`, `steps`"
            in str(e.value))
    with pytest.raises(ValueError) as e:
        balance_evaluate(json.dumps([CART, NET41, "steps"]), np.zeros((1, 5)))
    assert "struct BalanceConfig with 4 elements" in str(e.value)


def test_argument_refusals():
    with pytest.raises(ValueError, match="^the network has 5 weights, but the genomes have 4 genes$"):
        balance_evaluate(balance(), np.zeros((3, 4)))
    for genomes in [np.zeros(5), [[0.0] * 5], np.zeros((1, 5), dtype=np.float32)]:
        with pytest.raises(TypeError, match="genomes"):
            balance_evaluate(balance(), genomes)
    with pytest.raises(TypeError, match="description"):
        balance_evaluate(None, np.zeros((1, 5)))
    assert balance_evaluate.__text_signature__ == "(description, genomes)"
    assert balance_evaluate.__doc__.endswith(
        "The fitness of each row of `genomes` for the `Balance` that `description` (JSON) "
        "describes,\nevaluated without the GIL.")


def test_stride_zero_genomes_are_sized_by_their_shape(isolated):
    out = isolated("""
        import json, numpy as np
        from numpy.lib.stride_tricks import as_strided
        from brenvald import _brenvald
        net = {"type": "mlp", "layers": [4, 1], "activation": "identity",
               "output_activation": "identity", "bias": True}
        b = json.dumps({"task": {"type": "cart_pole"}, "network": net, "fitness": "steps",
                        "steps": 10})
        try:
            _brenvald.balance_evaluate(b, as_strided(np.zeros(1), (2**56, 5), (0, 0)))
        except MemoryError:
            print("memory")
    """)
    assert out.strip() == "memory"


# ---- run ----------------------------------------------------------------------------

def ga(seed=4):
    return {"type": "ga", "population_size": 30, "seed": seed,
            "select": {"type": "tournament", "size": 3}, "crossover": {"type": "uniform"},
            "mutate": {"type": "gaussian", "sigma": 0.5, "rate": 1.0}}


def settings(genome, objectives=("maximize",), algorithm=None, generations=15):
    return json.dumps({"genome": genome, "algorithm": algorithm or ga(),
                       "objectives": list(objectives), "stop": {"generations": generations}})


def never(x):
    raise AssertionError("the Python fitness is not called with a balance problem")


PROBLEM = balance(DOUBLE, NET61, "steps", 1000, type="balance")
REAL7 = {"type": "real", "bounds": [[-2, 2]] * 7}


def test_a_balance_run_end_to_end():
    r = run(settings(REAL7), never, problem=PROBLEM)
    x = r["best_genome"]
    assert x.shape == (7,)
    assert r["best_fitness"] == balance_evaluate(PROBLEM, x[None, :])[0]
    assert 28 < r["best_fitness"] <= 1000 and r["stop_reason"] == "generations"
    seen = []
    again = run(settings(REAL7), never, problem=PROBLEM, parallel=True,
                on_generation=lambda *a: seen.append(a[3]) or True)
    assert np.array_equal(again["best_genome"], x)
    assert seen[-1] == r["best_fitness"] and seen == sorted(seen)
    # Only the genes of a self-adaptive genome are the weights.
    adaptive = {"type": "adaptive_real", "bounds": [[-2, 2]] * 7, "initial_step": 0.5}
    record = dict(ga(), mutate={"type": "self_adaptive"})
    r = run(settings(adaptive, algorithm=record), never, problem=PROBLEM)
    assert r["best_fitness"] == balance_evaluate(PROBLEM, r["best_genome"][None, :])[0]


def test_a_damping_run():
    problem = balance(DOUBLE, NET61, "damping", 0, type="balance")
    r = run(settings(REAL7, generations=5), never, problem=problem)
    assert r["best_fitness"] == balance_evaluate(problem, r["best_genome"][None, :])[0]
    assert r["best_fitness"] >= 0.0028000000000000004


@pytest.mark.parametrize("genome, objectives, message", [
    (REAL7, ["maximize", "maximize"], "Balance has one objective: use a single-objective algorithm"),
    (REAL7, ["minimize"],
     "Balance maximizes its fitness: pass objective=\"maximize\" (the default)"),
    ({"type": "integer", "bounds": [[0, 3]] * 7}, ["maximize"],
     "Balance needs a Real genome of 7 genes, the network's weights"),
    ({"type": "real", "bounds": [[-1, 1]] * 6}, ["maximize"],
     "the network has 7 weights, but the genome has 6 genes"),
])
def test_run_refusals(genome, objectives, message):
    with pytest.raises(ValueError) as e:
        run(settings(genome, objectives), never, problem=PROBLEM)
    assert str(e.value) == message


def test_run_reads_only_type_balance_as_balance():
    # The description's own errors come first, unchanged.
    with pytest.raises(ValueError, match="^the damping fitness is DoublePole's, not CartPole's$"):
        run(settings(REAL7, ["minimize"]), never,
            problem=balance(fitness="damping", type="balance"))
    # Any other "type" goes to the problem reader.
    with pytest.raises(ValueError) as e:
        run(settings(REAL7), never, problem=balance(DOUBLE, NET61, type="Balance"))
    assert str(e.value).startswith("invalid problem")


@pytest.mark.long
def test_the_thread_count_changes_nothing(isolated):
    from support import on_one_and_eight_cpus
    code = """
        import json, os, sys
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        from brenvald import _brenvald
        sys.path.insert(0, HERE)
        from test_balance import PROBLEM, REAL7, never, settings
        r = _brenvald.run(settings(REAL7), never, problem=PROBLEM, parallel=True)
        print(json.dumps([r["best_genome"].tolist(), r["best_fitness"], r["evaluations"]]))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many


@pytest.mark.parametrize("parallel", [False, True])
def test_a_long_balance_run_stops_at_ctrl_c(stops_at_ctrl_c, parallel):
    # Every genome is the linear controller: each evaluation would balance
    # for 2^32 - 1 steps.
    stops_at_ctrl_c("""
        import json
        from brenvald import _brenvald
        net = {"type": "mlp", "layers": [4, 1], "activation": "identity",
               "output_activation": "identity", "bias": True}
        problem = json.dumps({"type": "balance", "task": {"type": "cart_pole"}, "network": net,
                              "fitness": "steps", "steps": 4294967295})
        bounds = [[0.5, 0.5], [0.5, 0.5], [2, 2], [1, 1], [0, 0]]
        config = json.dumps({
            "genome": {"type": "real", "bounds": bounds}, "objectives": ["maximize"],
            "algorithm": {"type": "ga", "population_size": 4, "seed": 1,
                          "select": {"type": "tournament", "size": 2},
                          "crossover": {"type": "uniform"},
                          "mutate": {"type": "gaussian", "sigma": 0.5, "rate": 1.0}},
            "stop": {"generations": 3}})
    """, f"_brenvald.run(config, None, problem=problem, parallel={parallel})")
