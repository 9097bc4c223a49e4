"""Reading a 1 MB settings document: brenvald's JSON reader against json.loads.

The document is a run's settings as the Python package writes them (an island
model of genetic algorithms on a long real genome). brenvald's reader is timed
three ways: the value tree alone, the typed settings root (every key checked,
paths and positions kept), and the root together with the settings text that
checkpoints compare. The reader is the C++ program build/json_read (configure
with -DBRENVALD_BENCH=ON to build it): the library's own part, so no ratio to a
Python parser is drawn.
"""

import json
import os
import subprocess
import sys
import tempfile

from timing import cpus, load

REPEATS = 20
HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("BRENVALD_BUILD", os.path.join(HERE, "..", "build"))


def document():
    genes = 8000
    island = {
        "type": "ga",
        "population_size": 100,
        "seed": 12345,
        "select": {"type": "tournament", "size": 3},
        "crossover": {"type": "simulated_binary", "eta": 15.0},
        "mutate": {"type": "polynomial", "rate": 0.0125, "count": None, "eta": 20.0},
        "crossover_rate": 0.9,
        "mutation_rate": 1.0,
        "scheme": {"type": "generational", "elitism": 2},
        "parallel_breeding": False,
    }
    islands = [dict(island, seed=k) for k in range(2300)]
    config = {
        "genome": {"type": "real", "bounds": [[-5.12 - k * 1e-3, 5.12 + k * 1e-3] for k in range(genes)]},
        "algorithm": {"type": "islands", "islands": islands, "topology": "ring", "interval": 10},
        "objectives": ["minimize"],
        "stop": {"generations": 1000, "target": 1e-8},
    }
    return json.dumps(config)


def main():
    text = document()
    print(f"settings document of {len(text)} bytes, best of {REPEATS}, {cpus()} CPU(s); {load()}")
    print(f"{'reader':<40} {'ms':>9} {'MB/s':>8}")

    def row(name, seconds):
        print(f"{name:<40} {seconds * 1e3:>9.2f} {len(text) / seconds / 1e6:>8.1f}")

    exe = os.path.join(BUILD, "json_read")
    if not os.path.exists(exe):
        print(f"(build/json_read missing: configure with -DBRENVALD_BENCH=ON and build it)")
        return
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        out = subprocess.run([exe, path, str(REPEATS)], check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    times = dict(line.split() for line in out.splitlines())
    row("brenvald value tree", float(times["parse"]))
    row("brenvald settings root", float(times["read_run"]))
    row("brenvald settings root + settings text", float(times["read_settings"]))


if __name__ == "__main__":
    sys.exit(main())
