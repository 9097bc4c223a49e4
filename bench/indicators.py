"""Hypervolume, IGD and IGD+ side by side with moocore, pygmo and moarchiving;
brenvald's non-dominated sort alone.

Run from the repository root after `make build`, in a venv that has bench/requirements.txt:

    PYTHONPATH=build/python python bench/indicators.py

brenvald through `bv.indicator`, every peer in this one process on the same points, in
turn (the harness of timing.py): each figure is the median of the per-round ratios, the
peer's time over brenvald's (above 1: brenvald is faster), with their range. Two columns:
the process on one CPU (brenvald's pool one thread), and on all CPUs (the peers are
single-threaded either way). A peer that is not installed is skipped with a note.

`--peers`: every indicator against pymoo, pygmo, moocore and DEAP as their users call
them, on pymoo's own DTLZ fronts at 2 to 8 objectives, the values side by side and then
the times (one CPU column only).

The non-dominated sort has no Python function in brenvald, so the script builds a small C
entry point (bench/sort_shim.cpp) against the static library and loads it with ctypes; it
times the library's own part, with moocore's ranks as the check, not as a race.
"""

import timing  # first: BLAS on one thread before NumPy loads

import ctypes  # noqa: E402
import math  # noqa: E402
import os  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402
from pathlib import Path  # noqa: E402

import numpy as np  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BRENVALD_BUILD", ROOT / "build"))
sys.path.insert(0, str(BUILD / "python"))

import brenvald as bv  # noqa: E402
from timing import optional  # noqa: E402

# A peer whose call takes longer than this is not timed, nor run at the next size.
SLOW = float(os.environ.get("BENCH_SLOW_SECONDS", "3"))


moocore = optional("moocore")
pygmo = optional("pygmo")
moarchiving = optional("moarchiving")


def random_front(n, m, seed):
    """n mutually non-dominated points on the positive part of the unit sphere."""
    rng = np.random.default_rng(seed)
    x = np.abs(rng.standard_normal((n, m)))
    return x / np.linalg.norm(x, axis=1, keepdims=True)


def check(name, ours, theirs, case):
    if not np.isclose(ours, theirs, rtol=1e-9, atol=0):
        print(f"warning: {name} gives {theirs!r} for {case}, brenvald {ours!r}")


TOO_SLOW = set()  # (peer, objectives) whose smaller case took longer than SLOW
LAST = {}  # (peer, kind, objectives): (points, seconds) of its last case
PYMOO_DISTANCES = {}  # kind: pymoo's indicator class, when pymoo is installed


def compare(case, ours, peers, rounds=7, budget=2.0, m=0):
    """brenvald's call and each peer's in turn; prints brenvald's median time and, per
    peer, its median time and the median (range) of the per-round ratios."""
    calls = {"brenvald": ours}
    skipped = []
    for name, call in peers.items():
        if (name, m) in TOO_SLOW:
            skipped.append(name)
            continue
        start = time.perf_counter()
        call()
        if time.perf_counter() - start > SLOW:
            skipped.append(name)
            TOO_SLOW.add((name, m))
        else:
            calls[name] = call
    values, times = timing.alternate(calls, rounds=rounds, budget=budget)
    mine = times["brenvald"]
    line = f"  {case:24s} brenvald {np.median(mine) * 1e3:9.3f} ms"
    for name in peers:
        if name in skipped:
            line += f" | {name} too slow"
            continue
        check(name, values["brenvald"], values[name], case)
        line += (f" | {name} {np.median(times[name]) * 1e3:9.3f} ms "
                 f"{timing.show(timing.ratios(times[name], mine))}")
    print(line, flush=True)


def bench_hypervolume():
    print(f"Hypervolume of random non-dominated fronts, reference 1.1 ({timing.load()})")
    cases = [(m, n) for m in (2, 3, 4) for n in (100, 1000, 10_000)]
    cases += [(5, 100), (5, 200), (6, 50), (6, 100)]
    for m, n in cases:
        front = random_front(n, m, seed=1000 * m + n)
        ref = np.full(m, 1.1)
        objectives = ["minimize"] * m
        peers = {}
        if moocore:
            peers["moocore"] = lambda: float(moocore.hypervolume(front, ref=ref))
        if pygmo and m <= 4:
            peers["pygmo"] = lambda: pygmo.hypervolume(front).compute(ref)
        if moarchiving and m <= 4:
            rows_list, ref_list = front.tolist(), ref.tolist()
            peers["moarchiving"] = lambda: float(
                moarchiving.get_mo_archive(rows_list, ref_list).hypervolume)
        compare(f"{m} objectives, {n} points",
                lambda: bv.indicator("hypervolume", front, ref[None, :], objectives), peers,
                m=m)
    print(f"  ({timing.load()})")


