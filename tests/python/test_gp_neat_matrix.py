"""Runs of trees and of networks across the run features: each feature gives the run it
would give without it, and the forms other tools write are refused naming ours."""
import json
import os
import pickle

import numpy as np
import pytest

import brenvald as bv
from brenvald import gp

import worker_fitness as wf

REGRESSION = gp.regression_primitives(["add", "sub", "mul", "pdiv"], ["x"],
                                      gp.Constants.uniform(-1, 1))
OWN = gp.user_primitives(["real"], [("add", [0, 0], 0), ("mul", [0, 0], 0), ("x", [], 0)],
                         [(0, gp.Constants.choice([0.5, 1.0]))], 0)
NETWORK = bv.NetworkGenome(inputs=2, outputs=1)


def _tree_genome(primitives):
    return gp.Gp(primitives, max_depth=5, max_size=30, init=gp.RampedHalfAndHalf((1, 3)))


# name: (genome, algorithm, fitness, objectives)
CASES = {
    "gp-ga": (lambda: _tree_genome(REGRESSION), lambda: bv.Ga(seed=3, population_size=16),
              wf.tree_error, "minimize"),
    "gp-own-primitives": (lambda: _tree_genome(OWN), lambda: bv.Ga(seed=3, population_size=16),
                          wf.own_tree_error, "minimize"),
    "gp-islands": (lambda: _tree_genome(REGRESSION),
                   lambda: bv.Islands(seed=3, islands=[bv.Ga(seed=4, population_size=8),
                                                       bv.Ga(seed=5, population_size=8)]),
                   wf.tree_error, "minimize"),
    "gp-nsga2": (lambda: _tree_genome(REGRESSION), lambda: bv.Nsga2(seed=3, population_size=16),
                 wf.tree_error_and_size, ["minimize", "minimize"]),
    "neat": (lambda: NETWORK, lambda: bv.Neat(seed=3, population_size=20), wf.network_xor,
             "maximize"),
}
STOP = bv.Stop(generations=4)


def _outcome(result):
    if "front_objectives" in result:
        return sorted(map(tuple, np.asarray(result["front_objectives"]).tolist()))
    return result.best_fitness, str(result.best_genome)


def _plain(case, **options):
    genome, algorithm, fitness, objectives = CASES[case]
    return bv.run(genome=genome(), algorithm=algorithm(), fitness=options.pop("fitness", fitness),
                  objectives=objectives, stop=options.pop("stop", STOP), **options)


def _ask_tell(case):
    genome, algorithm, fitness, objectives = CASES[case]
    asked = bv.AskTell(genome=genome(), algorithm=algorithm(), objectives=objectives, stop=STOP)
    while not asked.done:
        # Genomes cross a pickle round trip, as they would to a machine that scores them.
        genomes = pickle.loads(pickle.dumps(asked.ask()))
        asked.tell([fitness(g) for g in genomes])
    return asked.result()


def _resumed(case, tmp_path):
    path = tmp_path / "run.ck"
    _plain(case, stop=bv.Stop(generations=2), checkpoint=path, checkpoint_every=1)
    return _plain(case, resume=path)


def _from_json(case):
    genome, algorithm, fitness, objectives = CASES[case]
    record = bv.Run(genome=genome(), algorithm=algorithm(), objectives=objectives, stop=STOP)
    read = bv.Run.from_json(bv.to_json(record))
    assert bv.to_json(read) == bv.to_json(record)
    return bv.run(read, fitness)


FEATURES = {
    "parallel": lambda case, tmp_path: _plain(case, parallel=True),
    "batch": lambda case, tmp_path: _plain(
        case, batch=True, fitness=lambda genomes: [CASES[case][2](g) for g in genomes]),
    "processes": lambda case, tmp_path: _plain(case, fitness=bv.processes(CASES[case][2], 2)),
    "history": lambda case, tmp_path: _plain(case, history=True),
    "resume under a longer stop": _resumed,
    "json record": lambda case, tmp_path: _from_json(case),
    "ask-tell of pickled genomes": lambda case, tmp_path: _ask_tell(case),
}


