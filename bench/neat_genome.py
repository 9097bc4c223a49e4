"""NEAT networks and their evaluators against neat-python.

Cases (the same genomes on both sides: neat-python's first genome of a fully
connected population, thinned to the 196 enabled connections of an evolved
61-node genome, and that genome as a brenvald network whose node biases are
connections from the bias node):
  build_61        compiling a 61-node genome (10 inputs, 50 hidden, 1 output,
                  layered) into a feed-forward evaluator: Network.feed_forward()
                  against neat-python's FeedForwardNetwork.create
  ff_2, ff_61     one FeedForward.activate of a vector (a float64 array) against
                  FeedForwardNetwork.activate, for 2 inputs and 1 output, and 61 nodes
  rec_2, rec_61   the same with Recurrent against RecurrentNetwork.activate
  matrix_61       FeedForward.activate of 1,000 rows against a loop of activate calls
  pole_ff         one single-pole control step: Task.run with a FeedForward policy
                  against gymnasium's CartPole-v1 step plus neat-python's activate

Goals: build_61 at least 100 times neat-python; ff_2 and rec_2 at least 3 times;
ff_61 and rec_61 at least 30 times; matrix_61 at least 100 times; pole_ff at
least 20 times.

Run with a Python that has neat-python and gymnasium (bench/requirements.txt);
the module is taken from PYTHONPATH (e.g. build/python).
"""

import json
import random

import numpy as np

from brenvald import _brenvald
from networks import neat_genome, per_call
from timing import optional, print_short, shadowed


def layered(inputs, hidden, seed=1):
    """A brenvald network of `inputs` inputs, `hidden` hidden nodes (sigmoid)
    and one sigmoid output; inputs to hidden to output (inputs to output when
    there is no hidden layer), with a bias connection into each computed node."""
    rng = np.random.default_rng(seed)
    bias, output = inputs, inputs + 1
    nodes = [{"id": i, "kind": "Input", "activation": "Identity"} for i in range(inputs)]
    nodes.append({"id": bias, "kind": "Bias", "activation": "Identity"})
    nodes.append({"id": output, "kind": "Output", "activation": "Sigmoid"})
    hidden_ids = [output + 1 + h for h in range(hidden)]
    nodes += [{"id": h, "kind": "Hidden", "activation": "Sigmoid"} for h in hidden_ids]
    links = []
    firsts = hidden_ids or [output]
    for target in firsts:
        links += [(source, target) for source in range(inputs)] + [(bias, target)]
    if hidden_ids:
        links += [(h, output) for h in hidden_ids] + [(bias, output)]
    connections = [{"innovation": k, "from": f, "to": t, "weight": float(rng.normal()),
                    "enabled": True} for k, (f, t) in enumerate(links)]
    return _brenvald.neat_network(json.dumps({"inputs": inputs, "outputs": 1, "nodes": nodes,
                                              "connections": connections}))


def thinned(neat, inputs, hidden, enabled, seed=1):
    """neat-python's genome of the shape with only `enabled` connections left
    enabled (connections into outputs all kept, so that every node counts on
    both sides), its config, and the same genome as a brenvald network."""
    genome, config = neat_genome(neat, inputs, hidden)
    outputs = config.genome_config.num_outputs
    keys = sorted(k for k in genome.connections if k[1] >= outputs)
    for key in random.Random(seed).sample(keys, max(len(genome.connections) - enabled, 0)):
        genome.connections[key].enabled = False
    hidden_keys = sorted(k for k in genome.nodes if k >= outputs)
    ids = {-1 - i: i for i in range(inputs)}
    ids.update({k: inputs + 1 + k for k in range(outputs)})
    ids.update({k: inputs + 1 + outputs + r for r, k in enumerate(hidden_keys)})
    nodes = [{"id": i, "kind": "Input", "activation": "Identity"} for i in range(inputs)]
    nodes.append({"id": inputs, "kind": "Bias", "activation": "Identity"})
    nodes += [{"id": ids[k], "kind": "Output" if k < outputs else "Hidden",
               "activation": "Sigmoid"} for k in sorted(genome.nodes)]
    links = [(ids[a], ids[b], c.weight, c.enabled) for (a, b), c in sorted(genome.connections.items())]
    links += [(inputs, ids[k], n.bias, True) for k, n in sorted(genome.nodes.items())]
    connections = [{"innovation": i, "from": a, "to": b, "weight": w, "enabled": e}
                   for i, (a, b, w, e) in enumerate(links)]
    ours = _brenvald.neat_network(json.dumps({"inputs": inputs, "outputs": outputs,
                                              "nodes": nodes, "connections": connections}))
    return (genome, config), ours


