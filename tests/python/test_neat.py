"""NEAT networks from Python: the network class and its genes, equality,
hashes and pickling, the JSON reader, the two evaluators with their argument
checks and borrow states, and their policies on the control tasks."""
import json
import math
import pickle
import threading

import numpy as np
import pytest

import brenvald
from brenvald import _brenvald

from support import ONLY_0_D, convertible

Net = _brenvald.NeatNetwork
Task = _brenvald.Task
neat_network = _brenvald.neat_network
NaN = float("nan")
INF = float("inf")

CART = '{"type": "cart_pole"}'


def fc(inputs=2, outputs=1, weights=(1.0, 2.0, 3.0)):
    return Net.fully_connected(inputs, outputs, list(weights))


def node(i, kind, activation="Identity"):
    return {"id": i, "kind": kind, "activation": activation}


def link(innovation, source, target, weight, enabled=True):
    return {"innovation": innovation, "from": source, "to": target, "weight": weight,
            "enabled": enabled}


def network(inputs, outputs, nodes, connections):
    return neat_network(json.dumps({"inputs": inputs, "outputs": outputs, "nodes": nodes,
                                    "connections": connections}))


def identity_1_1(connections, hidden=()):
    """One input, one output, Identity everywhere."""
    nodes = [node(0, "Input"), node(1, "Bias"), node(2, "Output")]
    return network(1, 1, nodes + [node(h, "Hidden") for h in hidden], connections)


# The hidden chain 0 -> 5 (w 2) -> 2 (w 3).
CHAIN = identity_1_1([link(0, 0, 5, 2.0), link(1, 5, 2, 3.0)], hidden=[5])
# A loop between hidden nodes 3 and 4, on the way to the output.
LOOP = [link(0, 0, 3, 1.0), link(1, 3, 4, 1.0), link(2, 4, 3, 1.0), link(3, 4, 2, 1.0)]

CYCLE = "invalid genome: the enabled connections form a cycle: not a feed-forward network"


def test_classes_and_module():
    for name, cls in [("Network", Net), ("NodeGene", _brenvald.NodeGene),
                      ("ConnectionGene", _brenvald.ConnectionGene),
                      ("FeedForward", _brenvald.FeedForward), ("Recurrent", _brenvald.Recurrent)]:
        assert cls.__name__ == name and cls.__qualname__ == name
        assert cls.__module__ == "brenvald.neat"
        assert getattr(brenvald.neat, name) is cls
        with pytest.raises(TypeError):
            cls()
    assert Net is not _brenvald.Network
    assert brenvald.neat.neat_network is neat_network
    assert neat_network.__module__ == "brenvald._brenvald"
    assert neat_network.__text_signature__ == "(json)"
    assert Net.__doc__ == "A NEAT network: node genes and connection genes. A NEAT run's genome."
    assert Net.fully_connected.__text_signature__ == "(inputs, outputs, weights)"
    assert _brenvald.FeedForward.policy.__text_signature__ == "($self, /, *, scale=1.0, offset=0.0)"
    assert _brenvald.Recurrent.reset.__doc__ == "Sets every node back to 0, as before the first step."
    with pytest.raises(AttributeError):
        fc().inputs = 3


def test_fully_connected_network():
    n = fc()
    assert repr(n) == "Network(inputs=2, outputs=1, hidden=0, enabled=3 of 3 connections)"
    assert (n.inputs, n.outputs, n.hidden(), n.enabled(), len(n)) == (2, 1, 0, 3, 3)
    assert [repr(g) for g in n.nodes()] == [
        "NodeGene(id=0, kind='input', activation='identity')",
        "NodeGene(id=1, kind='input', activation='identity')",
        "NodeGene(id=2, kind='bias', activation='identity')",
        "NodeGene(id=3, kind='output', activation='steep_sigmoid')",
    ]
    c = n.connections()
    assert repr(c[0]) == "ConnectionGene(innovation=0, from_=0, to=3, weight=1, enabled=True)"
    assert [(g.innovation, g.from_, g.to, g.weight, g.enabled) for g in c] == [
        (0, 0, 3, 1.0, True), (1, 1, 3, 2.0, True), (2, 2, 3, 3.0, True)]
    # New objects at every call.
    assert n.nodes()[0] is not n.nodes()[0]
    a, b, cc, d, e, f = 0.5, -1.0, 2.0, 0.25, -0.0, 8.0
    two = Net.fully_connected(2, 2, np.array([a, b, cc, d, e, f]))
    assert [(g.innovation, g.from_, g.to, g.weight) for g in two.connections()] == [
        (0, 0, 3, a), (1, 1, 3, b), (2, 2, 3, cc), (3, 0, 4, d), (4, 1, 4, e), (5, 2, 4, f)]
    assert [g.activation for g in two.nodes()][3:] == ["steep_sigmoid", "steep_sigmoid"]
    # Any sequence of numbers; NaN and inf accepted.
    assert len(Net.fully_connected(1, 1, (NaN, INF))) == 2