def bench_distances():
    """IGD and IGD+ of a random front against a random reference front."""
    if not moocore:
        return
    print(f"IGD and IGD+, n front points against n reference points ({timing.load()})")
    for m in (2, 3, 5):
        for n in (200, 2000, 20_000):
            front = random_front(n, m, seed=17 * m + n)
            reference = random_front(n, m, seed=19 * m + n)
            objectives = ["minimize"] * m
            for kind, peer in (("igd", moocore.igd), ("igd_plus", moocore.igd_plus)):
                compare(f"{kind}, {m} objectives, {n}",
                        lambda: bv.indicator(kind, front, reference, objectives),
                        {"moocore": lambda: float(peer(front, ref=reference))}, rounds=11)
    print(f"  ({timing.load()})")


def load_sort():
    lib_path = BUILD / "bench" / "sort_shim.so"
    source = ROOT / "bench" / "sort_shim.cpp"
    core = BUILD / "libbrenvald_core.a"
    if not core.exists():
        print(f"note: {core} is missing (run make build); the sort is skipped")
        return None
    if not lib_path.exists() or lib_path.stat().st_mtime < max(core.stat().st_mtime, source.stat().st_mtime):
        lib_path.parent.mkdir(parents=True, exist_ok=True)
        command = [
            os.environ.get("CXX", "g++"), "-O2", "-std=c++23", "-ffp-contract=off", "-shared", "-fPIC",
            f"-I{ROOT / 'src'}", str(source), str(core), "-o", str(lib_path),
        ]
        built = subprocess.run(command, capture_output=True, text=True)
        if built.returncode != 0:
            print("note: could not build the sort entry point; the sort is skipped\n" + built.stderr)
            return None
    lib = ctypes.CDLL(str(lib_path))
    lib.brenvald_rank.restype = ctypes.c_size_t
    lib.brenvald_rank.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t, ctypes.c_void_p]
    return lib


def bench_sort():
    lib = load_sort()
    if lib is None:
        return

    def ours(points):
        points = np.ascontiguousarray(points, dtype=np.float64)
        ranks = np.empty(len(points), dtype=np.int64)
        lib.brenvald_rank(points.ctypes.data, points.shape[0], points.shape[1], ranks.ctypes.data)
        return ranks

    print(f"Non-dominated sorting (all ranks) of uniform random points, the library's own "
          f"sort through a C entry point ({timing.load()})")
    for m in (2, 3, 5):
        for n in (1000, 10_000):
            points = np.random.default_rng(7 * m + n).random((n, m))
            ranks = ours(points)
            if moocore:
                theirs = np.asarray(moocore.pareto_rank(points))
                if not np.array_equal(theirs - theirs.min(), ranks):
                    print(f"warning: moocore ranks differ for m={m} n={n}")
            t = timing.best(lambda: ours(points), 7)
            print(f"  {m} objectives, {n:6d} points: {t * 1e3:8.3f} ms, {ranks.max() + 1} fronts")


def peer_front(problem, m, points):
    """About `points` points of pymoo's own sampling of a DTLZ front of m objectives
    (get_problem(...).pareto_front on das-dennis directions, two layers from 8 up)."""
    from pymoo.problems import get_problem
    from pymoo.util.ref_dirs import get_reference_directions

    divisions = 1
    while math.comb(divisions + m, m - 1) <= points:
        divisions += 1
    directions = get_reference_directions("das-dennis", m, n_partitions=divisions)
    return get_problem(problem, n_obj=m).pareto_front(directions)


def deap_individuals(rows):
    """Rows as DEAP individuals of minimized fitnesses, as its tools take fronts."""
    from deap import base, creator

    if not hasattr(creator, "MinFitness"):
        creator.create("MinFitness", base.Fitness, weights=(-1.0,) * 16)
        creator.create("Row", list, fitness=creator.MinFitness)
    out = []
    for row in rows:
        ind = creator.Row(row)
        ind.fitness.weights = (-1.0,) * len(row)
        ind.fitness.values = tuple(row)
        out.append(ind)
    return out


def peer_calls(kind, front, reference, m):
    """The peers' own calls of one indicator, each as its users write it."""
    calls = {}
    if kind == "hypervolume":
        ref = reference[0]
        if pymoo_hv:
            calls["pymoo"] = lambda: float(pymoo_hv.HV(ref_point=ref)(front))
        if pygmo:
            calls["pygmo"] = lambda: pygmo.hypervolume(front).compute(ref)
        if moocore:
            calls["moocore"] = lambda: float(moocore.hypervolume(front, ref=ref))
        if deap_bench:
            individuals = deap_individuals(front.tolist())
            calls["DEAP"] = lambda: float(deap_bench.hypervolume(individuals, ref=ref))
        return calls
    if (cls := PYMOO_DISTANCES.get(kind)) is not None:
        indicator = cls(reference)
        calls["pymoo"] = lambda: float(indicator(front))
    if deap_bench and kind in ("gd", "igd"):
        if kind == "igd":
            calls["DEAP"] = lambda: float(deap_bench.igd(front, reference))
        else:
            rows, optimal = deap_individuals(front.tolist()), reference.tolist()
            calls["DEAP"] = lambda: float(deap_bench.convergence(rows, optimal))
    if moocore and kind in ("igd", "igd_plus"):
        peer = moocore.igd if kind == "igd" else moocore.igd_plus
        calls["moocore"] = lambda: float(peer(front, ref=reference))
    return calls


