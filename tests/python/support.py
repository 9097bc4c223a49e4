"""Helpers several test modules share: settings builders, fitness functions,
result comparisons, checkpoint byte helpers and the one-and-eight-CPU child."""
import json
import pathlib
import struct

import numpy as np


def on_one_and_eight_cpus(isolated, code):
    """Runs `code` in a child on one CPU and on eight (CPUS and HERE, the tests'
    folder, filled in); gives both children's JSON output."""
    here = repr(str(pathlib.Path(__file__).parent))
    return [json.loads(isolated(code.replace("CPUS", cpus).replace("HERE", here)))
            for cpus in ("1", "8")]


class Convertible(np.ndarray):
    """An array that float() reads as its first item, as NumPy before 2.4 reads an
    array of one item (of any shape): what is refused as a number must be refused by
    the module itself, whichever NumPy is installed."""

    def __float__(self):
        return float(self.reshape(-1)[0])


def convertible(*values, shape=None):
    array = np.array(values, dtype=float)
    return (array if shape is None else array.reshape(shape)).view(Convertible)


# The cause of each refusal of an array as a number (NumPy 2.4's own words).
ONLY_0_D = "only 0-dimensional arrays can be converted to Python scalars"


def outcome(call):
    """What a call gives: its value, or (exception class, text)."""
    try:
        return call()
    except Exception as e:  # noqa: BLE001 - the test compares the class
        return (type(e), str(e))


# --- single-objective runs -------------------------------------------------------------------

def settings(genome, algorithm, objectives=("minimize",), stop=None, **extra):
    root = {"genome": genome, "algorithm": algorithm, "objectives": list(objectives)}
    if stop is not None:
        root["stop"] = stop
    root.update(extra)
    return json.dumps(root)


# genome kind -> (genome settings, GA operators, local-search move, dtype, genes)
KINDS = {
    "real": ({"type": "real", "bounds": [[-5, 5]] * 6},
             {"crossover": {"type": "simulated_binary", "eta": 15},
              "mutate": {"type": "polynomial", "eta": 20, "rate": 0.2}},
             {"type": "gaussian", "sigma": 0.3, "rate": 1.0}, np.float64, 6),
    "binary": ({"type": "binary", "length": 70},
               {"crossover": {"type": "point", "points": 2},
                "mutate": {"type": "bit_flip", "rate": 0.02}},
               {"type": "bit_flip", "count": 1}, np.bool_, 70),
    "integer": ({"type": "integer", "bounds": [[0, 9]] * 6},
                {"crossover": {"type": "uniform"}, "mutate": {"type": "uniform", "rate": 0.2}},
                {"type": "uniform", "count": 1}, np.int64, 6),
    "permutation": ({"type": "permutation", "length": 8},
                    {"crossover": {"type": "order"}, "mutate": {"type": "swap", "count": 1}},
                    {"type": "swap", "count": 1}, np.int64, 8),
    "adaptive_real": ({"type": "adaptive_real", "bounds": [[-5, 5]] * 4, "initial_step": 0.5},
                      {"crossover": {"type": "uniform"}, "mutate": {"type": "self_adaptive"}},
                      {"type": "self_adaptive"}, np.float64, 4),
}
CASES = [(kind, algorithm) for kind in KINDS for algorithm in ["ga", "local_search"]]


def ga(kind, **extra):
    record = {"type": "ga", "population_size": 20, "seed": 5,
              "select": {"type": "tournament", "size": 3}, **KINDS[kind][1]}
    record.update(extra)
    return record


def local_search(kind, **extra):
    return {"type": "local_search", "neighbor": KINDS[kind][2], "neighbors": 4, "seed": 5,
            **extra}


def score(x):
    """A minimum at the middle of every kind's range: sum of squares from 2."""
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 2.0) ** 2))


def batch_score(m):
    m = np.asarray(m, dtype=np.float64)
    return np.sum((m - 2.0) ** 2, axis=1), None


def sphere(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum(x * x))


