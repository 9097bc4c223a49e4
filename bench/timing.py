"""The harness every benchmark script shares: BLAS on one thread, the CPU
columns, races in turn, ratios and the load.

Import this module before NumPy: it sets the BLAS thread variables to 1 so
that no BLAS pool spins beside brenvald's (a NumPy or pycma call leaves
OpenBLAS threads spinning for a while, and they take the cores the pool
wants), and limits any BLAS already loaded through threadpoolctl.

Columns: `column()` runs the calling script once per column in a child
process, "one" (the process pinned to one CPU, so brenvald's pool has one
thread and every peer runs on that CPU; BENCH_CPU picks it, by default the
last) and "all" (every CPU the script may use). brenvald's pool takes its
size from the CPU affinity when it starts, so each column needs its own
process. BENCH_COLUMNS=one (or all) runs one
column only.

Races: `race` runs each side once per seed, in turn in one process, the
order swapped from seed to seed, and `ratios` gives the median of the
per-seed ratios with their range. `alternate` does the same for repeated
calls (rounds instead of seeds).
"""

import os

_BLAS_VARIABLES = ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS",
                   "BLIS_NUM_THREADS", "VECLIB_MAXIMUM_THREADS", "NUMEXPR_NUM_THREADS")
for _name in _BLAS_VARIABLES:
    os.environ[_name] = "1"

import concurrent.futures  # noqa: E402
import contextlib  # noqa: E402
import importlib  # noqa: E402
import json  # noqa: E402
import multiprocessing  # noqa: E402
import statistics  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402


def pin_blas(threads=1):
    """Limits every BLAS and OpenMP pool loaded so far to `threads` (threadpoolctl)."""
    try:
        from threadpoolctl import threadpool_limits
    except ImportError:
        return None
    return threadpool_limits(threads)


@contextlib.contextmanager
def blas_threads(threads):
    """BLAS pools on `threads` threads inside the block (a peer's own best setting),
    one thread again after it."""
    try:
        from threadpoolctl import threadpool_limits
    except ImportError:
        yield
        return
    with threadpool_limits(threads):
        yield
    threadpool_limits(1)


# Scripts that import NumPy first get their BLAS limited here instead.
pin_blas(1)


def cpus():
    """The CPUs this process may run on: brenvald's pool size on its first run."""
    return len(os.sched_getaffinity(0))


def load():
    """The load average and the machine's cores, to print beside a figure."""
    one, five, fifteen = os.getloadavg()
    return f"load average {one:.1f} {five:.1f} {fifteen:.1f} on {os.cpu_count()} cores"


def column(which=("one", "all")):
    """The column this process measures: "one" or "all".

    Called in the script's own process, it runs the script again once per
    column, the child pinned to one CPU for "one", and then exits."""
    current = os.environ.get("BENCH_COLUMN")
    if current:
        pin_blas(1)
        label = "one CPU" if current == "one" else f"all {cpus()} CPUs"
        print(f"== column: {label} (brenvald's pool {cpus()} thread(s), peers' BLAS 1 thread "
              f"unless stated); {load()}", flush=True)
        return current
    wanted = os.environ.get("BENCH_COLUMNS", ",".join(which)).split(",")
    allowed = sorted(os.sched_getaffinity(0))
    for name in which:
        if name not in wanted:
            continue
        one = int(os.environ.get("BENCH_CPU", allowed[-1]))
        pinned = {one} if name == "one" else set(allowed)
        done = subprocess.run([sys.executable] + sys.argv, env=dict(os.environ, BENCH_COLUMN=name),
                              preexec_fn=lambda p=pinned: os.sched_setaffinity(0, p))
        if done.returncode != 0:
            sys.exit(done.returncode)
    sys.exit(0)


def race(sides, seeds):
    """Each side once per seed, in turn, after one warm-up call each.

    `sides` maps a name to once(seed) -> (seconds, result); the order of the
    sides is swapped from one seed to the next so that neither always runs
    first. Returns {name: [(seconds, result) per seed]}."""
    seeds = list(seeds)
    names = list(sides)
    for name in names:
        sides[name](seeds[0])
    out = {name: [] for name in names}
    for i, seed in enumerate(seeds):
        for name in (names if i % 2 == 0 else names[::-1]):
            out[name].append(sides[name](seed))
    return out


