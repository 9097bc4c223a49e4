"""Threads against one on built-in problems, on quiet CPUs and beside busy loops.

Each case runs through `bv.run` in a fresh process whose CPU affinity sets the
pool's size, as a user would (`taskset -c 8` gives one thread, `taskset -c
8-11` four): one warm-up run, then one timed run. The runs pass
`parallel=True`, the user's switch that lets the built-in problem's
evaluations share the pool; with PARALLEL=0 they take the default route, on
the calling thread. The front of every run is hashed, and every thread count
must give the same bits.

For each case and each width W of WIDTHS (default 2, 4 and 8), the W-thread
process runs on the first W CPUs of the set and the one-thread process on one
of those W CPUs, moving round them from round to round; the two alternate,
ROUNDS times (default 3), and the median times are compared (one/W: above 1,
the threads gain); "best" compares the fastest round of each side, since a
slow spell of the host's cores only ever adds time. Each comparison runs
twice: on quiet CPUs, and "busy", with a spinning process (`yes`) pinned to
each of the W CPUs for both sides, as `tools/busy-ci.sh` runs the tests, so
that each side gets about half of every CPU it may use. MODES=quiet or MODES=busy runs one of them.
PAIRS=N starts each side's process once per comparison instead, and the two
take turns, one run each, N times: the figure is then the median of the N
pairs' ratios (a run's pair partner comes milliseconds later, mostly within
the same spell of the host's cores, and the one-thread side moves round the
set from pair to pair: the host's cores need not run at one speed; the
W-thread side's calling thread stays on its W CPUs, as a run sizes its pool
by the CPUs its calling thread may use), and each process's pool has learnt
from a whole run first, as a user's long-lived process has.
The table closes with the loops' decisions of each case's W-thread processes
(where each shared loop ran and why, summed over the rounds).

Goal: never below 0.95 of one thread on the same CPUs, quiet or busy; at
population 1,000 on quiet CPUs NSGA-II and SPEA2 at least 2.5 times one
thread (eight threads), MOEA/D faster than one.

Cases: NSGA-II, SPEA2 and MOEA/D on ZDT1 (30 variables) at populations 100
(250 generations, the races' size) and 1,000; and, by name only, the sizes
of the earlier table (NSGA-II at 10,000, NSGA-III on DTLZ2, SMS-EMOA) and
NSGA-III and SMS-EMOA at 1,000 on ZDT1 (SMS-EMOA for 50 generations; the
benchmark log's earlier runs of `sms_emoa-1000` took 10).

`large` stands for the five algorithms at population 1,000: NSGA-II,
MOEA/D, SPEA2, NSGA-III (as many directions as members, on ZDT1) and
SMS-EMOA, where the sort, the crowding and the other steps of a generation
are long enough to share; like `small`, the table closes with the loops'
decisions of each case's W-thread processes.

`small` stands for the table of small populations: MOEA/D, SPEA2, NSGA-II,
NSGA-III and SMS-EMOA on ZDT1 at populations 50, 100 and 200 (named
`moead-s50` and so on), where the threads must never lose: at these sizes
hardly a loop repays the pool, so the table tells whether those that don't
stay on the calling thread. Its generations give each run tens of
milliseconds. Under `small` the widths default to 2 and 4, and the table
closes with the loops' decisions of each case's W-thread processes
(where each shared loop ran and why, summed over the rounds).

On a virtual machine the CPUs need not run at one speed: the host can share
the core behind one with another guest's work. Each line gives the load
average and the share of the machine's time its host withheld ("steal",
from /proc/stat) while the W-thread processes ran.

NumPy's BLAS is set to one thread (timing.py), as in every script: its
threads, started with NumPy, spin for a while after the import, through the
first runs of a process, and would take the cores the pool is given.

CPUS=8-14 (a taskset list) gives the CPUs; the default is the CPUs this
script may run on. Widths above the set's size are left out.

Run from the repository root after `make build`:
PYTHONPATH=build/python python bench/threads.py [case ...]
"""

import timing  # noqa: F401 (first: BLAS on one thread before NumPy loads)

import hashlib
import os
import statistics
import subprocess
import sys
import time

PARALLEL = os.environ.get("PARALLEL", "1") != "0"
CPUS = os.environ.get("CPUS") or ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))


