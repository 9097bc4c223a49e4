"""Fixed-topology networks and the pole tasks against neat-python and gymnasium.

Cases:
  activate_2     one activation of a network of 2 inputs and 1 output (no hidden
                 layer, sigmoid output): brenvald's Network.forward on one row
                 against neat-python's FeedForwardNetwork.activate on a fully
                 connected genome of the same shape
  activate_61    the same with 61 nodes: 10 inputs, 50 hidden, 1 output, layered
                 (neat-python: initial_connection full_nodirect)
  pole_mlp       one single-pole control step with a network controller:
                 brenvald's Task.run with a Network.policy of [4, 32, 1] (tanh)
                 that balances, 100,000 steps, per step; against gymnasium's
                 CartPole-v1 step plus the same network in NumPy
                 (tanh(x @ W1 + b1) @ W2 + b2) choosing the action
  pole_linear    the same with the linear controller 0.5 x + 0.5 v + 2 theta + omega
                 (brenvald: a [4, 1] network; NumPy: w @ x)
Also printed, without a goal: Task.run with a Python callable (the time per
step beyond the callable) and balance_evaluate's control steps per second.

Goals: activate_2 at least 3 times neat-python, activate_61 at least 30 times,
pole_mlp and pole_linear at least 20 times gymnasium plus NumPy.

Each case runs both sides in turn for 7 rounds; the ratio is the peer's time over
brenvald's, the median of the per-round ratios with their range.

Run with a Python that has neat-python and gymnasium (bench/requirements.txt);
the module is taken from PYTHONPATH (e.g. build/python).
"""

import json
import os
import tempfile
import time

from timing import alternate, cpus, load, optional, print_short, ratios, shadowed, show

import statistics  # noqa: E402

import numpy as np  # noqa: E402

import brenvald as bv  # noqa: E402

NEAT_CONFIG = """
[NEAT]
fitness_criterion     = max
fitness_threshold     = 1.0
pop_size              = 10
reset_on_extinction   = False
no_fitness_termination = False

[DefaultGenome]
activation_default      = sigmoid
activation_mutate_rate  = 0.0
activation_options      = sigmoid
aggregation_default     = sum
aggregation_mutate_rate = 0.0
aggregation_options     = sum
bias_init_mean          = 0.0
bias_init_stdev         = 1.0
bias_max_value          = 30.0
bias_min_value          = -30.0
bias_mutate_power       = 0.5
bias_mutate_rate        = 0.7
bias_replace_rate       = 0.1
compatibility_disjoint_coefficient = 1.0
compatibility_weight_coefficient   = 0.5
conn_add_prob           = 0.5
conn_delete_prob        = 0.5
enabled_default         = True
enabled_mutate_rate     = 0.01
feed_forward            = True
initial_connection      = {connection}
node_add_prob           = 0.2
node_delete_prob        = 0.2
num_hidden              = {hidden}
num_inputs              = {inputs}
num_outputs             = 1
response_init_mean      = 1.0
response_init_stdev     = 0.0
response_max_value      = 30.0
response_min_value      = -30.0
response_mutate_power   = 0.0
response_mutate_rate    = 0.0
response_replace_rate   = 0.0
weight_init_mean        = 0.0
weight_init_stdev       = 1.0
weight_max_value        = 30
weight_min_value        = -30
weight_mutate_power     = 0.5
weight_mutate_rate      = 0.8
weight_replace_rate     = 0.1

[DefaultSpeciesSet]
compatibility_threshold = 3.0

[DefaultStagnation]
species_fitness_func = max
max_stagnation       = 20
species_elitism      = 2

[DefaultReproduction]
elitism            = 2
survival_threshold = 0.2
"""


def per_call(call, n):
    """Seconds per call: the best of 5 timings of n calls."""
    call()
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(n):
            call()
        best = min(best, time.perf_counter() - start)
    return best / n


def per_step(ours, n_ours, theirs, n_theirs, rounds=7):
    """brenvald's `ours` (n_ours steps a call) and the peer's `theirs` (n_theirs) in turn:
    the median seconds per step of each and the peer's over brenvald's (median of the
    per-round ratios, with their range)."""
    _, times = alternate({"ours": ours, "theirs": theirs}, rounds)
    a = [t / n_ours for t in times["ours"]]
    b = [t / n_theirs for t in times["theirs"]]
    return statistics.median(a), statistics.median(b), ratios(b, a)


def repeat(call, n):
    def calls():
        for _ in range(n):
            call()
    return calls


def mlp(layers, activation, output):
    return bv.Network(json.dumps({"type": "mlp", "layers": layers, "activation": activation,
                                         "output_activation": output, "bias": True}))


def neat_genome(neat, inputs, hidden):
    """neat-python's genome of that shape, with its config."""
    text = NEAT_CONFIG.format(inputs=inputs, hidden=hidden,
                              connection="full_nodirect" if hidden else "full_direct")
    with tempfile.NamedTemporaryFile("w", suffix=".cfg", delete=False) as f:
        f.write(text)
    try:
        config = neat.Config(neat.DefaultGenome, neat.DefaultReproduction, neat.DefaultSpeciesSet,
                             neat.DefaultStagnation, f.name)
    finally:
        os.unlink(f.name)
    # A first population holds fully connected genomes of that shape.
    return next(iter(neat.Population(config).population.values())), config


def neat_net(neat, inputs, hidden):
    genome, config = neat_genome(neat, inputs, hidden)
    return neat.nn.FeedForwardNetwork.create(genome, config)


