"""Hypervolume and non-dominated sorting, side by side with moocore, pygmo and moarchiving.

Run from the repository root after `make build`, in a venv that has bench/requirements.txt:

    PYTHONPATH=build/python python bench/indicators.py

Every peer is timed in this one process on the same points; a peer that is not installed is
skipped with a note. Ratios are the peer's time over brenvald's (above 1: brenvald is faster).
The non-dominated sort has no Python function of its own in brenvald, so the script builds a
small C entry point (bench/sort_shim.cpp) against the static library and loads it with ctypes.
"""

import ctypes
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(os.environ.get("BRENVALD_BUILD", ROOT / "build"))
sys.path.insert(0, str(BUILD / "python"))

from brenvald import _brenvald  # noqa: E402
from timing import optional  # noqa: E402

# A peer whose previous size took longer than this is not run at the next size.
SLOW = float(os.environ.get("BENCH_SLOW_SECONDS", "3"))


moocore = optional("moocore")
pygmo = optional("pygmo")
moarchiving = optional("moarchiving")


def timed(f, budget=0.3, most=50):
    """Best time of repeated calls: at least one, more while within the budget."""
    value = f()  # warm-up, and the value to compare
    best = float("inf")
    spent = 0.0
    runs = 0
    while runs < most and (runs < 3 or spent < budget):
        start = time.perf_counter()
        f()
        t = time.perf_counter() - start
        best = min(best, t)
        spent += t
        runs += 1
        if t > 1.0:
            break
    return value, best


def alternating(calls, budget=1.0, most=30):
    """Best time of each call, timed in turn round after round so that both sides see the same
    load; the first round is a warm-up and gives the values."""
    values = {name: call() for name, call in calls.items()}
    best = {name: float("inf") for name in calls}
    spent = 0.0
    for runs in range(most):
        for name, call in calls.items():
            start = time.perf_counter()
            call()
            t = time.perf_counter() - start
            best[name] = min(best[name], t)
            spent += t
        if runs >= 2 and spent > budget:
            break
    return values, best


def load():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


def once(f):
    start = time.perf_counter()
    value = f()
    return value, time.perf_counter() - start


def random_front(n, m, seed):
    """n mutually non-dominated points on the positive part of the unit sphere."""
    rng = np.random.default_rng(seed)
    x = np.abs(rng.standard_normal((n, m)))
    return x / np.linalg.norm(x, axis=1, keepdims=True)


def fmt(t):
    if t is None:
        return "-"
    return f"{t * 1e3:10.3f} ms"


def table(title, rows, peers):
    print()
    print(title)
    head = f"{'case':>14} {'brenvald':>13}" + "".join(f" {p:>13} {'ratio':>7}" for p in peers)
    print(head)
    print("-" * len(head))
    for case, ours, others in rows:
        line = f"{case:>14} {fmt(ours):>13}"
        for p in peers:
            t = others.get(p)
            if isinstance(t, str):
                line += f" {t:>13} {'':>7}"
            elif t is None:
                line += f" {'-':>13} {'':>7}"
            else:
                line += f" {fmt(t):>13} {t / ours:7.2f}"
        print(line)


def check(name, ours, theirs, case):
    if not np.isclose(ours, theirs, rtol=1e-9, atol=0):
        print(f"warning: {name} gives {theirs!r} for {case}, brenvald {ours!r}")


def bench_hypervolume():
    peers = [p for p, mod in [("moocore", moocore), ("pygmo", pygmo), ("moarchiving", moarchiving)] if mod]
    rows = []
    for m in (2, 3, 4):
        slow = {}
        for n in (100, 1000, 10_000):
            front = random_front(n, m, seed=1000 * m + n)
            ref = np.full(m, 1.1)
            ref_row = ref[None, :]
            objectives = ["minimize"] * m
            value, ours = timed(lambda: _brenvald.indicator("hypervolume", front, ref_row, objectives))
            others = {}
            calls = {}
            if moocore:
                calls["moocore"] = lambda: moocore.hypervolume(front, ref=ref)
            if pygmo:
                calls["pygmo"] = lambda: pygmo.hypervolume(front).compute(ref)
            if moarchiving:
                rows_list = front.tolist()
                ref_list = ref.tolist()
                calls["moarchiving"] = lambda: float(moarchiving.get_mo_archive(rows_list, ref_list).hypervolume)
            for peer, call in calls.items():
                if slow.get(peer):
                    others[peer] = "too slow"
                    continue
                first, t0 = once(call)
                if t0 > SLOW:
                    theirs, t = first, t0
                else:
                    theirs, t = timed(call)
                slow[peer] = t0 > SLOW
                check(peer, value, theirs, f"m={m} n={n}")
                others[peer] = t
            rows.append((f"{m} obj {n:>6}", ours, others))
            print(f"  hypervolume m={m} n={n}: {value:.15g}", flush=True)
    table("Hypervolume of random non-dominated fronts (reference 1.1 per objective)", rows, peers)