def cpu_list(text):
    """The CPUs of a taskset list such as "0-3,6"."""
    out = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        out.extend(range(int(first), int(last or first) + 1))
    return out

# name: (algorithm, problem, population, generations, goal on quiet CPUs)
CASES = {
    "nsga2-100": ("Nsga2", "zdt1", 100, 250, None),
    "nsga2-1000": ("Nsga2", "zdt1", 1000, 50, 2.5),
    "spea2-100": ("Spea2", "zdt1", 100, 250, None),
    "spea2-1000": ("Spea2", "zdt1", 1000, 20, 2.5),
    "moead-100": ("Moead", "zdt1", 100, 250, None),
    "moead-1000": ("Moead", "zdt1", 1000, 50, 1.0),
    # By name only.
    "nsga2-10000": ("Nsga2", "zdt1", 10000, 50, 3.0),
    "nsga3-92": ("Nsga3", "dtlz2", 92, 50, None),
    "nsga3-1000": ("Nsga3", "zdt1", 1000, 50, None),
    "nsga3-10000": ("Nsga3", "dtlz2", 10000, 20, 3.0),
    "sms_emoa-100": ("SmsEmoa", "zdt1", 100, 50, None),
    "sms_emoa-1000": ("SmsEmoa", "zdt1", 1000, 50, None),
    "sms_emoa-10000": ("SmsEmoa", "zdt1", 10000, 10, 3.0),
    "sms_emoa3-91": ("SmsEmoa", "dtlz2", 91, 50, None),
}
# The small populations, each run tens of milliseconds on one thread.
SMALL_GENERATIONS = {"Moead": (500, 250, 125), "Spea2": (500, 250, 60),
                     "Nsga2": (500, 250, 125), "Nsga3": (500, 250, 125),
                     "SmsEmoa": (200, 100, 50)}
SMALL = []
for _algorithm, _generations in SMALL_GENERATIONS.items():
    for _population, _g in zip((50, 100, 200), _generations):
        _name = f"{_algorithm.lower()}-s{_population}"
        CASES[_name] = (_algorithm, "zdt1", _population, _g, None)
        SMALL.append(_name)
# The large populations: the five algorithms at 1,000.
LARGE = ["nsga2-1000", "moead-1000", "spea2-1000", "nsga3-1000", "sms_emoa-1000"]
DEFAULT = ["nsga2-100", "nsga2-1000", "spea2-100", "spea2-1000", "moead-100", "moead-1000"]
# Never below this share of one thread's speed, quiet or busy.
FLOOR = 0.95


def child(name, serve=False):
    import brenvald as bv
    from brenvald.problems import multi as problems

    algorithm, problem, population, generations, _ = CASES[name]
    if problem == "zdt1":
        p, genes = problems.Zdt1(variables=30), 30
    else:
        p, genes = problems.Dtlz2(objectives=3, variables=12), 12
    extra = {}
    from brenvald import _brenvald
    from brenvald._brenvald import das_dennis

    if algorithm == "Nsga3" and problem == "zdt1":
        # As many directions as members, as MOEA/D's weights.
        extra["reference_directions"] = das_dennis(2, population - 1)
    elif algorithm == "Nsga3":
        # Directions of the simplex lattice: 12 divisions give 91, 140 give 10,011.
        extra["reference_directions"] = das_dennis(3, 12 if population < 1000 else 140)
    elif algorithm == "Moead":
        extra["weights"] = das_dennis(2, population - 1)
    else:
        extra["population_size"] = population
    make = getattr(bv, algorithm)

    def once(g):
        return bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * genes),
                      algorithm=make(seed=1, **extra), problem=p,
                      stop=bv.Stop(generations=g), parallel=PARALLEL)

    def timed_once():
        before = _brenvald._shared_loop_decisions()
        start = time.perf_counter()
        r = once(generations)
        elapsed = time.perf_counter() - start
        after = _brenvald._shared_loop_decisions()
        digest = hashlib.sha256()
        digest.update(r.front_genomes.tobytes())
        digest.update(r.front_objectives.tobytes())
        decisions = ",".join(f"{k}={after[k] - before[k]}" for k in after if after[k] > before[k])
        print(f"{elapsed} {digest.hexdigest()[:16]} {decisions or '-'}", flush=True)

    if not serve:
        once(2)
        timed_once()
        return
    # Serving: one whole run to warm the pool's rates, then a timed run per line read.
    once(generations)
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words or words[0] != "run":
            break
        # A one-thread side moves to the CPU named, so that both sides of a pair start their
        # runs on the same core. A wider side stays on its set: a run sizes its pool by the
        # CPUs its calling thread may use, and one CPU would leave it one thread.
        if len(os.sched_getaffinity(0)) == 1:
            os.sched_setaffinity(0, {int(words[1])})
        timed_once()


