"""Fixed-topology networks from Python: the Network class (descriptions,
counts, forward passes, the order of its checks) and the Policy it makes."""
import copy
import json
import pickle

import numpy as np
import pytest

from brenvald import _brenvald

Network = _brenvald.Network
Policy = _brenvald.Policy


def mlp(layers, activation="tanh", output="identity", bias=True, **extra):
    return json.dumps({"type": "mlp", "layers": layers, "activation": activation,
                       "output_activation": output, "bias": bias, **extra})


def elman(i, h, o, activation="identity", output="identity", bias=True):
    return json.dumps({"type": "elman", "inputs": i, "hidden": h, "outputs": o,
                       "activation": activation, "output_activation": output, "bias": bias})


MLP431 = mlp([4, 3, 1])
W19 = np.arange(19) / 10


@pytest.mark.parametrize("description, inputs, outputs, parameters", [
    (MLP431, 4, 1, 19),
    (mlp([4, 3, 1], bias=False), 4, 1, 15),
    (elman(4, 3, 1, "sigmoid", "tanh"), 4, 1, 28),
    (mlp([2, 5, 3], "relu", "steep_sigmoid"), 2, 3, 33),
    (mlp([1, 1], {"tanh": None}, {"sigmoid": {}}), 1, 1, 2),
    # Exactly 2^24 weights, bias counted.
    (mlp([4095, 4096]), 4095, 4096, 16777216),
])
def test_counts(description, inputs, outputs, parameters):
    n = Network(description)
    assert (n.inputs, n.outputs, n.parameters) == (inputs, outputs, parameters)
    assert Network(description=description).parameters == parameters


BUILDER = "invalid setting `{}`: {}"


@pytest.mark.parametrize("description, message", [
    (mlp([3]), BUILDER.format("layers", "must have an input and an output layer, got 1 layers")),
    (mlp([2, 0, 1]), BUILDER.format("layers", "must be at least 1, got 0")),
    (mlp([16777217, 1]), BUILDER.format("layers", "must be at most 16777216 (2^24), got 16777217")),
    (mlp([4096, 4096], bias=False),
     BUILDER.format("layers", "the network must have at most 16777216 (2^24) weights")),
    (mlp([4096, 4096, 4096]),
     BUILDER.format("layers", "the network must have at most 16777216 (2^24) weights")),
    (elman(4, 0, 1), BUILDER.format("hidden", "must be at least 1, got 0")),
    (elman(0, 1, 1), BUILDER.format("inputs", "must be at least 1, got 0")),
    (elman(1, 1, 16777217), BUILDER.format("outputs", "must be at most 16777216 (2^24), got 16777217")),
    (elman(1, 4096, 1), BUILDER.format("layers", "the network must have at most 16777216 (2^24) weights")),
    (mlp([4, 1], hidden=3),
     "invalid network `.`: unknown field `hidden`, expected one of `layers`, `activation`, "
     "`output_activation`, `bias` at line 1 column 115"),
    ('{"type": "mlp"}', "invalid network `.`: missing field `layers` at line 1 column 15"),
    # The reader's type names in plain words.
    ('{"type": "mlp", "layers": [4, -1]}',
     "invalid network `.`: invalid value: integer `-1`, expected a whole number 0 or more at "
     "line 1 column 34"),
    ('{"type": "elman", "inputs": 1.5}',
     "invalid network `.`: invalid type: floating point `1.5`, expected a whole number 0 or more "
     "at line 1 column 32"),
    ('{"type": "Mlp"}',
     "invalid network `.`: unknown variant `Mlp`, expected `mlp` or `elman` at line 1 column 14"),
    (mlp([4, 1], "Tanh"), None),
    ('{"type": "mlp", "layers": [4, 1], "activation": "tanh", "output_activation": "identity"}',
     None),
    (mlp([4, 1]) + " 1", None),
    ("", None),
])
def test_constructor_refusals(description, message):
    with pytest.raises(ValueError) as e:
        Network(description)
    if message is None:
        assert str(e.value).startswith("invalid network `")
    else:
        assert str(e.value) == message


