"""The pole-balancing tasks from Python: descriptions, the methods with
native and callable policies, the order of their checks, and long calls
that Ctrl-C ends."""
import json
import sys

import numpy as np
import pytest

from brenvald import _brenvald

Task = _brenvald.Task
Network = _brenvald.Network

CART = '{"type": "cart_pole"}'
DOUBLE = '{"type": "double_pole", "velocities": true}'
DOUBLE_BLIND = '{"type": "double_pole", "velocities": false}'


def mlp(layers, activation="identity", bias=True):
    return Network(json.dumps({"type": "mlp", "layers": layers, "activation": activation,
                               "output_activation": "identity", "bias": bias}))


def zero(observation, action):
    """Never writes its action: 0.0 at every step."""


# Balances the single pole: 0.5 x + 0.5 v + 2 theta + omega.
LINEAR = mlp([4, 1]).policy(np.array([0.5, 0.5, 2, 1, 0]))


@pytest.mark.parametrize("description, observations", [
    (CART, 4), (DOUBLE, 6), (DOUBLE_BLIND, 3), ('{"velocities": true, "type": "double_pole"}', 6)])
def test_observations(description, observations):
    assert Task(description).observations == observations
    assert Task(description=description).observations == observations


@pytest.mark.parametrize("description, part", [
    ('{"type": "cart_pole", "velocities": true}', "unknown field `velocities`, there are no fields"),
    ('{"type": "double_pole"}', "missing field `velocities`"),
    ('{"type": "double_pole", "velocities": true, "velocities": true}',
     "duplicate field `velocities`"),
    ('{"type": "double_pole", "velocities": true, "speed": 1}',
     "unknown field `speed`, expected `velocities`"),
    ('{"type": "double_pole", "velocities": 1}', "invalid type"),
    ('{"type": "triple_pole"}', "unknown variant `triple_pole`"),
    ("{}", "missing field `type`"),
    ("[", ""),
])
def test_description_refusals(description, part):
    with pytest.raises(ValueError) as e:
        Task(description)
    assert str(e.value).startswith("invalid task `")
    assert part in str(e.value)


def test_constructor_and_signatures():
    with pytest.raises(TypeError, match="description"):
        Task(3)
    assert Task.__module__ == "brenvald._brenvald"
    assert Task.__text_signature__ == "(description)"
    assert Task.__doc__.startswith("A pole-balancing control task, from its description")
    docs = {
        "run": ("($self, policy, steps)",
                "The steps balanced in an episode of at most `steps` steps."),
        "episode": ("($self, policy, steps)",
                    "The state after each step of an episode of at most `steps` steps, a row each, "
                    "until the\nstep that failed, included."),
        "solved": ("($self, policy)", "Whether `policy` solves the task."),
        "damping_fitness": ("($self, policy)", "The damping fitness of `policy`."),
        "generalization": ("($self, policy)",
                           "The starts of the generalization test that `policy` balances for 1000 "
                           "steps."),
    }
    for name, (signature, doc) in docs.items():
        method = getattr(Task, name)
        assert method.__text_signature__ == signature
        assert method.__doc__.endswith(doc)
    assert Task.observations.__doc__ == "The number of variables a policy observes."
    t = Task(CART)
    with pytest.raises(AttributeError):
        t.observations = 3


def test_the_zero_controller():
    cp = Task(CART)
    assert cp.run(zero, 1000) == 22
    rows = cp.episode(zero, 1000)
    assert rows.shape == (23, 4) and rows.dtype == np.float64
    assert abs(rows[-1, 2]) > 0.20943951023931953 > abs(rows[-2, 2])
    first = cp.episode(zero, 2)[0]
    assert first == pytest.approx([-1.485982004183536e-06, -1.4032558425840084e-04,
                                   0.0700205790583126, 0.020738650158291544], rel=0, abs=1e-12)
    for description in (DOUBLE, DOUBLE_BLIND):
        dp = Task(description)
        assert dp.run(zero, 1000) == 28
        assert dp.episode(zero, 1000).shape == (29, 6)
        assert dp.damping_fitness(zero) == 0.0028000000000000004
    assert Task(DOUBLE_BLIND).generalization(zero) == 0
    assert not cp.solved(zero)