@pytest.mark.parametrize("args, error, text, argument", [
    ((0, 1, []), ValueError, "inputs and outputs are 1 to 2^24, not 0 and 1", None),
    ((16777217, 1, []), ValueError, "inputs and outputs are 1 to 2^24, not 16777217 and 1", None),
    ((1, 16777217, [1.0]), ValueError, "inputs and outputs are 1 to 2^24, not 1 and 16777217",
     None),
    ((2, 2, [1.0] * 5), ValueError,
     "a network of 2 inputs and 2 outputs has 6 weights, a weight for each input and the bias, "
     "for each output, not 5", None),
    ((2, 1, "abc"), TypeError, "expected a sequence of numbers, got str", "weights"),
    ((2, 1, iter([1.0, 2.0, 3.0])), TypeError, "expected a sequence of numbers", "weights"),
    ((2, 1, [1.0, "x", 3.0]), TypeError, "must be real number", "weights"),
    ((2, 1, [1.0, convertible(2.0), 3.0]), TypeError, ONLY_0_D, "weights"),
    ((-1, 1, []), OverflowError, "`inputs` is a whole number from 0 to 18446744073709551615", "inputs"),
    ((1, 2**64, []), OverflowError, "`outputs` is a whole number from 0 to 18446744073709551615",
     "outputs"),
    ((1.5, 1, []), TypeError, "'float' object cannot be interpreted as an integer", "inputs"),
    ((True, 1, [1.0, 2.0]), TypeError, "`inputs` is a whole number, not a bool", "inputs"),
    ((1, True, [1.0, 2.0]), TypeError, "`outputs` is a whole number, not a bool", "outputs"),
])
def test_fully_connected_refusals(args, error, text, argument):
    with pytest.raises(error) as e:
        Net.fully_connected(*args)
    assert text in str(e.value)
    if argument is not None:
        assert f"while processing '{argument}'" in e.value.__notes__


@pytest.mark.parametrize("weights, expected", [
    ([1.0, 2.0, 3.0], 2177278585611516501),
    ([0.0, 0.0, 0.0], -3629114455413248573),
    ([-0.0, 0.0, 0.0], 561359807215698625),
])
def test_hashes(weights, expected):
    assert hash(fc(weights=weights)) == expected


def test_equality_and_hash():
    assert hash(Net.fully_connected(1, 1, [0.5, -0.25])) == 8932499606726993556
    assert fc(weights=[0.0, 0, 0]) != fc(weights=[-0.0, 0, 0])
    assert fc() == fc() and not fc() != fc()
    nan = Net.fully_connected(1, 1, [NaN, 0.0])
    assert nan == Net.fully_connected(1, 1, [NaN, 0.0])
    assert hash(nan) == hash(Net.fully_connected(1, 1, [NaN, 0.0]))
    assert (fc() == 5) is False and (fc() != 5) is True
    with pytest.raises(TypeError):
        fc() < fc()
    assert len({fc(), fc(), fc(weights=[1, 2, 4])}) == 2


