"""Eight threads against one on built-in problems: threads must never cost time.

Each case runs through `bv.run` in a fresh process whose CPU affinity sets the
pool's size, as a user would (`taskset -c 0` gives one thread, the whole
machine eight): one warm-up run, then one timed run. The runs pass
`parallel=True`, the user's switch that lets the built-in problem's
evaluations share the pool; with PARALLEL=0 they take the default route, on
the calling thread. The two kinds of process
alternate, and the median time of each is compared. The front
of every run is hashed, and both thread counts must give the same bits.

Cases: NSGA-II on ZDT1 (30 variables, 50 generations) at populations 100,
1,000 and 10,000; NSGA-III on DTLZ2 (3 objectives, 12 variables, 50
generations) at 92 and 10,000 directions' worth; SPEA2 on ZDT1 at 100 and
1,000 (its truncation compares every pair, so 1,000 is its large size);
SMS-EMOA on ZDT1 at 100, 1,000 and 10,000; SMS-EMOA on DTLZ2 at 91 and
MOEA/D on ZDT1 at 100, the races' sizes. Goals on a quiet 8-core machine:
eight threads at least as fast as one at the small size (ratio one/eight
>= 1), and at least 3 times faster at the large one; the middle sizes
(NSGA-II and SMS-EMOA at 1,000) are measured without a goal.

The one-thread process moves round the CPUs of the set, one round on each by
default (ROUNDS), so that its median samples the same CPUs as the
many-thread process. On a virtual machine the CPUs need not run at one
speed: the host can share the core behind one with another guest's work,
and that CPU then runs a single thread up to twice as slowly, for minutes,
with no time reported stolen. The script times one case on each CPU of the
set before and after the cases and prints the spread; the many-thread
process's sequential steps run on whichever CPU the scheduler gives them.

NumPy's BLAS is set to one thread (timing.py), as in every script: its
threads, started with NumPy, spin for a while after the import, through the
first runs of a process, and would take the cores the pool is given.

CPUS=4-7 (a taskset list) restricts both kinds of process to those CPUs: the
many-thread process gets the whole set, the one-thread process one CPU of it.
The default is the CPUs this script may run on: the whole machine, or the set
a `taskset` around `make bench` gives it.

Each line also gives the share of the machine's time its host withheld
("steal", from /proc/stat) while the many-thread processes ran: on a virtual
machine whose host is busy, eight threads wait for cores they were given, and
the ratio then measures the host more than the code.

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

# name: (algorithm, problem, population, generations, goal)
CASES = {
    "nsga2-100": ("Nsga2", "zdt1", 100, 50, 1.0),
    "nsga2-1000": ("Nsga2", "zdt1", 1000, 50, None),
    "nsga2-10000": ("Nsga2", "zdt1", 10000, 50, 3.0),
    "nsga3-92": ("Nsga3", "dtlz2", 92, 50, 1.0),
    "nsga3-10000": ("Nsga3", "dtlz2", 10000, 20, 3.0),
    "spea2-100": ("Spea2", "zdt1", 100, 50, 1.0),
    "spea2-1000": ("Spea2", "zdt1", 1000, 10, 3.0),
    "sms_emoa-100": ("SmsEmoa", "zdt1", 100, 50, 1.0),
    "sms_emoa-1000": ("SmsEmoa", "zdt1", 1000, 10, None),
    "sms_emoa-10000": ("SmsEmoa", "zdt1", 10000, 10, 3.0),
    # The races' own sizes with three objectives and for MOEA/D.
    "sms_emoa3-91": ("SmsEmoa", "dtlz2", 91, 50, 1.0),
    "moead-100": ("Moead", "zdt1", 100, 50, 1.0),
}


def child(name):
    import brenvald as bv
    from brenvald.problems import multi as problems

    algorithm, problem, population, generations, _ = CASES[name]
    if problem == "zdt1":
        p, genes = problems.Zdt1(variables=30), 30
    else:
        p, genes = problems.Dtlz2(objectives=3, variables=12), 12
    extra = {}
    from brenvald._brenvald import das_dennis

    if algorithm == "Nsga3":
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

    once(2)
    start = time.perf_counter()
    r = once(generations)
    elapsed = time.perf_counter() - start
    digest = hashlib.sha256()
    digest.update(r.front_genomes.tobytes())
    digest.update(r.front_objectives.tobytes())
    print(f"{elapsed} {digest.hexdigest()[:16]}")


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
    """(seconds, digest, share of the machine's time the host stole meanwhile)."""
    all0, stolen0 = machine_ticks()
    out = subprocess.run(["taskset", "-c", cpus, sys.executable, __file__, "--child", name],
                         check=True, capture_output=True, text=True).stdout.split()
    all1, stolen1 = machine_ticks()
    steal = (stolen1 - stolen0) / (all1 - all0) if all1 > all0 else 0.0
    return float(out[0]), out[1], steal


def speeds(cpus_all):
    """One line: MOEA/D at 100 (sequential throughout) timed once on each CPU."""
    times = [timed("moead-100", str(c))[0] * 1e3 for c in cpus_all]
    cells = " ".join(f"{c}:{t:.0f}" for c, t in zip(cpus_all, times))
    return f"one thread on each CPU, moead-100 ms: {cells} (slowest/fastest {max(times) / min(times):.2f})"


def main(names):
    cpus_all = cpu_list(CPUS)
    width = len(cpus_all)
    rounds = int(os.environ.get("ROUNDS", str(width)))
    short = []
    print(f"load average before: {' '.join(f'{x:.2f}' for x in os.getloadavg())}, "
          f"{os.cpu_count()} CPUs, these runs on {CPUS} ({width}), {rounds} rounds")
    print(speeds(cpus_all), flush=True)
    for name in names:
        goal = CASES[name][4]
        one, many, digests, stolen = [], [], set(), []
        for r in range(rounds):
            # The single CPU moves round the set, so no one busy core decides.
            cpu = str(cpus_all[r % width])
            for cpus, times in ((cpu, one), (CPUS, many)):
                t, d, steal = timed(name, cpus)
                times.append(t)
                digests.add(d)
                if times is many:
                    stolen.append(steal)
        ratio = statistics.median(one) / statistics.median(many)
        same = "same bits" if len(digests) == 1 else "BITS DIFFER"
        print(f"{name:14s} 1 thread {statistics.median(one) * 1e3:9.1f} ms "
              f"({min(one) * 1e3:.1f}-{max(one) * 1e3:.1f})  "
              f"{width} threads {statistics.median(many) * 1e3:9.1f} ms "
              f"({min(many) * 1e3:.1f}-{max(many) * 1e3:.1f})  "
              f"1/{width} = {ratio:5.2f}"
              + (f" (goal >= {goal})" if goal else "") + f"  {same}  "
              f"load {os.getloadavg()[0]:.2f}  host steal during {width} threads "
              f"{100 * min(stolen):.0f}-{100 * max(stolen):.0f} %", flush=True)
        if goal and ratio < goal:
            short.append(f"{name}: {ratio:.2f} < {goal}")
        if len(digests) != 1:
            short.append(f"{name}: results differ between thread counts")
    print(speeds(cpus_all))
    for s in short:
        print("SHORT:", s)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--child":
        child(sys.argv[2])
    else:
        main(sys.argv[1:] or list(CASES))