def activation_case(neat, name, inputs, hidden, goal, short):
    rng = np.random.default_rng(1)
    layers = [inputs, hidden, 1] if hidden else [inputs, 1]
    net = mlp(layers, "sigmoid", "sigmoid")
    w = rng.normal(size=net.parameters)
    row = rng.normal(size=(1, inputs))
    if neat is None:
        ours = per_call(lambda: net.forward(w, row), 20000)
        print(f"{name:12s} brenvald {ours * 1e6:8.3f} us")
        return
    peer = neat_net(neat, inputs, hidden)
    values = list(row[0])
    ours, theirs, r = per_step(repeat(lambda: net.forward(w, row), 20000), 20000,
                               repeat(lambda: peer.activate(values), 20000), 20000)
    ratio = r[0]
    line = f"{name:12s} brenvald {ours * 1e6:8.3f} us"
    if True:
        line += f"   neat-python {theirs * 1e6:8.3f} us   ratio {show(r)} (goal {goal}x)"
        if ratio < goal:
            short.append(f"{name} {ratio:.1f}x < {goal}x")
    print(line)


def balancing_weights(net):
    """[4, 32, 1] weights whose first hidden unit is nearly the linear
    controller 0.5 x + 0.5 v + 2 theta + omega: it balances for good."""
    w = np.zeros(net.parameters)
    w[0:4] = 0.1 * np.array([0.5, 0.5, 2.0, 1.0])  # hidden unit 0; its bias (w[4]) stays 0
    out = 32 * 5
    w[out] = 10.0  # output from hidden unit 0; the others and the bias stay 0
    return w


def pole_case(gym, name, layers, weights, controller, short):
    """Task.run with the network's policy, per step, against gymnasium's step
    plus `controller` (NumPy) choosing the action."""
    net = mlp(layers, "tanh", "identity")
    task = bv.Task('{"type": "cart_pole"}')
    p = net.policy(weights(net))
    steps = 100000
    assert task.run(p, steps) == steps
    if gym is None:
        ours = per_call(lambda: task.run(p, steps), 1) / steps
        print(f"{name:12s} brenvald {ours * 1e6:8.3f} us")
        return
    if True:
        env = gym.make("CartPole-v1")
        n = 20000

        def loop():
            obs, _ = env.reset(seed=0)
            for _ in range(n):
                action = int(controller(obs) > 0.0)
                obs, _, terminated, truncated, _ = env.step(action)
                if terminated or truncated:
                    obs, _ = env.reset()
        ours, theirs, r = per_step(lambda: task.run(p, steps), steps, loop, n)
        ratio = r[0]
        line = f"{name:12s} brenvald {ours * 1e6:8.3f} us"
        line += f"   gymnasium+NumPy {theirs * 1e6:8.3f} us   ratio {show(r)} (goal 20x)"
        if ratio < 20:
            short.append(f"{name} {ratio:.1f}x < 20x")
    print(line)


def pole_cases(gym, short):
    rng = np.random.default_rng(2)
    W1, b1 = rng.normal(size=(4, 32)), rng.normal(size=32)
    W2, b2 = rng.normal(size=(32, 1)), rng.normal(size=1)
    pole_case(gym, "pole_mlp", [4, 32, 1], balancing_weights,
              lambda x: (np.tanh(x @ W1 + b1) @ W2 + b2)[0], short)
    wl = np.array([0.5, 0.5, 2.0, 1.0])
    pole_case(gym, "pole_linear", [4, 1], lambda net: np.array([0.5, 0.5, 2.0, 1.0, 0.0]),
              lambda x: wl @ x + 0.0, short)
    task = bv.Task('{"type": "cart_pole"}')

    # Without goals: the callable path beyond the callable, and balance_evaluate.

    def callable_policy(o, a):
        a[0] = wl @ o
    n = 20000
    call = per_call(lambda: task.run(callable_policy, n), 1) / n
    obs, act = np.zeros(4), np.zeros(1)
    alone = per_call(lambda: callable_policy(obs, act), n)
    print(f"{'callable':12s} {call * 1e6:8.3f} us per step, {(call - alone) * 1e6:6.3f} us beyond "
          "the callable")
    description = json.dumps({
        "task": {"type": "double_pole", "velocities": True},
        "network": {"type": "mlp", "layers": [6, 10, 1], "activation": "tanh",
                    "output_activation": "tanh", "bias": True},
        "fitness": "steps", "steps": 1000})
    genomes = np.random.default_rng(3).normal(size=(1000, 81))
    start = time.perf_counter()
    total = 0.0
    for _ in range(3):
        total += float(np.sum(bv.balance_evaluate(description, genomes)))
    seconds = time.perf_counter() - start
    # The steps of a genome: its score, plus the failing step.
    steps_run = total + 3 * np.count_nonzero(bv.balance_evaluate(description, genomes) < 1000)
    print(f"{'balance':12s} {steps_run / seconds / 1e6:8.2f} million control steps per second "
          "(double pole, [6, 10, 1], one thread)")


def main():
    neat = shadowed("neat")
    gym = optional("gymnasium")
    short = []
    print(f"{cpus()} CPU(s); {load()}")
    activation_case(neat, "activate_2", 2, 0, 3, short)
    activation_case(neat, "activate_61", 10, 50, 30, short)
    pole_cases(gym, short)
    print(load())
    print_short(short)


if __name__ == "__main__":
    main()
