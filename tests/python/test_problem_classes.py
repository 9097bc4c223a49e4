"""The problem classes of brenvald.problems are what tools/gen_problem_classes.py
writes from the module's tables, and their help says what every setting means."""

import dataclasses
import difflib
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import brenvald as bv
from brenvald import problems
from brenvald.problems import binary, multi

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGE = ROOT / "python" / "brenvald" / "problems"
MODULES = [problems, binary, multi]


@pytest.mark.long
def test_the_committed_classes_are_what_the_script_writes(tmp_path):
    env = dict(os.environ)
    # The script asks the module built for this test run.
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    subprocess.run([sys.executable, str(ROOT / "tools" / "gen_problem_classes.py"),
                    "--out", str(tmp_path)], check=True, env=env, timeout=300)
    for name in ("__init__.py", "binary.py", "multi.py"):
        written = (tmp_path / name).read_text().splitlines(keepends=True)
        committed = (PACKAGE / name).read_text().splitlines(keepends=True)
        diff = "".join(difflib.unified_diff(committed, written, f"committed/{name}",
                                            f"written/{name}", n=1))
        assert not diff, (f"{name} differs from what tools/gen_problem_classes.py writes; "
                          f"run it and commit the result:\n{diff[:3000]}")


def classes():
    return [getattr(m, name) for m in MODULES for name in m.__all__]


@pytest.mark.parametrize("cls", classes(), ids=lambda c: c.__name__)
def test_every_setting_says_what_it_means(cls):
    for f in dataclasses.fields(cls):
        text = cls._doc.get(f.name, "")
        assert len(text) > 20, f"{cls.__name__}.{f.name} has no meaning in its help"
        if f.default is None:
            assert "Default:" in text, f"{cls.__name__}.{f.name} names no default"
        assert " ".join(text.split()) in " ".join(cls.__doc__.split())


@pytest.mark.parametrize("cls, start, words", [
    (problems.Schwefel1_2, "Schwefel 1.2,", ["dimensions: int", "at least 1. Usual: 30."]),
    (problems.G05, "G05 of the CEC 2006", ["tolerance", "Default: 1e-4."]),
    (multi.Wfg4, "WFG4 of the WFG toolkit", [
        "The number of objectives, 2 to 6. Usual: 3.", "distance genes", "Usual: 20.",
        "Default: 4 for 2 objectives, 2 × (`objectives` − 1) for more.",
        "With objectives=3, distance=20: 24 real genes"]),
    (multi.Zdt3, "ZDT3 of the ZDT suite", ["at least 2. Usual: 30.", "Reference: E. Zitzler"]),
    (multi.Mw1, "MW1 of the MW suite", ["at least 3. Usual: 15."]),
    (multi.Dtlz2, "DTLZ2 of the DTLZ suite", ["Default: `objectives` + 9."]),
    (multi.Dtlz8, "DTLZ8", ["3 to 6", "Default: 10 × `objectives`."]),
    (multi.Dc2Dtlz1, "DC2-DTLZ1", ["Default: 0.9."]),
    (multi.DasCmop1, "DAS-CMOP1", ["Default: (0, 0.5, 0.5)."]),
    (binary.Trap, "Deceptive traps", ["Default: k − 1."]),
])
def test_help_names_the_problem_and_its_settings(cls, start, words):
    assert cls.__doc__.startswith(start)
    for w in words:
        assert w in " ".join(cls.__doc__.split()), w


def test_the_figures_in_the_help_are_the_modules():
    # The line of figures of DTLZ2 is the problem_info of its usual settings.
    info = bv.problem_info(multi.Dtlz2(objectives=3).to_json())
    assert len(info["bounds"]) == 12
    assert "With objectives=3: 12 real genes in [0, 1], 3 objectives to minimize, " \
           "no constraints." in " ".join(multi.Dtlz2.__doc__.split())


@pytest.mark.parametrize("problem", [
    bv.problems.Schwefel2_26(dimensions=10), bv.problems.G01(), bv.problems.Branin(),
    bv.problems.multi.Zdt1(variables=5), bv.problems.binary.OneMax(bits=5),
])
def test_optimum_is_the_one_the_problem_describes(problem):
    # The bit-string problems' info holds none: theirs comes from problem_optimum.
    info = problem.info()
    known = info["optimum"] if "optimum" in info else bv.problem_optimum(problem.to_json())
    got = problem.optimum()
    if known is None:
        assert got is None
        return
    assert (got["value"], got["proven"]) == (known["value"], known["proven"])
    assert np.array_equal(got["solutions"], known["solutions"])