def test_pickling_round_trips():
    networks = [fc(), fc(weights=[-0.0, 1e-300, 5e-324]), Net.fully_connected(3, 2, range(8)),
                CHAIN, identity_1_1(LOOP, hidden=[3, 4]),
                identity_1_1([link(0, 0, 2, 1.5, False)]),
                network(2, 1, [node(0, "Input"), node(1, "Input"), node(2, "Bias"),
                               node(3, "Output", {"Tanh": None})], [])]
    for n in networks:
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            back = pickle.loads(pickle.dumps(n, protocol))
            assert back == n and hash(back) == hash(n)
            assert back is not n
    function, (text,) = fc().__reduce__()
    assert function is neat_network
    assert text == (
        '{"inputs":2,"outputs":1,"nodes":[{"id":0,"kind":"Input","activation":"Identity"},'
        '{"id":1,"kind":"Input","activation":"Identity"},{"id":2,"kind":"Bias","activation":'
        '"Identity"},{"id":3,"kind":"Output","activation":"SteepSigmoid"}],"connections":['
        '{"innovation":0,"from":0,"to":3,"weight":1.0,"enabled":true},{"innovation":1,"from":1,'
        '"to":3,"weight":2.0,"enabled":true},{"innovation":2,"from":2,"to":3,"weight":3.0,'
        '"enabled":true}]}')


@pytest.mark.parametrize("weight", [NaN, INF, -INF])
def test_a_network_that_cannot_be_read_back_is_not_pickled(weight):
    n = Net.fully_connected(1, 1, [weight, 0.0])
    with pytest.raises(ValueError) as e:
        pickle.dumps(n)
    assert str(e.value) == (f"a network with the weight {weight!s} cannot be pickled: its JSON "
                            "form holds finite weights only").replace("nan", "NaN")


def test_reader():
    text = fc().__reduce__()[1][0]
    # Unknown keys in any record are ignored; records may be arrays of their values.
    d = json.loads(text)
    d["extra"] = 1
    d["nodes"][0]["x"] = [1]
    d["connections"][2]["y"] = None
    d["nodes"][1] = [1, "Input", "Identity"]
    d["connections"][0] = [0, 0, 3, 1, True]
    assert neat_network(json.dumps(d)) == fc()
    assert neat_network(json=text) == fc()
    minimal = network(2, 1, [node(0, "Input"), node(1, "Input"), node(2, "Bias"),
                             node(3, "Output", "SteepSigmoid")], [])
    assert len(minimal) == 0 and not minimal
    assert minimal.feed_forward().activate(np.array([3.0, -2.0]))[0] == 0.5


@pytest.mark.parametrize("text, part", [
    ("{}", "missing field `inputs`"),
    ('{"inputs":1,"outputs":1,"nodes":[]}', "missing field `connections`"),
    ('{"inputs":1,"inputs":1,"outputs":1,"nodes":[],"connections":[]}',
     "duplicate field `inputs`"),
    ('{"inputs":1,"outputs":1,"nodes":[[0,"Input"]],"connections":[]}', "struct NodeGene"),
    ('{"inputs":1,"outputs":1,"nodes":[{"id":0,"kind":"input","activation":"Identity"}],'
     '"connections":[]}', "unknown variant `input`"),
    ('{"inputs":1,"outputs":1,"nodes":[],"connections":[[0,0,2,null,true]]}', "null"),
    ('{"inputs":-1,"outputs":1,"nodes":[],"connections":[]}', "u32"),
    ('{"inputs":1,"outputs":1,"nodes":[],"connections":[]} 1', "trailing"),
    ("[1, 2", "EOF"),
    # What the evaluators rely on: the first nodes are the inputs, the counts agree.
    ('{"inputs":4,"outputs":1,"nodes":[{"id":4,"kind":"Bias","activation":"Identity"},'
     '{"id":5,"kind":"Output","activation":"Identity"}],"connections":[]}',
     "2 node genes are fewer than the 4 inputs, the bias and the 1 outputs"),
    ('{"inputs":1,"outputs":1,"nodes":[{"id":0,"kind":"Hidden","activation":"Identity"},'
     '{"id":1,"kind":"Bias","activation":"Identity"},'
     '{"id":2,"kind":"Output","activation":"Identity"}],"connections":[]}',
     "the node gene at 0 is not the input 0"),
    ('{"inputs":2,"outputs":1,"nodes":[{"id":1,"kind":"Input","activation":"Identity"},'
     '{"id":0,"kind":"Input","activation":"Identity"},{"id":2,"kind":"Bias","activation":'
     '"Identity"},{"id":3,"kind":"Output","activation":"Identity"}],"connections":[]}',
     "the node gene at 0 is not the input 0"),
])
def test_reader_refusals(text, part):
    with pytest.raises(ValueError) as e:
        neat_network(text)
    assert str(e.value).startswith("not a NEAT network: ")
    assert part in str(e.value)