def ratio_line(name, ours, theirs, goal, short, unit=1e6, label="us"):
    line = f"{name:10s} brenvald {ours * unit:10.3f} {label}"
    if theirs is not None:
        ratio = theirs / ours
        line += f"   neat-python {theirs * unit:10.3f} {label}   ratio {ratio:7.1f}x (goal {goal}x)"
        if ratio < goal:
            short.append(f"{name} {ratio:.1f}x < {goal}x")
    print(line)


def main():
    neat = shadowed("neat")  # bench/neat.py has its name
    gym = optional("gymnasium")
    short = []
    peers = {}
    ours = {"2": layered(2, 0), "61": layered(10, 50)}
    if neat is not None:
        peers["2"], ours["2"] = thinned(neat, 2, 0, 2)
        peers["61"], ours["61"] = thinned(neat, 10, 50, 196)
    print(f"61-node genome: {ours['61'].hidden()} hidden nodes, {ours['61'].enabled()} enabled "
          "connections, the biases' included")

    # Compiling.
    build = per_call(ours["61"].feed_forward, 2000)
    theirs = None
    if neat is not None:
        genome, config = peers["61"]
        theirs = per_call(lambda: neat.nn.FeedForwardNetwork.create(genome, config), 20)
    ratio_line("build_61", build, theirs, 100, short)

    # One vector.
    for size in ("2", "61"):
        inputs = 2 if size == "2" else 10
        x = np.random.default_rng(4).normal(size=inputs)
        values = list(x)
        for kind, goal in (("ff", 3 if size == "2" else 30), ("rec", 3 if size == "2" else 30)):
            evaluator = ours[size].feed_forward() if kind == "ff" else ours[size].recurrent()
            mine = per_call(lambda: evaluator.activate(x), 20000)
            theirs = None
            if neat is not None:
                genome, config = peers[size]
                cls = neat.nn.FeedForwardNetwork if kind == "ff" else neat.nn.RecurrentNetwork
                peer = cls.create(genome, config)
                theirs = per_call(lambda: peer.activate(values), 2000)
            ratio_line(f"{kind}_{size}", mine, theirs, goal, short)

    # A matrix of 1,000 rows.
    rows = np.random.default_rng(5).normal(size=(1000, 10))
    ff = ours["61"].feed_forward()
    mine = per_call(lambda: ff.activate(rows), 200)
    theirs = None
    if neat is not None:
        genome, config = peers["61"]
        peer = neat.nn.FeedForwardNetwork.create(genome, config)
        lists = [list(r) for r in rows]
        theirs = per_call(lambda: [peer.activate(r) for r in lists], 3)
    ratio_line("matrix_61", mine, theirs, 100, short, 1e3, "ms")

    # The single pole with a feed-forward policy: a linear controller behind a
    # steepened sigmoid, mapped to [-1, 1].
    task = _brenvald.Task('{"type": "cart_pole"}')
    n4 = _brenvald.NeatNetwork.fully_connected(4, 1, [0.2, 0.2, 0.8, 0.4, 0.0])
    policy = n4.feed_forward().policy(scale=2.0, offset=-1.0)
    steps = 100000
    assert task.run(policy, steps) == steps
    mine = per_call(lambda: task.run(policy, steps), 1) / steps
    theirs = None
    if neat is not None and gym is not None:
        genome4, config4 = neat_genome(neat, 4, 0)
        peer = neat.nn.FeedForwardNetwork.create(genome4, config4)
        env = gym.make("CartPole-v1")
        n = 20000

        def loop():
            obs, _ = env.reset(seed=0)
            for _ in range(n):
                action = int(peer.activate(list(obs))[0] > 0.5)
                obs, _, terminated, truncated, _ = env.step(action)
                if terminated or truncated:
                    obs, _ = env.reset()
        theirs = per_call(loop, 1) / n
    line = f"{'pole_ff':10s} brenvald {mine * 1e6:10.3f} us"
    if theirs is not None:
        ratio = theirs / mine
        line += f"   gymnasium+neat-python {theirs * 1e6:10.3f} us   ratio {ratio:7.1f}x (goal 20x)"
        if ratio < 20:
            short.append(f"pole_ff {ratio:.1f}x < 20x")
    print(line)
    print_short(short)


if __name__ == "__main__":
    main()