def test_constructor_argument():
    with pytest.raises(TypeError, match="description"):
        Network(b"{}")
    with pytest.raises(TypeError):
        Network()
    assert Network.__text_signature__ == "(description)"
    # Its first sentence as written, then what `bv.nn` is.
    assert Network.__doc__.startswith("A network of `bv.nn`, from its description. (")
    assert Network.__module__ == "brenvald._brenvald"
    n = Network(MLP431)
    with pytest.raises(AttributeError):
        n.inputs = 3
    with pytest.raises(TypeError):
        pickle.dumps(n)


def test_forward_values():
    n = Network(MLP431)
    out = n.forward(W19, np.array([[1.0, 2, 3, 4]]))
    assert out.dtype == np.float64 and out.shape == (1, 1)
    assert out[0, 0] == 6.575511846690302
    assert Network(mlp([1, 1], "identity")).forward(np.array([2.0, 3.0]),
                                                    np.array([[5.0]])).tolist() == [[13.0]]
    # The rows of an Elman network are time steps; each call starts from zero.
    e = Network(elman(1, 1, 1))
    for _ in range(2):
        assert e.forward(np.array([1.0, 1, 0, 1, 0]), np.ones((3, 1))).tolist() == [[1], [2], [3]]
    # Any strides: a transposed array gives the rows it shows.
    rng = np.random.default_rng(3)
    x = rng.normal(size=(4, 7))
    assert np.array_equal(n.forward(W19, x.T), n.forward(W19, np.ascontiguousarray(x.T)))
    assert n.forward(weights=W19, inputs=np.zeros((0, 4))).shape == (0, 1)
    # Unaligned data is read bytewise.
    raw = np.zeros(8 * 19 + 1, dtype=np.uint8)[1:].view(np.float64)
    raw[:] = W19
    assert n.forward(raw, np.array([[1.0, 2, 3, 4]]))[0, 0] == 6.575511846690302


def test_forward_batches_equal_single_rows():
    # Large enough to run on the interruptible worker.
    n = Network(mlp([4, 32, 1]))
    rng = np.random.default_rng(5)
    w = rng.normal(size=n.parameters)
    x = rng.normal(size=(10000, 4))
    batch = n.forward(w, x)
    assert batch.shape == (10000, 1)
    for r in [0, 1, 4999, 9999]:
        assert n.forward(w, x[r:r + 1])[0, 0] == batch[r, 0]


@pytest.mark.parametrize("weights, inputs, error, message", [
    (W19, np.zeros((3, 5)), ValueError, "the network has 4 inputs, but the rows have 5 values"),
    # The columns are checked before the weights.
    (W19[:18], np.zeros((3, 5)), ValueError, "the network has 4 inputs, but the rows have 5 values"),
    (W19[:18], np.zeros((0, 4)), ValueError, "the network has 19 weights, not 18"),
    (W19, np.zeros(4), TypeError, None),
    (list(W19), np.zeros((1, 4)), TypeError, None),
    (W19.astype(np.int64), np.zeros((1, 4)), TypeError, None),
    (W19, np.zeros((1, 4), dtype=np.float32), TypeError, None),
    (W19[None, :], np.zeros((1, 4)), TypeError, None),
])
def test_forward_refusals(weights, inputs, error, message):
    with pytest.raises(error) as e:
        Network(MLP431).forward(weights, inputs)
    if message:
        assert str(e.value) == message


