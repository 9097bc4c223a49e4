"""Fitness functions for the worker-process tests: importable by name, as the
workers that "spawn" starts must unpickle them."""
import math
import os
import pathlib
import signal
import sys
import time
import warnings

import numpy as np


def sphere(x):
    return float(np.sum(np.asarray(x, dtype=np.float64) ** 2))


async def later(x):
    return sphere(x)


def matrix_sphere(m):
    # A fitness of the whole matrix, as batch=True hands one in the caller.
    return np.sum(m * m, axis=1)


def yielded(x):
    yield sphere(x)


def constrained(x):
    """Invalid, plain and constrained answers mixed, as the serial run reads them."""
    total = float(np.sum(x * x))
    if x[0] > 4.0:
        return None
    if x[1] > 2.0:
        return (total, float(x[1] - 2.0))
    return total


def two(x):
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))]


def two_constrained(x):
    scores = (float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2)))
    if x[0] < -3.0:
        return None
    return (scores, max(0.0, float(x[1]) - 1.0))


def late_first(x):
    """Rows with a larger first gene answer sooner, so chunks finish out of order."""
    time.sleep(0.02 * (10 - float(x[0])) / 10)
    return float(x[0])


def fails_on_seven(x):
    if int(x[0]) == 7:
        raise ValueError(f"seven is not a fitness: {x.tolist()}")
    return float(x[0])


class Unpicklable(Exception):
    def __reduce__(self):
        raise TypeError("this exception stays where it was raised")


def fails_unpicklably(x):
    raise Unpicklable("only here")


def answers_text(x):
    return "1.5"


def _mark(what):
    folder = os.environ.get("WORKER_MARKS")
    if folder:
        with open(pathlib.Path(folder) / f"{what}-{os.getpid()}", "a") as f:
            f.write("x\n")


def sleepy(x):
    """Notes its process, then holds it a while: the Ctrl-C and kill tests."""
    _mark("pid")
    time.sleep(0.2)
    return float(np.sum(x * x))


class Counted:
    """Notes every unpickling, in the process that unpickles it."""

    def __init__(self):
        self.scale = 1.0

    def __call__(self, x):
        _mark("call")
        return float(np.sum(x * x))

    def __setstate__(self, state):
        _mark("unpickled")
        self.__dict__.update(state)


X = np.linspace(-1.0, 1.0, 20).reshape(-1, 1)
Y = X[:, 0] ** 2 + X[:, 0]


def tree_error(tree):
    return float(np.sqrt(np.mean((np.asarray(tree.evaluate(X)) - Y) ** 2)))


def params(p):
    return (p["x"] - 0.5) ** 2 + p["y"] ** 2


class Answers:
    """Gives the same answer for every genome: the answers both routes must read alike."""

    def __init__(self, answer):
        self.answer = answer

    def __call__(self, x):
        return self.answer


def ends_on_seven(x):
    if int(x[0]) == 7:
        os._exit(3)
    return float(x[0])


def blocked_signals(x):
    """The signals this process blocks, as a number (bit k for signal k)."""
    return float(sum(1 << int(number) for number in signal.pthread_sigmask(signal.SIG_BLOCK, [])))


def crashes_on_seven(x):
    if int(x[0]) == 7:
        import ctypes
        ctypes.string_at(0)
    return float(x[0])


def thread_limits(x):
    return float(os.environ.get("OMP_NUM_THREADS", "0")) + \
        1000.0 * float(os.environ.get("OPENBLAS_NUM_THREADS", "0"))


def napping(x):
    """A slow call that holds no CPU: handing it over pays on any machine."""
    _mark("call")
    time.sleep(0.002)
    return float(np.sum(x * x))


def dozing(x):
    """As `napping`, ten times as long: handed to two workers it pays even where each wake
    from the sleep waits for a busy CPU."""
    _mark("call")
    time.sleep(0.02)
    return float(np.sum(x * x))