def alternate(calls, rounds=7, budget=None):
    """Each call once per round, in turn, after one warm-up round that gives the values.

    Returns (values, {name: [seconds per round]}); stops after `budget`
    seconds in all once three rounds are done."""
    names = list(calls)
    values = {name: calls[name]() for name in names}
    times = {name: [] for name in names}
    spent = 0.0
    for r in range(rounds):
        for name in (names if r % 2 == 0 else names[::-1]):
            start = time.perf_counter()
            calls[name]()
            t = time.perf_counter() - start
            times[name].append(t)
            spent += t
        if budget is not None and r >= 2 and spent > budget:
            break
    return values, times


def pair(ours, theirs, rounds=7, budget=None):
    """brenvald's call and a peer's, in turn for `rounds` rounds (`alternate`): the median
    seconds of each and the peer's time over brenvald's (`ratios`)."""
    _, times = alternate({"ours": ours, "theirs": theirs}, rounds, budget)
    return (statistics.median(times["ours"]), statistics.median(times["theirs"]),
            ratios(times["theirs"], times["ours"]))


def against(calls, rounds=7, budget=None):
    """The first of `calls` is brenvald's, the rest peers', all in turn (`alternate`):
    {name: median seconds} and {peer: its time over brenvald's (`ratios`)}."""
    _, times = alternate(calls, rounds, budget)
    ours = next(iter(calls))
    return ({name: statistics.median(t) for name, t in times.items()},
            {name: ratios(t, times[ours]) for name, t in times.items() if name != ours})


def inverse(ratio):
    """A ratio triple of b over a as a over b (the median of an odd count inverts exactly)."""
    median, low, high = ratio
    return 1 / median, 1 / high, 1 / low


def ratios(numerator, denominator):
    """The median of the per-seed (or per-round) ratios and their range."""
    r = sorted(a / b for a, b in zip(numerator, denominator))
    return statistics.median(r), r[0], r[-1]


def show(ratio):
    """A ratio triple as "12.3x (10.1-14)", three significant digits."""
    median, low, high = ratio
    return f"{median:.3g}x ({low:.3g}-{high:.3g})"


def pymoo_generations(generations):
    """pymoo's n_gen for a run of `generations` generations as brenvald and pygmo count them:
    pymoo counts the initial population as its first generation."""
    return generations + 1


def mo_race(sides, seeds, quality, ours="brenvald", each=False):
    """A multi-objective race: `sides` maps a name to once(seed) -> (seconds, front,
    evaluations), run by `race`; `quality(front)` scores a front (every side through the
    same indicator). Prints one line per side (median time, evaluations, quality mean and
    spread) and each peer's time over brenvald's as the median of the per-seed ratios with
    their range (`each`: every seed's quality too); returns {name: (ratio triple or None,
    qualities)}."""
    runs = race(sides, seeds)
    mine = [t for t, _, _ in runs[ours]]
    out = {}
    for name, rows in runs.items():
        times = [t for t, _, _ in rows]
        scores = [quality(f) for _, f, _ in rows]
        evaluations = statistics.median(e for _, _, e in rows)
        spread = statistics.stdev(scores) if len(scores) > 1 else 0.0
        ratio = None if name == ours else ratios(times, mine)
        line = (f"  {name:22s} median {statistics.median(times):8.4f} s  "
                f"{evaluations:8.0f} evaluations  quality {statistics.mean(scores):.5g} "
                f"+- {spread:.2g}")
        if ratio:
            line += f"   {name}/{ours} {show(ratio)}"
        if each:
            line += "   seeds " + " ".join(f"{q:.4f}" for q in scores)
        print(line, flush=True)
        out[name] = (ratio, scores)
    print(f"  {len(list(seeds))} seeds, one run per seed and side, in turn; {load()}", flush=True)
    return out