def test_native_policies():
    cp = Task(CART)
    assert cp.run(LINEAR, 100000) == 100000
    assert cp.solved(LINEAR)
    rows = cp.episode(LINEAR, 500)
    assert rows.shape == (500, 4)
    # The same rows when a callable computes the same actions.
    w = np.array([0.5, 0.5, 2, 1])

    def linear(o, a):
        a[0] = w @ o
    assert np.array_equal(cp.episode(linear, 500), rows)
    assert cp.run(linear, 500) == 500
    # Elman policies start every call from a zero context.
    e = Network(json.dumps({"type": "elman", "inputs": 4, "hidden": 3, "outputs": 1,
                            "activation": "tanh", "output_activation": "tanh", "bias": True}))
    p = e.policy(np.random.default_rng(1).normal(size=e.parameters))
    assert cp.run(p, 1000) == cp.run(p, 1000)
    assert np.array_equal(cp.episode(p, 100), cp.episode(p, 100))


@pytest.mark.parametrize("seed", range(4))
def test_solved_is_a_full_run(seed):
    cp = Task(CART)
    w = np.random.default_rng(seed).normal(size=5)
    p = mlp([4, 1]).policy(w)
    assert cp.solved(p) == (cp.run(p, 100000) == 100000)
    # episode: one row more than run when the task fails, else all of them.
    n = cp.run(p, 300)
    assert cp.episode(p, 300).shape[0] == (n if n == 300 else n + 1)


def test_steps_argument():
    cp = Task(CART)
    assert cp.run(zero, 0) == 0
    assert cp.episode(zero, 0).shape == (0, 4)
    assert Task(DOUBLE_BLIND).episode(zero, 0).shape == (0, 6)

    def never(o, a):
        raise AssertionError("called")
    assert cp.run(never, 0) == 0
    assert cp.run(policy=zero, steps=5) == 5
    # Checked before the policy is looked at.
    for steps, error in [(-1, OverflowError), (2**32, OverflowError), ("5", TypeError),
                         (1.0, TypeError), (True, TypeError), (False, TypeError)]:
        with pytest.raises(error, match="steps"):
            cp.run(5, steps)
        with pytest.raises(error, match="steps"):
            cp.episode(5, steps)
    # The range is named.
    for steps in [-1, 2**32]:
        with pytest.raises(OverflowError) as e:
            cp.run(5, steps)
        assert str(e.value) == (
            f"`steps` is a whole number from 0 to 4294967295 (2^32 - 1), not {steps}")
    with pytest.raises(TypeError):
        cp.run(zero)
    with pytest.raises(TypeError):
        cp.solved()


POLICY_TYPE = ("a policy is a network's policy, e.g. mlp.policy(weights), a NEAT network's "
               "evaluator, e.g. network.feed_forward(), or a callable policy(observation, action), "
               "not {}")


class BadRepr:
    def __repr__(self):
        raise KeyError("repr")


def test_refusals_in_order():
    cp, blind = Task(CART), Task(DOUBLE_BLIND)
    for method in ("damping_fitness", "generalization"):
        # Before the policy is looked at.
        with pytest.raises(ValueError, match=f"^{method} is DoublePole's, not CartPole's$"):
            getattr(cp, method)(5)
    with pytest.raises(TypeError) as e:
        cp.run(5, 10)
    assert str(e.value) == POLICY_TYPE.format(5)
    with pytest.raises(TypeError) as e:
        cp.solved("x")
    assert str(e.value) == POLICY_TYPE.format("'x'")
    with pytest.raises(KeyError):
        cp.run(BadRepr(), 10)
    four = mlp([4, 1]).policy(np.zeros(5))
    with pytest.raises(ValueError) as e:
        blind.run(four, 10)
    assert str(e.value) == ("DoublePole needs a network of 3 inputs and 1 output, "
                            "not 4 inputs and 1 outputs")
    two = mlp([4, 2]).policy(np.zeros(10))
    with pytest.raises(ValueError) as e:
        cp.episode(two, 10)
    assert str(e.value) == ("CartPole needs a network of 4 inputs and 1 output, "
                            "not 4 inputs and 2 outputs")


def test_a_callable_that_raises():
    calls = []
    error = RuntimeError("no")

    def raising(o, a):
        calls.append(o.copy())
        raise error
    for description in (CART, DOUBLE_BLIND):
        t = Task(description)
        for method, args in [("run", (1000,)), ("episode", (1000,)), ("solved", ())]:
            calls.clear()
            with pytest.raises(RuntimeError) as e:
                getattr(t, method)(raising, *args)
            assert e.value is error
            assert len(calls) == 1
    calls.clear()
    with pytest.raises(RuntimeError):
        Task(DOUBLE_BLIND).generalization(raising)
    assert len(calls) == 1


def test_what_a_callable_sees():
    seen = []

    def record(o, a):
        seen.append((o.dtype, o.shape, a.dtype, a.shape, a[0]))
        a[0] = 0.0
        return "ignored"
    Task(DOUBLE_BLIND).run(record, 3)
    assert seen == [(np.float64, (3,), np.float64, (1,), 0.0)] * 3