def rosenbrock(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def recorded(log):
    """The sphere, noting every genome it is called with in `log`."""
    def fitness(x):
        log.append(np.asarray(x, dtype=np.float64).tolist())
        return sphere(x)
    return fitness


# --- live control ----------------------------------------------------------------------------

NO_CALL = "the running algorithm can be changed only during its control call"


def no_setting(name):
    return f"the algorithm has no setting `{name}` to control"


# --- checkpoint bytes ------------------------------------------------------------------------

BASIS = 0xcbf29ce484222325
OTHER = ("{} was saved by a run with other settings: resume with the genome, objectives and "
         "algorithm settings that saved it (the fitness function, the stop conditions, the "
         "callbacks and the checkpoint can change)")


def fnv1a64(data):
    h = BASIS
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def rechecksum(image):
    image = bytearray(image)
    image[-8:] = struct.pack("<Q", fnv1a64(image[8:-8]))
    return bytes(image)


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


# --- multi-objective runs --------------------------------------------------------------------

FRONT_KEYS = ["front_genomes", "front_objectives", "front_violations", "generations",
              "evaluations", "seconds", "stop_reason"]
SBX = {"crossover": {"type": "simulated_binary", "eta": 15},
       "mutate": {"type": "polynomial", "eta": 20, "rate": 0.1}}


def zdt1(x):
    g = 1 + 9 * float(np.mean(x[1:]))
    return [float(x[0]), g * (1 - np.sqrt(x[0] / g))]


def zdt1_batch(xs):
    return np.array([zdt1(x) for x in xs]), None


def never(x):
    raise AssertionError("the Python fitness is not called with a problem")


class Stopped(Exception):
    pass


def stops(x):
    raise Stopped


def warned_before_start(settings, route, marker):
    """The texts holding `marker` of the warnings that `bv.run` (ended at its first
    fitness call) or `bv.AskTell` gives for `settings`, and the files they name."""
    import warnings

    import brenvald as bv
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if route == "run":
            try:
                bv.run(fitness=stops, **settings)
            except Stopped:
                pass
            else:
                raise AssertionError("the run ended before its first fitness call")
        else:
            bv.AskTell(**settings)
    return ([str(w.message) for w in caught if marker in str(w.message)],
            {w.filename for w in caught if marker in str(w.message)})


def dominated(f):
    """Whether any row of f is dominated by another (minimisation)."""
    for i in range(len(f)):
        if np.any(np.all(f <= f[i], axis=1) & np.any(f < f[i], axis=1)):
            return True
    return False


def same(a, b):
    """Two multi-objective results with the same bits (the time aside)."""
    assert list(a) == list(b) == FRONT_KEYS
    for k in FRONT_KEYS[:3]:
        assert a[k].dtype == b[k].dtype and a[k].tobytes() == b[k].tobytes(), k
    for k in ["generations", "evaluations", "stop_reason"]:
        assert a[k] == b[k], k


def registered_algorithms():
    """The algorithms' names (the settings' "type") in the registry's row order, from the
    module's table."""
    from brenvald import _brenvald
    rows = [row["name"] for row in _brenvald._methods()]
    assert len(rows) > 1, "no rows in the module's table of methods"
    return rows


def failures_on_threads(one, seeds, rounds=1):
    """What one(seed) raised, run for every seed on threads of its own at once, `rounds`
    times over: every failure is the finding."""
    import threading

    failures = []

    def guarded(seed):
        try:
            one(seed)
        except Exception as e:  # noqa: BLE001 - every failure is the finding
            failures.append(e)

    for _ in range(rounds):
        threads = [threading.Thread(target=guarded, args=(seed,)) for seed in seeds]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    return failures


class Counted:
    """A fitness that counts its calls."""

    def __init__(self, f):
        self.f, self.calls = f, 0

    def __call__(self, x):
        self.calls += 1
        return self.f(x)


def result_bits(r):
    """A result as text for comparing two runs bit for bit: every key but the seconds,
    the history's columns but its seconds."""
    out = {k: (v.tolist() if isinstance(v, np.ndarray) else v) for k, v in r.items()
           if k not in ("seconds", "history")}
    if "history" in r:
        out["history"] = {k: v.tolist() for k, v in r.history.items() if k != "seconds"}
    return json.dumps(out, sort_keys=True)