def test_reader_argument():
    with pytest.raises(TypeError) as e:
        neat_network(5)
    assert "while processing 'json'" in e.value.__notes__


def test_evaluator_values():
    x = np.array([2.0])
    assert Net.fully_connected(1, 1, [0.5, -0.25]).feed_forward().activate(x)[0] == \
        0.9752773002196243
    for value in [-1.5, 0.0, 4.0]:
        assert CHAIN.feed_forward().activate(np.array([value]))[0] == 6.0 * value
    rec = CHAIN.recurrent()
    first = rec.activate(np.array([1.5]))
    assert first[0] == 0.0
    assert [rec.activate(np.array([1.5]))[0] for _ in range(2)] == [9.0, 9.0]
    # A matrix through a Recurrent is one step per row; reset repeats the outputs.
    rows = np.array([[1.0], [2.0], [3.0]])
    rec.reset()
    whole = rec.activate(rows)
    state_after = rec.activate(np.array([0.0]))
    rec.reset()
    single = np.array([rec.activate(r)[0] for r in rows])
    assert np.array_equal(whole[:, 0], single)
    assert np.array_equal(rec.activate(np.array([0.0])), state_after)
    assert whole.tolist() == [[0.0], [6.0], [12.0]]
    # A feed-forward matrix is row by row.
    ff = fc().feed_forward()
    m = np.arange(8.0).reshape(4, 2)
    out = ff.activate(m)
    assert out.shape == (4, 1) and out.flags.c_contiguous
    assert out[:, 0].tolist() == [ff.activate(r)[0] for r in m]
    assert ff.activate(np.zeros((0, 2))).shape == (0, 1)


def test_cycles_and_missing_nodes():
    loop = identity_1_1(LOOP, hidden=[3, 4])
    with pytest.raises(ValueError) as e:
        loop.feed_forward()
    assert str(e.value) == CYCLE
    loop.recurrent()
    broken = identity_1_1([dict(g, enabled=g["innovation"] != 2) for g in LOOP], hidden=[3, 4])
    broken.feed_forward()
    self_loop = identity_1_1([link(0, 2, 2, 0.5)])
    with pytest.raises(ValueError, match="cycle"):
        self_loop.feed_forward()


FIXED_1_1 = [node(0, "Input"), node(1, "Bias"), node(2, "Output")]


class _Pickled:
    """Pickles as a network of the given JSON text."""

    def __init__(self, text):
        self.text = text

    def __reduce__(self):
        return (_brenvald.neat_network, (self.text,))


@pytest.mark.parametrize("nodes, connections, reason", [
    # Every node gene listed twice: the copies would read the input as 0.
    (FIXED_1_1 + FIXED_1_1, [link(0, 0, 2, 1.0)], "the node gene at 3 is not a hidden node"),
    ([node(0, "Input"), node(1, "Input"), node(2, "Input")], [],
     "the node gene at 1 is not the bias 1"),
    ([node(0, "Input"), node(1, "Bias"), node(2, "Hidden")], [],
     "the node gene at 2 is not the output 2"),
    # Without its bias (a hidden node keeps the counts).
    ([node(0, "Input"), node(2, "Output"), node(3, "Hidden")], [],
     "the node gene at 1 is not the bias 1"),
    (FIXED_1_1 + [node(5, "Hidden"), node(5, "Hidden")], [], "the node id 5 is given twice"),
    (FIXED_1_1 + [node(6, "Hidden"), node(5, "Hidden")], [],
     "the node genes are not in order of id: 5 after 6"),
    # One link twice under one innovation number: its weights would add up.
    (FIXED_1_1, [link(0, 0, 2, 1.0), link(0, 0, 2, 1.0)],
     "the innovation number 0 is given twice"),
    (FIXED_1_1, [link(1, 0, 2, 1.0), link(0, 1, 2, 1.0)],
     "the connection genes are not in order of innovation number: 0 after 1"),
    (FIXED_1_1, [link(0, 0, 99, 1.0)], "the connection gene 0 names the missing node 99"),
    (FIXED_1_1, [link(0, 0, 2, 1.0), link(4, 99, 2, 1.0, enabled=False)],
     "the connection gene 4 names the missing node 99"),
    # Links no evaluator follows: inputs and the bias take their values from outside.
    (FIXED_1_1, [link(0, 0, 0, 1.0)], "the connection gene 0 leads into the input 0"),
    (FIXED_1_1, [link(0, 2, 1, 1.0, enabled=False)], "the connection gene 0 leads into the bias 1"),
    # One link under two innovation numbers: its weights would add up (1.3, not 1.0).
    (FIXED_1_1, [link(0, 0, 2, 1.0), link(1, 0, 2, 0.3)],
     "the connection genes 0 and 1 both lead from node 0 to node 2"),
])
def test_networks_no_run_could_make_are_refused(nodes, connections, reason):
    text = json.dumps({"inputs": 1, "outputs": 1, "nodes": nodes, "connections": connections})
    with pytest.raises(ValueError) as e:
        neat_network(text)
    assert str(e.value) == f"not a NEAT network: {reason}"
    # Unpickling reads through the same door.
    with pytest.raises(ValueError) as e:
        pickle.loads(pickle.dumps(_Pickled(text)))
    assert str(e.value) == f"not a NEAT network: {reason}"