# Each default a problem's help states, as a rule of the objective count m or the block
# size k, for the test below; None where the help asks for a value. A new form of words
# fails the test until it is here.
STATED = {
    "`objectives` + 4": lambda m, k: m + 4,
    "`objectives` + 9": lambda m, k: m + 9,
    "`objectives` + 12": lambda m, k: m + 12,
    "`objectives` + 19": lambda m, k: m + 19,
    "10 × `objectives`": lambda m, k: 10 * m,
    "4 for 2 objectives, 2 × (`objectives` − 1) for more": lambda m, k: 4 if m == 2
    else 2 * (m - 1),
    "10 for 2 to 5 objectives, 3 for 6": lambda m, k: 10.0 if m <= 5 else 3.0,
    "9 for 3 objectives, 12.5 for 5; for 2, 4 or 6 objectives give one":
        lambda m, k: {3: 9.0, 5: 12.5}.get(m),
    "0.4 for 3 objectives, 0.5 for the others": lambda m, k: 0.4 if m == 3 else 0.5,
    "0.225 for 3 and 5 objectives; for 2, 4 or 6 objectives give one":
        lambda m, k: 0.225 if m in (3, 5) else None,
    "k − 1": lambda m, k: k - 1,
    "k": lambda m, k: k,
}


def stated_defaults():
    """(class, field, the stated default) for every setting whose help states one."""
    import re
    found = []
    for cls in classes():
        for f in dataclasses.fields(cls):
            text = " ".join(cls._doc.get(f.name, "").split())
            match = re.search(r"Default: (.*)\.$", text)
            if f.default is None and match:
                found.append((cls, f.name, match.group(1)))
    return found


def stated_value(text, m, k):
    if text in STATED:
        return STATED[text](m, k)
    if text.startswith("("):
        return [float(v) for v in text[1:-1].split(", ")]
    return float(text)  # a plain number, else a form of words missing above


def objective_counts(cls):
    if "objectives" not in {f.name for f in dataclasses.fields(cls)}:
        return [None]
    least = 3 if "3 to 6" in cls._doc["objectives"] else 2
    return range(least, 7)


def what_it_computes(problem):
    info = problem.info()
    rng = np.random.default_rng(5)
    low, high = np.array(info["bounds"], dtype=float).T
    points = rng.uniform(low, high, (4, len(low)))
    if info["genome"] != "real":
        points = np.round(points)
    values = problem.evaluate(points)
    values = values if isinstance(values, tuple) else (values,)
    constraints = [problem.constraints(p) for p in points] if info["constraints"] else []
    return ([np.asarray(v).tobytes() for v in values], [c.tobytes() for c in constraints],
            np.asarray(info["bounds"], dtype=float).tobytes())


@pytest.mark.parametrize("cls, name, text", stated_defaults(),
                         ids=lambda v: v.__name__ if isinstance(v, type) else str(v)[:20])
def test_each_stated_default_is_what_the_module_takes(cls, name, text):
    required = {"objectives": None, "distance": 4, "blocks": 2, "k": 4, "bits": 8,
                "dimensions": 3, "variables": 10, "first_bits": 30, "substrings": 2}
    fields = {f.name for f in dataclasses.fields(cls)}
    needed = {f.name for f in dataclasses.fields(cls)
              if f.default is dataclasses.MISSING and f.default_factory is dataclasses.MISSING}
    used = 0
    for m in objective_counts(cls):
        given = {key: (m if key == "objectives" else required[key]) for key in needed}
        value = stated_value(text, m, given.get("k"))
        if value is None:
            with pytest.raises(ValueError, match="give one"):
                cls(**given).info()
            continue
        assert name in fields
        try:
            left_out = what_it_computes(cls(**given))
        except ValueError as e:
            if "give one" not in str(e):
                raise
            continue  # another setting has no default at this count
        used += 1
        written = what_it_computes(cls(**given, **{name: value}))
        assert left_out == written, f"{cls.__name__}.{name} with {m} objectives: not {value}"
    assert used, f"{cls.__name__}.{name}: no count at which the default applies"