def bench_many_objectives():
    """Hypervolume at 5 and 6 objectives, where the slabs of the last coordinate recurse."""
    if not moocore:
        return
    rows = []
    for m, sizes in ((5, (100, 200)), (6, (50, 100))):
        for n in sizes:
            front = random_front(n, m, seed=1000 * m + n)
            ref = np.full(m, 1.1)
            objectives = ["minimize"] * m
            values, best = alternating({
                "brenvald": lambda: _brenvald.indicator("hypervolume", front, ref[None, :], objectives),
                "moocore": lambda: moocore.hypervolume(front, ref=ref),
            }, budget=3.0, most=10)
            check("moocore", values["brenvald"], values["moocore"], f"m={m} n={n}")
            rows.append((f"{m} obj {n:>6}", best["brenvald"], {"moocore": best["moocore"]}))
            print(f"  hypervolume m={m} n={n}: {values['brenvald']:.15g} ({load()})", flush=True)
    table(f"Hypervolume at 5 and 6 objectives, alternating with moocore ({load()})", rows, ["moocore"])


def bench_distances():
    """IGD and IGD+ of a random front against a random reference front."""
    if not moocore:
        return
    rows = []
    for m in (2, 3, 5):
        for n in (200, 2000):
            front = random_front(n, m, seed=17 * m + n)
            reference = random_front(n, m, seed=19 * m + n)
            objectives = ["minimize"] * m
            for kind, peer in (("igd", moocore.igd), ("igd_plus", moocore.igd_plus)):
                values, best = alternating({
                    "brenvald": lambda: _brenvald.indicator(kind, front, reference, objectives),
                    "moocore": lambda: peer(front, ref=reference),
                })
                check("moocore", values["brenvald"], values["moocore"], f"{kind} m={m} n={n}")
                rows.append((f"{kind} {m} {n:>5}", best["brenvald"], {"moocore": best["moocore"]}))
    table(f"IGD and IGD+, n front points against n reference points, alternating ({load()})",
          rows, ["moocore"])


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
    peers = [p for p, mod in [("moocore", moocore), ("pygmo", pygmo)] if mod]

    def ours(points):
        points = np.ascontiguousarray(points, dtype=np.float64)
        ranks = np.empty(len(points), dtype=np.int64)
        lib.brenvald_rank(points.ctypes.data, points.shape[0], points.shape[1], ranks.ctypes.data)
        return ranks

    def pygmo_ranks(points):
        fronts = pygmo.fast_non_dominated_sorting(points)[0]
        ranks = np.empty(len(points), dtype=np.int64)
        for k, members in enumerate(fronts):
            ranks[members] = k
        return ranks

    rows = []
    for m in (2, 3, 5):
        for n in (1000, 10_000):
            points = np.random.default_rng(7 * m + n).random((n, m))
            ranks, t_ours = timed(lambda: ours(points))
            others = {}
            if moocore:
                theirs, t = timed(lambda: moocore.pareto_rank(points))
                theirs = np.asarray(theirs) - np.min(theirs)
                if not np.array_equal(theirs, ranks):
                    print(f"warning: moocore ranks differ for m={m} n={n}")
                others["moocore"] = t
            if pygmo:
                theirs, t = timed(lambda: pygmo_ranks(points), budget=0.1)
                if not np.array_equal(theirs, ranks):
                    print(f"warning: pygmo ranks differ for m={m} n={n}")
                others["pygmo"] = t
            rows.append((f"{m} obj {n:>6}", t_ours, others))
            print(f"  sort m={m} n={n}: {ranks.max() + 1} fronts", flush=True)
    table("Non-dominated sorting (all ranks) of uniform random points", rows, peers)


if __name__ == "__main__":
    print(f"numpy {np.__version__}; " + ", ".join(
        f"{name} {getattr(mod, '__version__', '?')}" for name, mod in
        [("moocore", moocore), ("pygmo", pygmo), ("moarchiving", moarchiving)] if mod))
    bench_hypervolume()
    bench_many_objectives()
    bench_distances()
    bench_sort()