@pytest.fixture
def ff():
    return fc().feed_forward()


@pytest.mark.parametrize("args, kwargs, error, text", [
    (([1.0, 2.0, 3.0],), {}, ValueError, "the network has 2 inputs, not 3 input values"),
    ((np.zeros((4, 3)),), {}, ValueError, "the network has 2 inputs, not 3 input values"),
    ((5.0,), {}, ValueError, "the input is a 1-D or a 2-D array of numbers, not 5.0"),
    ((np.zeros((1, 1, 2)),), {}, ValueError,
     "the input is a 1-D or a 2-D array of numbers, not array([[[0., 0.]]])"),
    (("abc",), {}, ValueError, "the input is a 1-D or a 2-D array of numbers, not 'abc'"),
    (([[1.0], [1.0, 2.0]],), {}, ValueError, "the input is a 1-D or a 2-D array of numbers"),
    (([1.0, 2.0],), {"out": np.zeros(2)}, ValueError,
     "out has 2 values, but the network has 1 outputs"),
    (([1.0, 2.0],), {"out": np.zeros(2)[::2][:1].repeat(1)[:0]}, ValueError,
     "out has 0 values, but the network has 1 outputs"),
    ((np.zeros((2, 2)),), {"out": np.zeros(1)}, ValueError,
     "out is for a 1-D input: a 2-D input gets a new array"),
    (([1.0, 2.0],), {"out": [0.0]}, TypeError, "expected a one-dimensional float64 NumPy array"),
    (([1.0, 2.0],), {"out": np.zeros(1, dtype=np.float32)}, TypeError, "float32"),
    (([1.0, 2.0],), {"out": np.zeros((1, 1))}, TypeError, "2 dimensions"),
])
def test_activate_refusals(ff, args, kwargs, error, text):
    with pytest.raises(error) as e:
        ff.activate(*args, **kwargs)
    assert text in str(e.value)
    if error is TypeError:
        assert "while processing 'out'" in e.value.__notes__


def test_activate_out_and_conversions(ff):
    x = np.array([1.0, 2.0])
    y = np.zeros(1)
    assert ff.activate(x, out=y) is y
    assert y[0] == ff.activate(x)[0]
    assert ff.activate([1, 2])[0] == y[0]
    assert ff.activate(np.array([1, 2], dtype=np.int64))[0] == y[0]
    strided = np.array([1.0, 9.0, 2.0, 9.0])[::2]
    assert ff.activate(strided)[0] == y[0]
    assert np.array_equal(ff.activate(np.arange(8.0).reshape(2, 4)[:, ::2]),
                          ff.activate(np.ascontiguousarray(np.arange(8.0).reshape(2, 4)[:, ::2])))
    big = fc(2, 2, range(6)).feed_forward()
    with pytest.raises(ValueError, match="^out is a contiguous array$"):
        big.activate(x, out=np.zeros(4)[::2])
    frozen = np.zeros(1)
    frozen.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        ff.activate(x, out=frozen)
    both = np.array([1.0, 2.0, 0.0])
    with pytest.raises(ValueError, match="shares memory"):
        ff.activate(both[:2], out=both[1:2])
    assert both.tolist() == [1.0, 2.0, 0.0]