def bench_peers():
    """Each indicator by brenvald and by every peer, on pymoo's own DTLZ fronts: the
    values side by side, then the times by the objectives and the points."""
    print(f"Values, pymoo's DTLZ2 front of about 500 points against about 100 points of "
          f"its DTLZ1 front lifted by 0.1 (so no point is on the front), hypervolume from "
          f"1.1 ({timing.load()})")
    for m in range(2, 9):
        reference = peer_front("dtlz2", m, 500)
        front = peer_front("dtlz1", m, 100) + 0.1
        objectives = ["minimize"] * m
        if "--no-values" in sys.argv:
            break
        for kind in ("hypervolume", "gd", "igd", "igd_plus"):
            ref = np.full((1, m), 1.1) if kind == "hypervolume" else reference
            if kind == "hypervolume" and m >= 7:
                continue  # exact at 7 and 8 takes the peers minutes
            line = f"  {m} objectives, {kind:11s}"
            try:
                ours = bv.indicator(kind, front, ref, objectives)
                line += f" brenvald {ours:.12g}"
            except ValueError as e:
                ours = None
                line += f" brenvald refuses ({e})"
            for name, call in peer_calls(kind, front, ref, m).items():
                try:
                    theirs = call()
                except Exception as e:  # a peer's own refusal is a finding too
                    line += f" | {name} {type(e).__name__}"
                    continue
                same = "" if ours is None else (
                    " =" if np.isclose(ours, theirs, rtol=1e-9, atol=0) else " differs")
                line += f" | {name} {theirs:.12g}{same}"
            print(line, flush=True)
    print(f"Times, n points of the lifted DTLZ1 front against DTLZ2's front of 500 "
          f"({timing.load()})")
    for kind in ("hypervolume", "igd"):
        for m in range(2, 9):
            reference = peer_front("dtlz2", m, 500)
            for n in (100, 1000, 10_000):
                front = peer_front("dtlz1", m, n) + 0.1
                ref = np.full((1, m), 1.1) if kind == "hypervolume" else reference
                objectives = ["minimize"] * m
                peers = {name: call for name, call in peer_calls(kind, front, ref, m).items()
                         if (name, kind, m) not in TOO_SLOW}
                calls, skipped, unrun = {}, [], []
                if m <= 6 and ("brenvald", kind, m) not in TOO_SLOW:
                    peers = {"brenvald": lambda: bv.indicator(kind, front, ref, objectives),
                             **peers}
                for name, call in peers.items():
                    # The exact hypervolume at 4 or more objectives grows as n^(m - 2) or
                    # worse: a case foreseen to take minutes from the one before is left out.
                    if (last := LAST.get((name, kind, m))) is not None and kind == "hypervolume":
                        foreseen = last[1] * (len(front) / last[0]) ** max(1, m - 2)
                        if foreseen > 60:
                            unrun.append(f"{name} (about {foreseen:,.0f} s foreseen)")
                            continue
                    start = time.perf_counter()
                    call()
                    LAST[(name, kind, m)] = (len(front), time.perf_counter() - start)
                    if (once := time.perf_counter() - start) > SLOW:
                        skipped.append(f"{name} ({once:.1f} s once)")
                        TOO_SLOW.add((name, kind, m))
                    else:
                        calls[name] = call
                line = f"  {kind:11s} {m} objectives, {len(front):6d} points:"
                if calls:
                    _, times = timing.alternate(calls, rounds=5, budget=2.0)
                    line += "".join(f" | {name} {np.median(t) * 1e3:10.3f} ms"
                                    for name, t in times.items())
                if skipped:
                    line += f" | over {SLOW:g} s: {', '.join(skipped)}"
                if unrun:
                    line += f" | not run: {', '.join(unrun)}"
                print(line, flush=True)
    print(f"  ({timing.load()})")


if __name__ == "__main__":
    if "--peers" in sys.argv:
        timing.column(("one",))
        pymoo_hv = optional("pymoo.indicators.hv")
        if pymoo_hv:
            from pymoo.indicators.gd import GD
            from pymoo.indicators.igd import IGD
            from pymoo.indicators.igd_plus import IGDPlus

            PYMOO_DISTANCES.update(gd=GD, igd=IGD, igd_plus=IGDPlus)
        deap_bench = optional("deap.benchmarks.tools")
        print(f"numpy {np.__version__}; " + ", ".join(
            f"{name} {getattr(mod, '__version__', '?')}" for name, mod in
            [("moocore", moocore), ("pygmo", pygmo), ("pymoo", optional("pymoo")),
             ("deap", optional("deap"))] if mod))
        bench_peers()
        sys.exit(0)
    timing.column()
    print(f"numpy {np.__version__}; " + ", ".join(
        f"{name} {getattr(mod, '__version__', '?')}" for name, mod in
        [("moocore", moocore), ("pygmo", pygmo), ("moarchiving", moarchiving)] if mod))
    if "--no-hypervolume" not in sys.argv:
        bench_hypervolume()
    bench_distances()
    if "--no-sort" not in sys.argv:
        bench_sort()
