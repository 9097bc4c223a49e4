"""The runs a benchmark keeps in bench/results/ (JSON lines, a run a line), read back
for its table: from the files named, each run once, with the load it recorded.

`heading` is the first line `--table` prints; the page's heading repeats it, so the
page names its files and its load range is the stored runs' own (a test holds them
together). Runs stored before the load was recorded are counted as such.
"""

import json
import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent


def read(paths, key):
    """The runs of the JSON-lines files `paths`; a run (by `key(row)`) found twice is
    refused, as two files of the same runs would mix in one median."""
    rows, seen = [], {}
    for path in paths:
        with open(path) as fh:
            for line in fh:
                if not line.strip():
                    continue
                row = json.loads(line)
                k = key(row)
                if k in seen:
                    raise SystemExit(f"{path}: the run {k} is in {seen[k]} too: name the "
                                     "files of one table")
                seen[k] = path
                rows.append(row)
    return rows


def _shown(path):
    path = pathlib.Path(path).resolve()
    return str(path.relative_to(ROOT)) if path.is_relative_to(ROOT) else os.fspath(path)


def heading(script, paths, rows, threads="one thread per run"):
    """How the table was made: the command, with its files, and the threads and load
    average the stored runs recorded (`timing.spread` writes them with every run)."""
    loads = [r["load"] for r in rows if r.get("load") is not None]
    cpus = {r.get("cpus") for r in rows if r.get("load") is not None}
    text = (f"`{script} --table {' '.join(_shown(p) for p in paths)}`; {threads}; "
            f"{len(rows)} runs")
    if loads:
        text += f", load average {min(loads):.1f} to {max(loads):.1f} as they ended"
        if len(cpus) == 1 and None not in cpus:
            text += f" on {cpus.pop()} CPUs"
    if len(loads) < len(rows):
        text += f", load not recorded for {len(rows) - len(loads)} of {len(rows)} runs"
    return text