def test_activate_passes_interrupts_through(ff):
    class Stop:
        def __array__(self, *a, **k):
            raise KeyboardInterrupt

    class Bad:
        def __array__(self, *a, **k):
            raise RuntimeError("no")

        def __repr__(self):
            raise RuntimeError("no repr")

    with pytest.raises(KeyboardInterrupt):
        ff.activate(Stop())
    with pytest.raises(ValueError) as e:
        ff.activate(Bad())
    assert str(e.value) == "the input is a 1-D or a 2-D array of numbers, not this"
    assert isinstance(e.value.__cause__, RuntimeError)


def test_out_freed_by_the_conversion(ff):
    # The input's conversion replaces out's buffer: out is located afterwards.
    out = np.zeros(1)

    class Sly:
        def __array__(self, *a, **k):
            out.resize(0, refcheck=False)
            return np.array([1.0, 2.0])

    with pytest.raises(ValueError, match="out has 0 values"):
        ff.activate(Sly(), out=out)


def test_borrow_states():
    rec = CHAIN.recurrent()
    seen = []

    class Reentrant:
        def __array__(self, *a, **k):
            for call in (lambda: rec.activate(np.array([1.0])), rec.reset):
                with pytest.raises(RuntimeError) as e:
                    call()
                seen.append(str(e.value))
            for call in (repr, lambda r: r.inputs, lambda r: r.outputs,
                         lambda r: r.policy(), lambda r: Task(CART).run(r, 5)):
                with pytest.raises(RuntimeError) as e:
                    call(rec)
                seen.append(str(e.value))
            return np.array([1.0])

    rec.activate(Reentrant())
    assert seen == ["Already borrowed"] * 2 + ["Already mutably borrowed"] * 5
    # Released afterwards, also after a failure.
    with pytest.raises(ValueError):
        rec.activate([1.0, 2.0])
    assert repr(rec) == "Recurrent(inputs=1, outputs=1)"

    class Scale:
        def __float__(self):
            with pytest.raises(RuntimeError, match="^Already borrowed$"):
                rec.activate(np.array([1.0]))
            assert rec.inputs == 1
            return 2.0

    rec.policy(scale=Scale())


def test_concurrent_evaluators():
    ff = Net.fully_connected(4, 2, range(10)).feed_forward()
    x = np.arange(4000.0).reshape(1000, 4) / 1000
    expected = ff.activate(x)
    errors = []

    def work():
        for _ in range(20):
            try:
                assert np.array_equal(ff.activate(x), expected)
            except RuntimeError as e:
                errors.append(str(e))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert set(errors) <= {"Already borrowed"}


def test_policies():
    ff = fc().feed_forward()
    rec = fc().recurrent()
    assert repr(ff) == "FeedForward(inputs=2, outputs=1)"
    assert repr(Net.fully_connected(3, 2, range(8)).recurrent()) == "Recurrent(inputs=3, outputs=2)"
    assert repr(ff.policy()) == "<policy of a feed-forward NEAT network, actions 1 × output + 0>"
    assert repr(ff.policy(scale=2, offset=-1)) == \
        "<policy of a feed-forward NEAT network, actions 2 × output + -1>"
    assert repr(rec.policy(scale=0.5)) == \
        "<policy of a recurrent NEAT network, actions 0.5 × output + 0>"
    p = rec.policy(scale=np.float64(3))
    assert isinstance(p, _brenvald.Policy) and (p.inputs, p.outputs) == (2, 1)
    for kwargs, text in [({"scale": NaN}, "NaN and 0"), ({"offset": INF}, "1 and inf"),
                         ({"scale": -INF, "offset": NaN}, "-inf and NaN")]:
        with pytest.raises(ValueError) as e:
            ff.policy(**kwargs)
        assert str(e.value) == "scale and offset are finite numbers, not " + text
    with pytest.raises(TypeError) as e:
        ff.policy(scale="2")
    assert "while processing 'scale'" in e.value.__notes__
    with pytest.raises(TypeError):
        ff.policy(2.0)


@pytest.mark.parametrize("kwargs, name", [
    ({"scale": True}, "scale"), ({"offset": False}, "offset"),
    ({"scale": 2.0, "offset": True}, "offset"),
])
@pytest.mark.parametrize("compile", ["feed_forward", "recurrent"])
def test_a_bool_is_no_scale_or_offset(kwargs, name, compile):
    with pytest.raises(TypeError) as e:
        getattr(fc(), compile)().policy(**kwargs)
    assert str(e.value) == f"`{name}` is a number, not a bool"
    assert f"while processing '{name}'" in e.value.__notes__