def brenvald_mo_side(bv, algorithm, m, n, generations, eta, crossover_rate):
    """once(seed) for the multi-objective races: a `bv.run` of `algorithm(seed, variation)`
    on brenvald's built-in ZDT1 (m == 2) or DTLZ2 with n variables, simulated binary
    crossover (eta) at `crossover_rate`, polynomial mutation (1/n per gene, eta 20),
    duplicates eliminated; returns (seconds, front, evaluations)."""
    if m == 2:
        problem = bv.problems.multi.Zdt1(variables=n)
    else:
        problem = bv.problems.multi.Dtlz2(objectives=m, variables=n)
    genome = bv.Real(bounds=problem.info()["bounds"])
    variation = bv.Variation(crossover=bv.SimulatedBinaryCrossover(eta=eta),
                             mutate=bv.PolynomialMutation(rate=1 / n, eta=20),
                             crossover_rate=crossover_rate, mutation_rate=1.0,
                             eliminate_duplicates=True)

    def once(seed):
        start = time.perf_counter()
        r = bv.run(genome=genome, problem=problem, stop=bv.Stop(generations=generations),
                   algorithm=algorithm(seed, variation))
        return time.perf_counter() - start, r.front_objectives, r.evaluations

    return once


def hypervolume_of(bv, m, reference=1.1):
    """quality(front) for the races: the front's hypervolume at `reference` in every
    objective, by brenvald's indicator for every side."""
    import numpy as np

    point = np.full((1, m), float(reference))

    def quality(front):
        return bv.indicator("hypervolume", np.asarray(front, dtype=float), point,
                            ["minimize"] * m)

    return quality


def pymoo_mo_side(algorithm, name, m, n, generations):
    """once(seed) for pymoo's side of the same race: `algorithm()` on pymoo's own problem
    `name`, for as many generations as brenvald counts; returns (seconds, front,
    evaluations)."""
    from pymoo.optimize import minimize
    from pymoo.problems import get_problem

    problem = get_problem(name, n_var=n) if m == 2 else get_problem(name, n_var=n, n_obj=m)

    def once(seed):
        start = time.perf_counter()
        res = minimize(problem, algorithm(), ("n_gen", pymoo_generations(generations)),
                       seed=seed, verbose=False)
        return time.perf_counter() - start, res.F, res.algorithm.evaluator.n_eval

    return once


def best(call, repeats=5):
    """The shortest of `repeats` timed calls, after one warm-up call."""
    call()
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def ms(seconds):
    """Seconds as milliseconds, eight wide."""
    return f"{seconds * 1e3:8.2f} ms"


def pygmo_calls(pygmo, prob, x):
    """pygmo's batch evaluator (on the CPUs the process may use) and a loop of `fitness`
    calls over the rows of x, as calls for `against` named "bfe" and "loop"."""
    import numpy as np

    bfe = pygmo.bfe(pygmo.default_bfe())
    flat = np.ascontiguousarray(x).ravel()
    return {"bfe": lambda: bfe(prob, flat), "loop": lambda: [prob.fitness(r) for r in x]}


def pygmo_cells(t, r, label, short):
    """The batch-evaluator and loop cells of a row of `against`'s figures (dashes without
    pygmo); a batch evaluator faster than brenvald goes into `short`."""
    if "bfe" not in r:
        return f" {'-':>11} {'-':>20} {'-':>11} {'-':>20}"
    if r["bfe"][0] < 1:
        short.append(f"{label}: {r['bfe'][0]:.2f}x pygmo's batch evaluator")
    return (f" {ms(t['bfe']):>11} {show(r['bfe']):>20} {ms(t['loop']):>11}"
            f" {show(r['loop']):>20}")


def timed(call):
    """once(seed) for `race`: the seconds of call(seed)."""
    def once(seed):
        start = time.perf_counter()
        call(seed)
        return time.perf_counter() - start, None
    return once


def print_short(short):
    """The goals not met, or that every one was."""
    if short:
        print("short of the goals: " + "; ".join(short))
    else:
        print("every goal met")


def optional(name):
    """The module, or None with a note when it is missing or broken."""
    try:
        return importlib.import_module(name)
    except Exception as e:  # a missing or broken install: say so and go on
        print(f"note: {name} is not available ({type(e).__name__}: {e}); skipped")
        return None