class Endless:
    """A sequence that never ends: weights are arrays, never iterated."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        return 1.0


def test_sequences_are_not_read():
    n = Network(MLP431)
    for call in (lambda: n.forward(Endless(), np.zeros((1, 4))), lambda: n.policy(Endless()),
                 lambda: n.forward(W19, Endless())):
        with pytest.raises(TypeError):
            call()


def test_policy():
    n = Network(MLP431)
    w = W19.copy()
    p = n.policy(w)
    assert type(p) is Policy
    assert repr(p) == "<policy of an Mlp of 19 weights>"
    assert (p.inputs, p.outputs) == (4, 1)
    assert repr(Network(elman(4, 3, 1)).policy(np.zeros(28))) == "<policy of an Elman of 28 weights>"
    with pytest.raises(ValueError, match="^the network has 19 weights, not 20$"):
        n.policy(np.zeros(20))
    with pytest.raises(TypeError):
        n.policy(list(w))
    with pytest.raises(TypeError):
        Policy()
    with pytest.raises(AttributeError):
        p.inputs = 2
    assert n.policy.__text_signature__ == "($self, weights)"
    assert n.forward.__text_signature__ == "($self, weights, inputs)"
    assert Policy.inputs.__doc__ == "The number of inputs: what the policy observes."
    assert Policy.outputs.__doc__ == "The number of outputs: its actions."
    assert Network.parameters.__doc__ == "The number of weights."


def test_a_policy_keeps_its_own_weights():
    cp = _brenvald.Task('{"type": "cart_pole"}')
    n = Network(mlp([4, 1], "identity"))
    w = np.array([0.5, 0.5, 2, 1, 0])
    p = n.policy(w)
    w[:] = 0
    assert cp.run(p, 1000) == 1000


def test_stride_zero_inputs_are_sized_by_their_shape(isolated):
    out = isolated("""
        import json, numpy as np
        from numpy.lib.stride_tricks import as_strided
        from brenvald import _brenvald
        n = _brenvald.Network(json.dumps({"type": "mlp", "layers": [4, 1], "activation": "tanh",
                                          "output_activation": "identity", "bias": True}))
        huge = as_strided(np.zeros(1), (2**40, 4), (0, 0))
        try:
            n.forward(np.zeros(5), huge)
        except MemoryError:
            print("memory")
        # The weight count is checked before anything is copied.
        try:
            n.forward(np.zeros(4), huge)
        except ValueError as e:
            print(e)
        w = as_strided(np.zeros(1), (2**59,), (0,))
        try:
            n.policy(w)
        except ValueError as e:
            print(e)
    """)
    assert out.splitlines() == ["memory", "the network has 5 weights, not 4",
                                f"the network has 5 weights, not {2**59}"]


def test_long_forward_stops_at_ctrl_c(stops_at_ctrl_c):
    # About 40 CPU seconds uninterrupted.
    stops_at_ctrl_c("""
        import json
        import numpy as np
        from brenvald import _brenvald
        n = _brenvald.Network(json.dumps({"type": "mlp", "layers": [4, 512, 512, 1],
                                          "activation": "tanh", "output_activation": "identity",
                                          "bias": True}))
        x = np.zeros((300000, 4))
    """, "n.forward(np.zeros(n.parameters), x)")


def _neat_network():
    return _brenvald.NeatNetwork.fully_connected(2, 1, [0.5, -0.25, 0.1])


# object -> what its refusal to pickle says to pickle instead
UNPICKLED = {
    "Network": (lambda: Network(MLP431), "bv.Network(description) makes it again"),
    "FeedForward": (lambda: _neat_network().feed_forward(), "its feed_forward() makes it again"),
    "Recurrent": (lambda: _neat_network().recurrent(), "its recurrent() makes it again"),
    "a network's Policy": (lambda: Network(MLP431).policy(W19), "description and weights"),
    "an evaluator's Policy": (lambda: _neat_network().feed_forward().policy(),
                              "the bv.neat.Network"),
}


@pytest.mark.parametrize("make, instead", UNPICKLED.values(), ids=UNPICKLED)
@pytest.mark.parametrize("save", [pickle.dumps, copy.deepcopy])
def test_a_network_without_a_pickle_says_what_to_pickle(make, instead, save):
    with pytest.raises(TypeError) as info:
        save(make())
    assert instead in str(info.value)


def test_what_a_feed_forward_says_to_pickle_gives_it_again_bit_for_bit():
    network = _neat_network()
    inputs = np.random.default_rng(5).normal(size=(6, 2))
    again = pickle.loads(pickle.dumps(network)).feed_forward()
    assert np.array_equal(again.activate(inputs), network.feed_forward().activate(inputs))