def test_task_runs():
    cp = Task(CART)
    n4 = Net.fully_connected(4, 1, [0.2, 0.2, 0.8, 0.4, 0.0])
    assert cp.run(n4.feed_forward(), 1000) == 13
    assert cp.episode(n4.recurrent(), 1000).shape == (14, 4)
    for evaluator in (n4.feed_forward(), n4.recurrent()):
        p = evaluator.policy(scale=2.0, offset=-1.0)
        assert cp.run(p, 100000) == 100000
        assert cp.solved(p)
    # A task run never reaches the object's state.
    rec = CHAIN.recurrent()
    rec.activate(np.array([1.0]))
    before = rec.activate(np.array([1.0]))
    rec.reset()
    rec.activate(np.array([1.0]))
    p = Net.fully_connected(4, 1, [0.2] * 5).recurrent()
    with pytest.raises(ValueError) as e:
        cp.run(rec, 10)
    assert str(e.value) == "CartPole needs a network of 4 inputs and 1 output, not 1 inputs and " \
                           "1 outputs"
    assert np.array_equal(rec.activate(np.array([1.0])), before)
    state = p.activate(np.array([0.1, 0.2, 0.3, 0.4]))
    cp.run(p, 50)
    p.reset()
    assert np.array_equal(p.activate(np.array([0.1, 0.2, 0.3, 0.4])), state)


def test_fuzzed_pickles_never_crash(isolated):
    # Pickles of networks whose JSON text is damaged: by byte, or by swapping
    # numbers for others (counts, ids and weights out of place).
    out = isolated("""
        import json, pickle, random, re
        import numpy as np
        from brenvald import _brenvald

        class Damaged:
            def __init__(self, text):
                self.text = text

            def __reduce__(self):
                return (_brenvald.neat_network, (self.text,))

        rng = random.Random(7)
        base = _brenvald.NeatNetwork.fully_connected(3, 2, [0.5] * 8)
        chain = _brenvald.neat_network(json.dumps({
            "inputs": 1, "outputs": 1,
            "nodes": [{"id": i, "kind": k, "activation": "Tanh"} for i, k in
                      [(0, "Input"), (1, "Bias"), (2, "Output"), (5, "Hidden")]],
            "connections": [[0, 0, 5, 2.0, True], [1, 5, 2, 3.0, True], [2, 2, 5, 1.0, False],
                            [3, 2, 2, 0.5, True]]}))
        texts = [n.__reduce__()[1][0] for n in (base, chain)]
        numbers = ["0", "1", "2", "3", "4", "5", "6", "99", "4294967295", "4294967296", "-1",
                   "1e300", "null", "[]", "{}"]
        made = refused = 0
        for trial in range(4000):
            text = rng.choice(texts)
            if trial % 2:
                data = bytearray(text.encode())
                for _ in range(rng.randint(1, 4)):
                    data[rng.randrange(len(data))] = rng.choice(b'0123456789[]{},:"-.eE nt')
                text = data.decode()
            else:
                tokens = re.split(r"(\\d+)", text)
                for _ in range(rng.randint(1, 4)):
                    i = rng.randrange(len(tokens))
                    if tokens[i].isdigit():
                        tokens[i] = rng.choice(numbers)
                text = "".join(tokens)
            try:
                n = pickle.loads(pickle.dumps(Damaged(text)))
            except ValueError as e:
                assert str(e).startswith("not a NEAT network: "), e
                refused += 1
                continue
            made += 1
            repr(n), hash(n), n.hidden(), n.enabled(), n.nodes(), n.connections()
            try:
                assert pickle.loads(pickle.dumps(n)) == n
            except ValueError as e:
                assert "cannot be pickled" in str(e)
            for build in (n.feed_forward, n.recurrent):
                try:
                    e = build()
                except ValueError as error:
                    assert str(error).startswith("invalid genome: "), error
                    continue
                e.activate(np.zeros(n.inputs))
                e.activate(np.ones((3, n.inputs)))
                if (n.inputs, n.outputs) == (4, 1):
                    _brenvald.Task('{"type": "cart_pole"}').run(e, 20)
        print(made, refused)
    """)
    made, refused = map(int, out.split())
    assert made > 200 and refused > 200