def machine_ticks():
    """(all, stolen) CPU ticks of the machine so far, from /proc/stat; (0, 0) elsewhere.

    A virtual machine's host can withhold its cores ("steal"): a process that needs
    all of them then waits, and its figure says more of the host than of the code."""
    try:
        with open("/proc/stat") as f:
            fields = [int(x) for x in f.readline().split()[1:]]
    except (OSError, ValueError):
        return 0, 0
    # user nice system idle iowait irq softirq steal (guest time is inside user)
    return sum(fields[:8]), fields[7] if len(fields) > 7 else 0


def timed(name, cpus):
    """(seconds, digest, share of the machine's time the host stole meanwhile, decisions)."""
    all0, stolen0 = machine_ticks()
    out = subprocess.run(["taskset", "-c", cpus, sys.executable, __file__, "--child", name],
                         check=True, capture_output=True, text=True).stdout.split()
    return read_child(out, stolen0, all0)


def read_child(out, stolen0, all0):
    """(seconds, digest, steal share since the ticks given, decisions) of a child's line."""
    all1, stolen1 = machine_ticks()
    steal = (stolen1 - stolen0) / (all1 - all0) if all1 > all0 else 0.0
    decisions = {}
    if out[2] != "-":
        for part in out[2].split(","):
            key, _, count = part.partition("=")
            decisions[key] = int(count)
    return float(out[0]), out[1], steal, decisions


class Busy:
    """A spinning process pinned to each CPU of a list, for as long as it lives."""

    def __init__(self, cpus):
        self.hogs = [subprocess.Popen(["taskset", "-c", str(c), "yes"],
                                      stdout=subprocess.DEVNULL) for c in cpus]
        time.sleep(0.2)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for h in self.hogs:
            h.kill()
        for h in self.hogs:
            h.wait()


def compare(name, cpus_all, width, rounds, decisions):
    """(one-thread times, W-thread times, digests, steal shares); the W-thread
    processes' loop decisions are added into `decisions`."""
    many_cpus = ",".join(str(c) for c in cpus_all[:width])
    one, many, digests, stolen = [], [], set(), []
    for r in range(rounds):
        # The single CPU moves round the set, so no one core decides.
        cpu = str(cpus_all[r % width])
        order = ((cpu, one), (many_cpus, many))
        for cpus, times in order if r % 2 == 0 else order[::-1]:
            t, d, steal, counts = timed(name, cpus)
            times.append(t)
            digests.add(d)
            if times is many:
                stolen.append(steal)
                for key, count in counts.items():
                    decisions[key] = decisions.get(key, 0) + count
    return one, many, digests, stolen


class Served:
    """A child process pinned to `cpus` that runs the case once per request; with `build`,
    the package of that python directory."""

    def __init__(self, name, cpus, build=None):
        env = None if build is None else dict(os.environ, PYTHONPATH=os.path.abspath(build))
        self.p = subprocess.Popen(["taskset", "-c", cpus, sys.executable, __file__, "--serve",
                                   name], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, env=env)
        if self.p.stdout.readline().strip() != "ready":
            raise RuntimeError(f"{name} on {cpus}{'' if build is None else ' from ' + build}: "
                               "the child did not start")

    def run(self, cpu):
        all0, stolen0 = machine_ticks()
        self.p.stdin.write(f"run {cpu}\n")
        self.p.stdin.flush()
        return read_child(self.p.stdout.readline().split(), stolen0, all0)

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def compare_paired(name, cpus_all, width, pairs, decisions):
    """As `compare`, from two processes started once that take turns, a run each, `pairs`
    times: the host's slow spells last seconds, and a pair of runs a few milliseconds apart
    mostly falls within one, so the ratios of pairs say more than medians over minutes."""
    many_cpus = ",".join(str(c) for c in cpus_all[:width])
    sides = [Served(name, str(cpus_all[0])), Served(name, many_cpus)]
    one, many, digests, stolen = [], [], set(), []
    try:
        for r in range(pairs):
            # The one-thread side moves round the set.
            cpu = cpus_all[r % width]
            for side in (sides if r % 2 == 0 else sides[::-1]):
                t, d, steal, counts = side.run(cpu)
                digests.add(d)
                if side is sides[0]:
                    one.append(t)
                else:
                    many.append(t)
                    stolen.append(steal)
                    for key, count in counts.items():
                        decisions[key] = decisions.get(key, 0) + count
    finally:
        for side in sides:
            side.close()
    return one, many, digests, stolen