def shadowed(name):
    """The peer module `name` where a script of bench/ has the same name (neat.py):
    imported with bench/ off the path, or None as `optional` gives."""
    here = os.path.dirname(os.path.abspath(__file__))
    saved = sys.path[:]
    mine = sys.modules.get(name)
    if mine is not None and os.path.dirname(os.path.abspath(getattr(mine, "__file__", ""))) == here:
        del sys.modules[name]
    sys.path[:] = [p for p in sys.path if os.path.abspath(p or os.curdir) != here]
    try:
        return optional(name)
    finally:
        sys.path[:] = saved


def program_figures(target):
    """Builds the C++ benchmark program `target` of bench/ and runs it.

    These programs time the library's own parts (an engine's overhead, an
    operator), never one side of a race with a peer. Builds into
    $BRENVALD_BUILD, or build-bench/ beside bench/, configuring it once with
    -DBRENVALD_BENCH=ON; the program prints one "name value" line per case,
    returned as a dict.
    """
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.environ.get("BRENVALD_BUILD", os.path.join(root, "build-bench"))

    def quietly(command):
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stdout + done.stderr)
            raise SystemExit(f"failed: {' '.join(command)}")

    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        quietly(["cmake", "-S", root, "-B", build, "-DBRENVALD_BENCH=ON", "-DBRENVALD_PYTHON=OFF",
                 "-DBRENVALD_TESTS=OFF", "-DCMAKE_BUILD_TYPE=Release"])
    quietly(["cmake", "--build", build, "--target", target])
    out = subprocess.run([os.path.join(build, target)], check=True, capture_output=True,
                         text=True).stdout
    return {name: float(value) for name, value in (line.split() for line in out.splitlines())}


def _one_cpu(free):
    # Each worker takes a CPU of its own from the queue, so no two share one.
    os.sched_setaffinity(0, {free.get()})


def spread(todo, one, jobs, out=None, relabel=None):
    """`one(task)` for every task, on `jobs` processes of one CPU each (one pool thread),
    each row appended to the JSON-lines file `out` as it ends, so a cut run keeps what
    it did; `relabel(row)` may rename a row first. Gives the rows, the load printed
    before and after."""
    print(f"{len(todo)} runs on {jobs} process(es) of one CPU each, load "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}", file=sys.stderr, flush=True)
    rows = []
    # The CPUs this process may use (taskset narrows them), from the last.
    cpus_here = sorted(os.sched_getaffinity(0), reverse=True)
    free = multiprocessing.get_context("fork").Queue()
    for i in range(jobs):
        free.put(cpus_here[i % len(cpus_here)])
    with contextlib.ExitStack() as stack:
        sink = stack.enter_context(open(out, "a")) if out else None
        pool = stack.enter_context(concurrent.futures.ProcessPoolExecutor(
            jobs, mp_context=multiprocessing.get_context("fork"), initializer=_one_cpu,
            initargs=(free,)))
        for done in concurrent.futures.as_completed([pool.submit(one, t) for t in todo]):
            row = done.result()
            if relabel is not None:
                row = relabel(row)
            # Where the figure came from: one pool thread, and the load as it ended.
            row.setdefault("threads", 1)
            row.setdefault("load", round(os.getloadavg()[0], 1))
            row.setdefault("cpus", os.cpu_count())
            rows.append(row)
            if sink:
                sink.write(json.dumps(row) + "\n")
                sink.flush()
    print(f"threads: one per process ({jobs} processes); load after "
          f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    return rows


def conditions(rows):
    """The threads and the load range of rows that `spread` wrote, to print beside a table."""
    loads = [r["load"] for r in rows if r.get("load") is not None]
    text = f"threads: one per run; {len(rows)} runs"
    if loads:
        text += f", load average {min(loads):.1f} to {max(loads):.1f} on {os.cpu_count()} cores as they ended"
    if len(loads) < len(rows):
        text += f" ({len(rows) - len(loads)} runs recorded without their load)"
    return text