# gymnasium's action = policy(observation), given the action slot too: the answer is
# refused, not dropped for the zeros left in the slot.
@pytest.mark.parametrize("policy, kind", [
    (lambda o, a: 1.0, "float"),
    (lambda o, a: -o[2:3], "numpy.ndarray"),
    (lambda o, a: [0.5], "list"),
    (lambda o, a: 1, "int"),
])
@pytest.mark.parametrize("method", ["run", "episode", "solved"])
def test_a_callable_that_returns_its_action(policy, kind, method):
    args = (10,) if method != "solved" else ()
    with pytest.raises(TypeError) as e:
        getattr(Task(CART), method)(policy, *args)
    assert str(e.value) == ("a policy(observation, action) fills `action` in place, as "
                            f"action[:] = ...: it left `action` at 0 and returned {kind}, "
                            "which is not read")


def test_a_callable_that_fills_its_action_may_return_it():
    def fills(o, a):
        a[0] = -o[2]
    returned = [lambda o, a: np.negative(o[2:3], out=a), lambda o, a: (fills(o, a), a)[1],
                lambda o, a: (fills(o, a), -o[2])[1]]
    expected = Task(CART).episode(fills, 50)
    for policy in returned:
        assert np.array_equal(Task(CART).episode(policy, 50), expected)


@pytest.mark.parametrize("change", [
    "a.__setstate__((1, (0,), np.dtype('f8'), False, b''))",
    "a.__setstate__((1, (1,), np.dtype('i1'), False, b'\\x01'))",
    "a.__setstate__((1, (2,), np.dtype('f8'), False, bytes(16)))",
    "a.__setstate__((1, (1,), np.dtype('f4'), False, bytes(4)))",
])
def test_a_callable_that_changes_its_action_array(isolated, change):
    out = isolated(f"""
        import numpy as np
        from brenvald import _brenvald
        calls = []
        def policy(o, a):
            calls.append(1)
            {change}
        try:
            _brenvald.Task('{{"type": "cart_pole"}}').run(policy, 1000)
        except TypeError as e:
            print(e, len(calls))
    """)
    assert out.strip() == "The given array is not contiguous or is misaligned. 1"


@pytest.mark.parametrize("call", [
    "t.run(p, 4294967295)",
    # An episode keeps every step: three in a row from C (map), where no
    # signal is looked at between them, make the call long without more memory.
    "deque(map(t.episode, repeat(p, 3), repeat(16777216, 3)), 0)",
    "t.run(lambda o, a: None if False else a.__setitem__(0, w @ o), 4294967295)",
    "_brenvald.balance_evaluate(B, np.array([[0.5, 0.5, 2, 1, 0]]))",
])
def test_long_calls_stop_at_ctrl_c(stops_at_ctrl_c, call):
    stops_at_ctrl_c("""
        import json
        from collections import deque
        from itertools import repeat
        import numpy as np
        from brenvald import _brenvald
        net = {"type": "mlp", "layers": [4, 1], "activation": "identity",
               "output_activation": "identity", "bias": True}
        t = _brenvald.Task('{"type": "cart_pole"}')
        p = _brenvald.Network(json.dumps(net)).policy(np.array([0.5, 0.5, 2, 1, 0]))
        w = np.array([0.5, 0.5, 2, 1])
        B = json.dumps({"task": {"type": "cart_pole"}, "network": net, "fitness": "steps",
                        "steps": 4294967295})
    """, call)


@pytest.mark.parametrize("documented", [Task, _brenvald.FeedForward, _brenvald.Recurrent,
                                        _brenvald.Policy])
def test_the_docstrings_say_how_outputs_become_actions(documented):
    # A NEAT network's outputs lie in [0, 1]: unmapped, they push the cart one way only.
    doc = " ".join(documented.__doc__.split())
    assert "[-1, 1]" in doc
    assert "bv.problems.control" not in doc
    if documented is not _brenvald.Policy:
        assert "policy(scale=2.0, offset=-1.0)" in doc
    else:
        assert "scale × output + offset" in doc


def test_neat_on_the_pole_needs_its_outputs_mapped():
    task = Task(json.dumps({"type": "cart_pole"}))
    network = _brenvald.NeatNetwork.fully_connected(4, 1, [0.0, 0.0, 1.0, 0.0, 0.0])
    # Outputs near 1/2 push one way only as they are; mapped, they push both ways.
    assert task.run(network.feed_forward(), 1000) < task.run(
        network.feed_forward().policy(scale=2.0, offset=-1.0), 1000)