def main(names):
    cpus_all = cpu_list(CPUS)
    small = "small" in names
    large = "large" in names
    if small or large:
        names = ([n for n in names if n not in ("small", "large")] + (SMALL if small else [])
                 + (LARGE if large else []))
    default_widths = "2,4" if small else "2,4,8"
    wanted = [int(x) for x in os.environ.get("WIDTHS", default_widths).split(",")]
    widths = [w for w in wanted if w <= len(cpus_all)]
    left_out = [w for w in wanted if w > len(cpus_all)]
    modes = os.environ.get("MODES", "quiet,busy").split(",")
    rounds = int(os.environ.get("ROUNDS", "3"))
    pairs = int(os.environ.get("PAIRS", "0"))
    short = []
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}, "
          f"{os.cpu_count()} CPUs, these runs on {CPUS}, widths {widths}, "
          f"{f'{pairs} pairs of served runs' if pairs else f'{rounds} rounds'}, "
          f"parallel={PARALLEL}", flush=True)
    if left_out:
        print(f"widths {left_out} left out: only {len(cpus_all)} CPUs", flush=True)
    by_case = {}
    print("case         mode   W   1 thread ms (range)      W threads ms (range)     1/W  best   "
          "load  steal", flush=True)
    for name in names:
        goal = CASES[name][4]
        for mode in modes:
            for width in widths:
                busy = Busy(cpus_all[:width]) if mode == "busy" else None
                decisions = by_case.setdefault((name, mode, width), {})
                try:
                    if pairs:
                        one, many, digests, stolen = compare_paired(name, cpus_all, width,
                                                                    pairs, decisions)
                    else:
                        one, many, digests, stolen = compare(name, cpus_all, width, rounds,
                                                             decisions)
                finally:
                    if busy:
                        busy.__exit__()
                ratio = (statistics.median(a / b for a, b in zip(one, many)) if pairs
                         else statistics.median(one) / statistics.median(many))
                # The fastest of each side: the host's slow spells only ever add time.
                best = min(one) / min(many)
                same = "same bits" if len(digests) == 1 else "BITS DIFFER"
                spans = [f"{statistics.median(t) * 1e3:8.1f} "
                         f"({min(t) * 1e3:.0f}-{max(t) * 1e3:.0f})"
                         for t in (one, many)]
                print(f"{name:12s} {mode:5s} {width:2d}  {spans[0]}{'':6s}{spans[1]}{'':6s}"
                      f"{ratio:5.2f} {best:5.2f}  "
                      f"{os.getloadavg()[0]:5.2f} {100 * max(stolen):3.0f} %  {same}", flush=True)
                if ratio < FLOOR:
                    short.append(f"{name} {mode} {width} threads: {ratio:.2f} < {FLOOR}")
                if goal and mode == "quiet" and width == max(widths) and ratio < goal:
                    short.append(f"{name} quiet {width} threads: {ratio:.2f} < {goal}")
                if len(digests) != 1:
                    short.append(f"{name}: results differ between thread counts")
    print(f"load average after: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    if by_case:
        print("where the W-thread processes' shared loops ran (summed over the rounds):")
        for (name, mode, width), decisions in by_case.items():
            text = ", ".join(f"{k} {v}" for k, v in sorted(decisions.items(), key=lambda kv: -kv[1]))
            print(f"  {name:12s} {mode:5s} {width:2d}  {text}")
    for s in short:
        print("SHORT:", s)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] in ("--child", "--serve"):
        child(sys.argv[2], serve=sys.argv[1] == "--serve")
    else:
        main(sys.argv[1:] or DEFAULT)