def child_pids():
    """The live worker processes of this process: its children, and those of the fork
    servers, which stay up between runs, in place of the servers."""
    module = sys.modules.get("brenvald.processes")
    servers = {server.process.pid for server in getattr(module, "_servers", {}).values()}
    found = []
    # Listed by name, each read on its own: a glob over /proc fails when any
    # process of the machine ends during the walk (ProcessLookupError).
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            fields = (pathlib.Path("/proc") / name / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        pid, parent = int(name), int(fields[1])
        if fields[0] not in ("Z", "X") and pid not in servers and (
                parent == os.getpid() or parent in servers):
            found.append(pid)
    return found


def missing_param(p):
    return p["z"]


def chosen(p):
    return p["x"] + len(type(p["y"]).__name__)


class FloatRaises:
    def __float__(self):
        raise ValueError("no number here")


class AGenerator:
    """A sequence-like answer whose items come from iteration."""

    def __len__(self):
        return 2

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return float(i)


def at_least_half(x):
    """The sphere with the constraint x0 >= 0.5, as (score, violation)."""
    return float(np.sum(x * x)), max(0.0, 0.5 - float(x[0]))


class Turns:
    """`base` (the sphere) until `turn(answer, after)`: then from the call `after` calls
    later on, `answer` (raised, for an exception)."""

    def __init__(self, base=sphere):
        self.base, self.answer, self.left = base, None, None

    def turn(self, answer, after):
        self.answer, self.left = answer, after

    def __call__(self, x):
        if self.left is not None:
            if self.left == 0:
                if isinstance(self.answer, BaseException):
                    raise self.answer
                return self.answer
            self.left -= 1
        return self.base(x)


def writes_into(x):
    """The sphere, scoring its genome and then writing into it."""
    value = float(np.sum(np.asarray(x, dtype=np.float64) ** 2))
    x[...] = 0.0
    return value


def stops_on_seven(x):
    """Stops its own process (as a debugger or a cgroup freezer would) at a 7."""
    if int(x[0]) == 7:
        import signal
        _mark("pid")
        os.kill(os.getpid(), signal.SIGSTOP)
    return float(x[0])


def hangs_on_seven(x):
    """Holds its process for a minute at a 7, a fitness that hangs in Python."""
    if int(x[0]) == 7:
        time.sleep(60)
    return float(x[0])


def waits_past_seven(x):
    """Holds its call at a first gene past 7 until the test leaves the file RELEASE_MARK
    names (a minute at most): a genome that outlasts a run's time stop."""
    if x[0] > 7.0:
        release = pathlib.Path(os.environ["RELEASE_MARK"])
        for _ in range(1200):
            if release.exists():
                break
            time.sleep(0.05)
    return float(x[0])


class StopsWhenUnpickled:
    """Stops the worker that unpickles it, before it is ready."""

    def __init__(self):
        self.state = "stops"

    def __call__(self, x):
        return 0.0

    def __setstate__(self, state):
        import signal
        _mark("pid")
        os.kill(os.getpid(), signal.SIGSTOP)


def forks_then_ends_on_seven(x):
    """At a 7 leaves a child holding the worker's pipes, then ends the worker."""
    if int(x[0]) == 7:
        child = os.fork()
        if child == 0:
            time.sleep(600)
            os._exit(0)
        _mark(f"orphan-{child}")
        os._exit(3)
    return float(x[0])


def numpy_draw(x):
    """A draw of NumPy's global stream: each worker's own, as in a new interpreter."""
    return float(np.random.random())


def python_draw(x):
    import random
    return random.random()


_kept_pool = None


def keeps_a_pool(x):
    """Scores in a process pool kept for the next call, as joblib keeps its own, which
    only the interpreter's exit hooks end: its process's pid is the score."""
    global _kept_pool
    if _kept_pool is None:
        from concurrent.futures import ProcessPoolExecutor
        _kept_pool = ProcessPoolExecutor(1)
    return float(_kept_pool.submit(os.getpid).result())


def warns(x):
    """Warns at every genome, as a deprecated call inside a fitness would."""
    import warnings
    warnings.warn("a deprecated call", DeprecationWarning)
    return float(x[0])


def weighted(weights, x):
    """With functools.partial, a fitness that carries its own data to the workers."""
    return float(np.sum(np.asarray(weights)[:len(x)] * np.asarray(x, dtype=np.float64) ** 2))


def fitnesses_kept():
    """How many fitnesses this executor's worker process keeps."""
    import brenvald.processes  # noqa: F401 - the module, which bv.processes shadows
    return len(sys.modules["brenvald.processes"]._installed)


class SignalsWhenPickled:
    """The sphere, sending this process `number` the `nth` time it is pickled (from 1;
    0 never); `pickled` counts the picklings of every object of the class."""

    pickled = 0

    def __init__(self, number, nth):
        self.number, self.nth = number, nth

    def __call__(self, x):
        return sphere(x)

    def __reduce__(self):
        type(self).pickled += 1
        if type(self).pickled == self.nth:
            os.kill(os.getpid(), self.number)
        return (SignalsWhenPickled, (self.number, self.nth))


def blas_seen(x):
    """The thread variables this process was given, and its OpenBLAS threads."""
    from brenvald import _blas
    names = ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "GOTO_NUM_THREADS",
             "LOKY_MAX_CPU_COUNT")
    return {"env": {n: os.environ.get(n) for n in names}, "openblas": _blas.threads()}


class TuningWarning(UserWarning):
    """A warning of the kind an estimator gives (scikit-learn's ConvergenceWarning)."""