@pytest.mark.parametrize("feature", FEATURES)
@pytest.mark.parametrize("case", CASES)
def test_a_feature_gives_the_plain_run(case, feature, tmp_path):
    plain = _outcome(_plain(case))
    assert _outcome(FEATURES[feature](case, tmp_path)) == plain


class _Counted:
    """A fitness that counts the genomes it scores (a batch's each), on any thread."""

    def __init__(self, f, batch=False):
        import threading
        self.f, self.batch, self.calls, self.lock = f, batch, 0, threading.Lock()

    def __call__(self, x):
        with self.lock:
            self.calls += len(x) if self.batch else 1
        return [self.f(g) for g in x] if self.batch else self.f(x)


@pytest.mark.parametrize("stop", [bv.Stop(evaluations=37), bv.Stop(generations=3),
                                  bv.Stop(time=0.05)], ids=["evaluations", "generations", "time"])
@pytest.mark.parametrize("mode", ["serial", "parallel", "batch"])
@pytest.mark.parametrize("case", ["gp-ga", "neat", "gp-islands"])
def test_the_evaluations_a_run_reports_are_the_calls_it_made(case, mode, stop):
    fitness = _Counted(CASES[case][2], mode == "batch")
    result = _plain(case, fitness=fitness, stop=stop, parallel=mode == "parallel",
                    batch=mode == "batch")
    assert result.evaluations == fitness.calls > 0
    assert result.stop_reason == ("evaluations" if stop.evaluations else
                                  "generations" if stop.generations else "time")


def _own(types=("float",), functions=(("add", [0, 0], 0), ("x", [], 0)), constants=(), root=0):
    return gp.user_primitives(list(types), list(functions), list(constants), root)