def warnings_shown(x):
    """How many of a TuningWarning and a plain UserWarning this process lets through."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.warn("did not converge", TuningWarning)
        warnings.warn("another", UserWarning)
    return float(len(seen))


def tree_error_and_size(tree):
    return tree_error(tree), float(len(tree))


OWN = {"add": np.add, "mul": np.multiply}


def own_tree_error(tree):
    # A tree of one constant gives one number, spread over the points here.
    values = np.broadcast_to(tree.evaluate(X, OWN), Y.shape)
    return float(np.sqrt(np.mean((values - Y) ** 2)))


XOR_X = np.array([[0.0, 0.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0]])
XOR_Y = np.array([0.0, 1.0, 1.0, 0.0])


def network_xor(network):
    return float(4.0 - np.sum((network.feed_forward().activate(XOR_X)[:, 0] - XOR_Y) ** 2))


def launcher_words(x):
    """An MPI launcher's variables the worker sees, and whether it sees the caller's own."""
    told = [name for name in os.environ
            if name.startswith(("PMI_", "PMIX_", "OMPI_COMM_WORLD_", "MPI_LOCALRANK"))]
    return sorted(told), os.environ.get("BRENVALD_KEPT")


def passes(x):
    """A test, not a score: True or False."""
    return bool(x[0] > 0.0)


def passes_as_number(x):
    return float(x[0] > 0.0)


def passes_beside(x):
    return (float(np.sum(x * x)), x[0] > 0.0)


def passes_beside_as_number(x):
    return (float(np.sum(x * x)), float(x[0] > 0.0))


def warns_twice(x):
    """Two warnings at every genome, of the fitness's own kind and of Python's."""
    warnings.warn("did not converge", TuningWarning)
    warnings.warn("a ratio went over 1", RuntimeWarning)
    return float(x[0])


def loud(stream, x):
    """Prints each genome it scores, to sys.stdout or sys.stderr as `stream` names."""
    print(f"scored {x[0]!r}", file=getattr(sys, stream))
    return float(x[0])


def half_bowl(x):
    """The bowl about 0.5 of the gradient methods' tests."""
    return float(np.sum((np.asarray(x, dtype=np.float64) - 0.5) ** 2))


def half_bowl_nan_below(x):
    """That bowl, NaN where the first gene is below 1."""
    return float("nan") if x[0] < 1.0 else half_bowl(x)


def fourth(t):
    # libm's pow a value at a time: NumPy's AVX-512 power rounds some values otherwise, and
    # the sweep tests' runs follow these scores' last bits to where they assert.
    return np.array([v ** 4 for v in t.tolist()], dtype=np.float64)


def shifted_tang(x):
    # Styblinski-Tang moved by 0.4, 0 at its optimum (the polish sweep's tests).
    _mark("call")
    t = np.asarray(x, dtype=np.float64) - 0.4
    return float(0.5 * np.sum(fourth(t) - 16.0 * t ** 2 + 5.0 * t) + t.size * 39.16616570377142)


def kinks(x):
    # A kink at 0.4 in each gene's term (the polish's small steps' tests).
    z = np.asarray(x, dtype=np.float64) - 0.4
    return float(np.sum(np.abs(z * np.sin(z) + 0.1 * z)))


def named_tang(p):
    # shifted_tang on the genes x0, x1, ... of a Space, and a LogUniform "scale" best at
    # 10 ** 0.5 (the polish sweep's tests on a Space).
    _mark("call")
    t = np.array([p[f"x{i}"] for i in range(len(p) - 1)], dtype=np.float64) - 0.4
    return float(0.5 * np.sum(fourth(t) - 16.0 * t ** 2 + 5.0 * t) + t.size * 39.16616570377142
                 + (math.log10(p["scale"]) - 0.5) ** 2)


# The offsets of mixed_tang's options: "b" is the best.
_KINDS = {"a": 0.5, "b": 0.0, "c": 1.0}


def mixed_tang(p):
    # Styblinski-Tang on a Space's reals (x..., w...), moved by its whole values ("n",
    # "nb"), with a term for "m", an option's offset and a LogUniform "scale" best at 10 ** 0.5:
    # the polish's tests on a Space with whole genes.
    _mark("call")
    t = np.array([v for k, v in p.items() if k[0] in "xw"], dtype=np.float64) \
        - 0.4 - 0.1 * p.get("n", 0) - 0.05 * p.get("nb", 0)
    scale = p.get("scale", 10 ** 0.5)
    return float(0.5 * np.sum(fourth(t) - 16.0 * t ** 2 + 5.0 * t) + t.size * 39.16616570377142
                 + (p.get("m", 2) - 2) ** 2 + _KINDS[p.get("kind", "b")]
                 + (math.log10(scale) - 0.5) ** 2)


def sets_its_fitness(genome):
    # A NEAT script's genome.fitness = score.
    genome.fitness = 1.0


def reads_its_fitness(genome):
    # DEAP's individual.fitness.values = (score,).
    genome.fitness.values = (1.0,)


def activates_it(genome):
    # A NEAT script's net.activate(inputs).
    return float(genome.activate([0.0, 1.0])[0])


def calls_it(genome):
    # DEAP's compiled tree, or a network taken for its evaluator.
    return float(genome(0.5))