# Each was a bare error of Python's, or one that named neither the argument nor our form.
@pytest.mark.parametrize("call, message", [
    # DEAP's addPrimitive(operator.add, 2): a callable where the primitive's tuple goes.
    (lambda: _own(functions=[np.add]),
     'not functions: functions[0] is <ufunc \'add\'>. Give its name and types, as ("add", '
     '[0, 0], 0) for its arguments and result of the first type, and the callable itself to '
     'evaluate: tree.evaluate(x, functions={"add": ...})'),
    (lambda: _own(functions=[(lambda a, b=1.0: a, [0], 0)]),
     '"name", [0], 0) for its arguments'),
    (lambda: _own(functions=[lambda *a: a]), '"name", [0, 0], 0) for two arguments'),
    (lambda: _own(functions=[("add", 2)]),
     "(name, argument types, return type) tuples, the types by their place in types, three "
     "items; functions[0] has 2: ('add', 2)"),
    # DEAP's typed sets name their types by class; here a type is its place in the list.
    (lambda: _own(types=[float]),
     "user_primitives: types are names, as 'float', not the class float"),
    (lambda: _own(functions=[("add", ["float", "float"], "float")]),
     "user_primitives: each argument type of 'add' is a type's place in types (0 for "
     "'float'), not 'float'"),
    (lambda: _own(functions=[("add", [0, 0], float)]),
     "user_primitives: the return type of 'add' is a type's place in types (0 for 'float'), "
     "not float"),
    (lambda: _own(root="float"), "user_primitives: root is a type's place in types (0 for "
     "'float'), not 'float'"),
    (lambda: _own(root="real"), "(0 for the first name of types), not 'real'"),
    (lambda: gp.user_primitives(["float"], [("x", [], 0)], {0: gp.Constants.uniform(-1, 1)}, 0),
     "user_primitives: constants is a list of (type, Constants) pairs, as [(0, "
     "Constants.uniform(-1, 1))], not a dict"),
    (lambda: gp.user_primitives(["float"], [("x", [], 0)], (0, gp.Constants.uniform(-1, 1)), 0),
     "user_primitives: constants is a list of (type, Constants) pairs: write [(0, "
     "Constants.uniform(-1.0, 1.0))] for one"),
    (lambda: _own(constants=[("float", gp.Constants.uniform(-1, 1))]),
     "the type of each constant setting is a type's place in types (0 for 'float')"),
    # True and False read as the places 1 and 0 of the types.
    (lambda: _own(types=["float", "bool"], functions=[("x", [], 0), ("b", [], 1),
                                                     ("neg", [True], 0)]),
     "user_primitives: each argument type of 'neg' is a type's place in types, a whole "
     "number, not True"),
    (lambda: _own(types=["float", "bool"], functions=[("x", [], 0), ("b", [], 1)],
                  root=False),
     "user_primitives: root is a type's place in types, a whole number, not False"),
    # DEAP's addEphemeralConstant: a function that draws one.
    (lambda: _own(constants=[(0, lambda: 0.5)]),
     "constants are drawn by the run from a bv.gp.Constants, not by a function of yours"),
    (lambda: gp.regression_primitives(["add"], ["x"], lambda: 0.5),
     "constants are drawn by the run from a bv.gp.Constants, not by a function of yours"),
    (lambda: gp.regression_primitives(["add"], ["x"], 2.0),
     "constants is a bv.gp.Constants (or its JSON), not float: for the one constant 2.0, "
     "pass Constants.choice([2.0])"),
    (lambda: gp.regression_primitives([np.divide], ["x"]),
     "regression_primitives: functions are the names of the functions brenvald computes "
     "itself, as \"add\" or \"pdiv\", not callables; for <ufunc 'divide'> write \"div\""),
    (lambda: gp.regression_primitives([lambda a, b: a], ["x"]),
     "not callables: a function of your own goes in user_primitives, computed by "
     "tree.evaluate(x, functions)"),
    (lambda: gp.regression_primitives(["add"], 2),
     "regression_primitives: variables are names, one per column of x, as ['x0', 'x1'], "
     "not a count"),
])
def test_other_tools_forms_of_a_set_are_refused_naming_ours(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert message in str(e.value)


def test_a_sets_accepted_forms_are_unchanged():
    assert _own() == bv.user_primitives(["float"], [("add", [0, 0], 0), ("x", [], 0)], [], 0)
    assert gp.regression_primitives(("add",), ("x",), gp.Constants.uniform(-1, 1)) == \
        bv.regression_primitives(["add"], ["x"], gp.Constants.uniform(-1, 1)._json())


ONE_VALUE = "DEAP's fitness of one objective, (score,), is the score alone here"


@pytest.mark.parametrize("case", ["gp-ga", "neat"])
@pytest.mark.parametrize("options", [{}, {"parallel": True}])
def test_a_tuple_of_one_score_is_refused_naming_the_score_alone(case, options):
    scored = CASES[case][2]
    with pytest.raises(TypeError) as e:
        _plain(case, fitness=lambda genome: (scored(genome),), **options)
    assert any(note.startswith(ONE_VALUE) for note in e.value.__notes__)
    genome, algorithm, _, objectives = CASES[case]
    asked = bv.AskTell(genome=genome(), algorithm=algorithm(), objectives=objectives, stop=STOP)
    with pytest.raises(TypeError) as e:
        asked.tell([(scored(g),) for g in asked.ask()])
    assert any(note.startswith(ONE_VALUE) for note in e.value.__notes__)


# Each was Python's bare refusal, which says nothing of what the habit is here.
HABITS = {
    "network's fitness set": ("neat", wf.sets_its_fitness, AttributeError,
                              "a network holds no fitness: the fitness returns its score"),
    "network activated": ("neat", wf.activates_it, AttributeError,
                          "a network's outputs are its evaluator's, made inside the fitness: "
                          "network.feed_forward().activate(inputs)"),
    "network called": ("neat", wf.calls_it, TypeError,
                       "a network's outputs are its evaluator's"),
    "tree's fitness set": ("gp-ga", wf.sets_its_fitness, AttributeError,
                           "a tree holds no fitness: the fitness returns its score alone"),
    "tree's fitness values set": ("gp-ga", wf.reads_its_fitness, AttributeError,
                                  "a tree holds no fitness"),
    "tree called": ("gp-ga", wf.calls_it, TypeError,
                    "a tree is no function: tree.evaluate(X) computes it"),
}


@pytest.mark.parametrize("habit", HABITS)
@pytest.mark.parametrize("mode", ["serial", "parallel", "batch", "processes"])
def test_a_peers_habit_with_its_genome_is_told_what_it_is_here(habit, mode):
    case, scored, error, note = HABITS[habit]
    fitness = {"serial": scored, "parallel": scored,
               "batch": lambda genomes: [scored(g) for g in genomes],
               "processes": bv.processes(scored, min(2, len(os.sched_getaffinity(0))))}[mode]
    with pytest.raises(error) as e:
        _plain(case, fitness=fitness, parallel=mode == "parallel", batch=mode == "batch")
    assert [told for told in e.value.__notes__ if told.startswith(note)]


@pytest.mark.parametrize("case, kind", [("neat", "network"), ("gp-ga", "tree")])
@pytest.mark.parametrize("parallel", [False, True])
def test_a_batch_fitness_of_one_number_is_told_it_gets_the_networks_or_trees(case, kind,
                                                                             parallel):
    # The note spoke of the rows of a matrix and np.sum(m * m, axis=1), which these aren't.
    with pytest.raises(TypeError) as e:
        _plain(case, fitness=lambda genomes: 1.0, batch=True, parallel=parallel)
    assert e.value.__notes__ == [
        f"a batch fitness is called with the generation's {16 if kind == 'tree' else 20} "
        f"{kind}s, a tuple, and returns a score for each in order, as [score({kind}) for "
        f"{kind} in {kind}s]; a fitness of one {kind} runs without batch=True"]


def test_a_networks_evaluator_as_a_warm_start_is_refused_naming_the_network():
    best = _plain("neat").best_genome
    with pytest.raises(TypeError, match="got FeedForward: an evaluator of a network computes its "
                                        "outputs; give the network it was made from"):
        bv.Neat(seed=1, initial_genomes=[best.feed_forward()])
    with pytest.raises(TypeError, match="got Recurrent"):
        bv.Neat(seed=1, initial_genomes=[best.recurrent()])


def test_a_frame_is_read_by_place_and_refused_when_its_names_say_otherwise():
    pandas = pytest.importorskip("pandas")
    tree = gp.regression_primitives(["sub"], ["a", "b"]).parse("sub(a, b)")
    same = pandas.DataFrame({"a": [10.0, 20.0], "b": [1.0, 2.0], "c": [0.0, 0.0]})
    assert tree.evaluate(same).tolist() == [9.0, 18.0]
    assert tree.evaluate(pandas.DataFrame([[10.0, 1.0]], columns=["p", "q"])).tolist() == [9.0]
    with pytest.raises(ValueError, match=r"x names its columns b, a, but they are read by place, "
                                         r"a column per terminal in the set's order: a, b; pass "
                                         r"x\[\['a', 'b'\]\]"):
        tree.evaluate(same[["b", "a"]])
    own = OWN.parse("add(x, x)")
    with pytest.raises(ValueError, match="x names its columns y, x"):
        own.evaluate(pandas.DataFrame({"y": [1.0], "x": [2.0]}), wf.OWN)


def test_points_by_name_without_functions_say_which_trees_take_them():
    tree = REGRESSION.parse("add(x, x)")
    with pytest.raises(TypeError) as e:
        tree.evaluate({"x": np.ones(3)})
    assert e.value.__notes__[-1].startswith("x by name is for trees of your own primitives")
    assert tree.evaluate(np.ones(3)).tolist() == [2.0, 2.0, 2.0]


def test_a_species_threshold_alone_is_told_where_it_goes():
    with pytest.raises(TypeError) as e:
        bv.Neat(compatibility=3.0)
    assert e.value.__notes__ == ["a species threshold alone goes last, after the three "
                                 "coefficients: compatibility=(1.0, 1.0, 0.4, 3.0) keeps the "
                                 "default ones"]
    with pytest.raises(ValueError) as e:
        bv.Neat(compatibility=(1.0, 1.0, 0.4))
    assert not getattr(e.value, "__notes__", None)
