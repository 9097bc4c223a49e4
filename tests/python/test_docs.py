"""The documentation's pages: their code runs, the reference covers every
public name, and the tables that state facts about the package hold."""

import csv
import importlib
import inspect
import json
import os
import pathlib
import re
import statistics
import sys

import numpy as np
import pytest

import brenvald as bv

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCS = ROOT / "docs"
SKIPPED = {"_build", "_generated", "gallery", "reference/api"}


def pages():
    # The folders the docs build writes are never entered: `make test` builds
    # the site beside the tests, which would find its files come and go.
    for folder, subfolders, files in os.walk(DOCS):
        here = pathlib.Path(folder).relative_to(DOCS)
        subfolders[:] = [d for d in subfolders if (here / d).as_posix() not in SKIPPED]
        yield from (pathlib.Path(folder) / f for f in files if f.endswith(".md"))


PAGES = sorted(pages())
BLOCK = re.compile(r"^```python\n(.*?)^```", re.S | re.M)

sys.path.insert(0, str(DOCS / "_ext"))
sys.path.insert(0, str(ROOT / "tools"))
import api_pages  # noqa: E402
import local_links  # noqa: E402
import docs_outputs  # noqa: E402


def blocks(page):
    return BLOCK.findall(page.read_text())


def test_the_guide_has_its_examples():
    # The usage examples that were the README's live in the guide now.
    assert len([b for p in PAGES if p.parent.name == "guide" for b in blocks(p)]) >= 12
    for name in ("one-objective", "gradient-methods", "several-objectives",
                 "bayesian-optimisation", "genetic-programming", "neat-and-control",
                 "checkpoints", "live-control", "parallel", "determinism", "defaults",
                 "history-and-plots", "processes", "search-spaces", "readable-laws",
                 "ask-tell"):
        assert (DOCS / "guide" / f"{name}.md").exists(), name


def test_the_guide_index_lists_its_pages_before_the_ports():
    # The index's opening promises the families, then the features, then the
    # pages for each library one may come from: each page is named in that
    # order, the ports last, so a new page is not filed among them by a glob.
    text = (DOCS / "guide" / "index.md").read_text()
    entries = re.search(r"```\{toctree\}\n(?::.*\n)*\n(.*?)```", text, re.S).group(1).split()
    assert entries[-1] == "coming-from-*", entries
    named = entries[:-1]
    pages = {p.stem for p in (DOCS / "guide").glob("*.md")} - {"index"}
    assert sorted(named) == sorted(p for p in pages if not p.startswith("coming-from-"))


def test_no_power_in_the_prose_reads_as_emphasis():
    # `10**g` written bare in a sentence is Markdown's bold: the stars vanish and
    # the words up to the next pair turn bold. Powers and products in prose go
    # in backticks; a bold phrase (**New here?**) starts and ends at a word.
    star = re.compile(r"[\w)\]]\*\*?[\w(]")
    found = []
    for page in PAGES + [ROOT / "README.md", ROOT / "CONTRIBUTING.md"]:
        text = re.sub(r"^(```|~~~).*?^\1", "", page.read_text(), flags=re.S | re.M)
        text = re.sub(r"(`+).+?\1", "", text, flags=re.S)
        text = re.sub(r"^    .*$", "", text, flags=re.M)
        found += [f"{page.name}: {text[max(0, m.start() - 20):m.end() + 20]!r}"
                  for m in star.finditer(text)]
    assert not found, found


@pytest.mark.parametrize("page", [p for p in PAGES if blocks(p)],
                         ids=lambda p: str(p.relative_to(DOCS)))
def test_a_page_runs_and_shows_what_it_prints(page, tmp_path):
    # A page's blocks run in order in one namespace, as a reader types them, and
    # the output shown under each is what it prints (none where it prints nothing).
    # Remake the shown outputs with tools/docs_outputs.py.
    printed = docs_outputs.run(page, tmp_path)
    differ = [f"block {i}: shown {block.shown!r}, printed {got!r}"
              for i, (block, got) in enumerate(zip(docs_outputs.blocks(page.read_text()),
                                                    printed))
              if not docs_outputs.matches(block.shown, got)]
    assert not differ, "\n".join(differ)


def test_no_output_is_shown_twice():
    # An output is shown once, in its Output block: a plain text block after it that
    # repeats it is a copy the reader takes for another run's.
    twice = []
    for page in PAGES:
        text = page.read_text()
        for block in docs_outputs.blocks(text):
            if block.shown is None:
                continue
            after = re.match(r"\s*(?:\w+:?\s*)?```text\n(.*?)^```", text[block.output_end:],
                             re.S | re.M)
            if after and after.group(1).strip() == block.shown.strip():
                twice.append(f"{page.relative_to(DOCS)}: {block.shown.splitlines()[0]}")
    assert not twice, twice


@pytest.mark.parametrize("shown, printed, same", [
    (None, "", True),
    (None, "\n", True),
    (None, "1.0\n", False),
    ("1.0\n", "1.0\n", True),
    ("1.0\n", "1.0  \n\n", True),
    ("1.0\n", "1.00\n", False),
    ("1.0\n2.0\n", "1.0\n", False),
    ("best 0.5  \u2026 s\n", "best 0.5  0.02 s\n", True),
    ("best 0.5  \u2026 s\n", "best 0.6  0.02 s\n", False),
    ("\u2026\n", "anything at all\n", True),
    ("\u2026\n", "one line\nand another\n", False),
])
def test_what_a_shown_output_stands_for(shown, printed, same):
    assert docs_outputs.matches(shown, printed) is same


def test_outputs_are_remade_keeping_what_varies():
    page = ("```python\nprint(1)\n```\n\n" + docs_outputs.OUTPUT_HEAD + "2\n```\n\ntext\n"
            "```python\nx = 1\n```\n" + "\n" + docs_outputs.OUTPUT_HEAD + "stale\n```\n"
            "```python\nprint('t', 3)\n```\n\n" + docs_outputs.OUTPUT_HEAD + "t \u2026\n```\n"
            "```python\nprint('new')\n```\nend\n")
    remade = docs_outputs.rewrite(page, ["1\n", "", "t 4\n", "new\n"])
    assert remade == ("```python\nprint(1)\n```\n\n" + docs_outputs.OUTPUT_HEAD + "1\n```\n"
                      "\ntext\n```python\nx = 1\n```\n"
                      "```python\nprint('t', 3)\n```\n\n" + docs_outputs.OUTPUT_HEAD
                      + "t \u2026\n```\n"
                      "```python\nprint('new')\n```\n\n" + docs_outputs.OUTPUT_HEAD
                      + "new\n```\nend\n")
    assert [b.shown for b in docs_outputs.blocks(remade)] == ["1\n", None, "t \u2026\n", "new\n"]


def test_the_guide_says_where_a_front_may_be_short():
    page = " ".join((DOCS / "guide" / "several-objectives.md").read_text().split())
    doc = " ".join(bv.optimal_front.__doc__.split())
    for words in ("C2-DTLZ2, C3-DTLZ1, C3-DTLZ4, DC1- and DC3-DTLZ, MW8 and WFG2",
                  "8192 lattice points per point asked and 2^26 in all",
                  "may be fewer than asked"):
        assert words in doc and words in page, words


def public_modules():
    found = {"brenvald": bv}
    for module in list(found.values()) + [bv.problems]:
        for name in dir(module):
            value = getattr(module, name)
            if inspect.ismodule(value) and value.__name__.startswith("brenvald.") \
                    and not name.startswith("_") and hasattr(value, "__all__") \
                    and (name in getattr(module, "__all__", ()) or module is bv.problems):
                found[value.__name__] = value
    return found


def test_every_public_name_has_a_reference_entry(tmp_path):
    api_pages.write(tmp_path)
    text = "\n".join(p.read_text() for p in tmp_path.glob("*.rst"))
    documented = {m for _page, _title, m, _how, _lead in api_pages.PAGES}
    modules = public_modules()
    assert set(modules) >= {"brenvald", "brenvald.gp", "brenvald.neat", "brenvald.problems",
                            "brenvald.problems.binary", "brenvald.problems.multi"}
    assert set(modules) <= documented, set(modules) - documented
    missing = []
    for modname, module in modules.items():
        for name in module.__all__:
            if name.startswith("__"):
                continue
            full = f"{modname}.{name}"
            if not re.search(rf"(:: {re.escape(full)}$|``{re.escape(full)}``:|"
                             rf":: {re.escape(name)}\n   :module: {re.escape(modname)}$)",
                             text, re.M):
                missing.append(full)
    assert not missing, missing


def test_every_constant_has_words_of_its_own(tmp_path):
    # autodoc shows a number's type's help under it (that of `int`), so each
    # constant is written out with its own sentence.
    api_pages.write(tmp_path)
    text = "\n".join(p.read_text() for p in tmp_path.glob("*.rst"))
    assert "autodata" not in text
    for modname, module in public_modules().items():
        for name in module.__all__:
            value = getattr(module, name)
            if name.startswith("__") or inspect.ismodule(value) or callable(value):
                continue
            full = f"{modname}.{name}"
            words = api_pages.CONSTANTS.get(full, "")
            assert words and words != type(value).__doc__, full
            assert (f".. data:: {name}\n   :module: {modname}\n   :value: {value!r}\n\n"
                    f"   {words}") in text, full


def test_every_class_and_function_has_help():
    for modname, module in public_modules().items():
        for name in module.__all__:
            value = getattr(module, name)
            if inspect.isclass(value) or inspect.isroutine(value):
                assert (value.__doc__ or "").strip(), f"{modname}.{name}"


def keys_of(section):
    text = (DOCS / "reference" / "results.md").read_text()
    part = text.split(f"## {section}")[1].split("\n## ")[0]
    return set(re.findall(r"^\| `(\w+)` \|", part, re.M))


def test_the_result_keys_page_lists_every_key():
    one = bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=bv.Ga(seed=1),
                 stop=bv.Stop(generations=2), fitness=lambda x: float(np.sum(x * x)))
    several = bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 4), algorithm=bv.Nsga2(seed=1),
                     problem=bv.problems.multi.Zdt1(variables=4), stop=bv.Stop(generations=2))
    assert keys_of("One objective") == set(one)
    assert keys_of("Several objectives") == set(several)


def test_the_charts_draw_the_figures_of_the_page():
    # Every ratio a chart draws is a figure of the benchmark page, under its area.
    page = (DOCS / "benchmarks.md").read_text()
    sections = dict(re.findall(r"^## ([^\n]*)\n(.*?)(?=^## |\Z)", page, re.S | re.M))
    with open(DOCS / "_data" / "ratios.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert rows
    for row in rows:
        area = [body for title, body in sections.items() if title.startswith(row["area"])]
        assert area, row["area"]
        figure = f"{float(row['ratio']):g}×"
        assert figure in area[0], (row, figure)


# A link as the pages' link finders read it: the address ends at the first
# character outside this set, so a ":" past the host or a "<" cuts it short.
LINK = re.compile(r"https?://[A-Za-z0-9.-]+(/[A-Za-z0-9/()%+._~=?&#-]*)?")


def documented_texts():
    for page in PAGES:
        yield str(page.relative_to(DOCS)), page.read_text()
    for name, module in public_modules().items():
        for key, value in vars(module).items():
            if not key.startswith("_") and getattr(value, "__doc__", None) \
                    and str(getattr(value, "__module__", "")).startswith("brenvald"):
                yield f"{name}.{key}", value.__doc__


def test_the_site_check_finds_each_link_off_its_files_and_anchors(tmp_path):
    pages = {
        "index.html": '<h1 id="top">t</h1><a href="#top">ok</a><a href="a.html#x">ok</a>'
                      '<a href="sub/">ok</a><a href="https://example.org/b.html">off</a>'
                      '<a href="mailto:x@y.z">off</a><a href="a.html#y">anchor</a>'
                      '<a href="b.html">file</a><img src="_images/c.png" alt="c">',
        "a.html": '<p id="x"></p><a href="index.html#top">ok</a><a href="#gone">anchor</a>',
        "sub/index.html": '<a href="../a.html">ok</a><a href="../a%20b.html">file</a>',
    }
    for name, text in pages.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    assert local_links.broken(tmp_path) == [
        "a.html: #gone: no such anchor",
        "index.html: a.html#y: no such anchor",
        "index.html: b.html: no such file",
        "index.html: _images/c.png: no such file",
        "sub/index.html: ../a%20b.html: no such file",
    ]


def test_every_external_link_reads_whole():
    cut = []
    for where, text in documented_texts():
        for line in text.splitlines():
            for start in re.finditer(r"https?://", line):
                rest = re.split(r"[\s`'\"\]]", line[start.start():], maxsplit=1)[0].rstrip(".,")
                rest = rest[:-1] if rest.endswith(")") and rest.count(")") > rest.count("(") \
                    else rest
                found = LINK.match(rest)
                if found is None or found.group(0) != rest or rest.endswith("-"):
                    cut.append(f"{where}: {rest}")
    assert not cut, cut


def lbfgsb_handle_setting(name, value):
    seen = []

    def control(running, generation, *rest):
        if generation == 1:
            try:
                setattr(running, name, value)
                seen.append(getattr(running, name))
            except AttributeError as error:
                seen.append(error)

    bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * 3), algorithm=bv.Lbfgsb(),
           stop=bv.Stop(generations=3), fitness=lambda x: float(np.sum(x * x)),
           control=control)
    return seen[0]


def stop_fields_named_in_getting_started():
    text = (DOCS / "getting-started.md").read_text()
    line = text[text.index("- The **stop** conditions"):].split("\n- ")[0]
    return re.findall(r"`([a-z_]+)`", line)


def stored_points(problem, side):
    """The distinct points of each stored run of the defaults suite, by seed."""
    rows = (json.loads(line) for line in
            (ROOT / "bench" / "results" / "defaults_suite.jsonl").read_text().splitlines())
    return sorted(r["points"] for r in rows if r.get("problem") == problem
                  and r.get("side") == side and "points" in r)


def evaluations_spent(algorithm, budget, objectives=1, genes=2):
    # What a generational run spends under an evaluation budget it can't meet exactly.
    def fitness(x):
        scores = [float(x @ x), float((x - 1) @ (x - 1))][:objectives]
        return scores if objectives > 1 else scores[0]
    return bv.run(genome=bv.Real(bounds=[(-2.0, 2.0)] * genes), algorithm=algorithm,
                  objectives=["minimize"] * objectives, fitness=fitness,
                  stop=bv.Stop(evaluations=budget)).evaluations


def onemax_best(algorithm):
    result = bv.run(genome=bv.Binary(length=60), algorithm=algorithm, objectives=["maximize"],
                    fitness=lambda bits: float(bits.sum()), stop=bv.Stop(generations=10),
                    history=True)
    return result.best_genome.tolist(), result.history.best_fitness.tolist()


def stop_reasons_named():
    text = " ".join((DOCS / "reference" / "results.md").read_text().split())
    part = text.split("`stop_reason` is the name")[1].split("A staged run")[0]
    return set(re.findall(r'`"(\w+)"`', part))


def stop_reason_of(algorithm, **options):
    return bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=algorithm,
                  fitness=lambda x: float(np.sum(x * x)), **options).stop_reason


def trust_constr_port(method, budget):
    # The trust-constr port of coming-from-scipy: the best's value after each generation.
    from scipy.optimize import Bounds, LinearConstraint, NonlinearConstraint, rosen
    linear = LinearConstraint([[1, 2], [2, 1]], [-np.inf, 1], [1, 1])
    nonlinear = NonlinearConstraint(lambda x: [x[0] ** 2 + x[1], x[0] ** 2 - x[1]], -np.inf, 1)
    history = bv.run(genome=bv.Real(bounds=Bounds([0, -0.5], [1.0, 2.0])),
                     algorithm=bv.Mma(initial_genome=[0.5, 0], method=method), fitness=rosen,
                     constraints=[linear, nonlinear], stop=bv.Stop(evaluations=budget),
                     history=True).history
    return history.evaluations, history.best_fitness


def first_reaching(method, budget, value):
    evaluations, best = trust_constr_port(method, budget)
    return int(evaluations[np.argmax(best < value)]) if np.any(best < value) else None


def best_genome_dtype(genome):
    return bv.run(genome=genome, algorithm=bv.Ga(seed=1, population_size=4),
                  fitness=lambda x: float(np.sum(x)), stop=bv.Stop(generations=1)
                  ).best_genome.dtype.name


def page_says(page, words):
    return words in " ".join((DOCS / "guide" / page).read_text().split())


def page_says_in(page, words):
    return words in " ".join((DOCS / page).read_text().split())


def refusal(call):
    try:
        call()
    except ValueError as error:
        return str(error)
    return None


def bo_one_at_a_time(design):
    # Whether, after the design, a point goes out once one of a batch of 3 is told.
    loop = bv.AskTell(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), stop=bv.Stop(evaluations=14),
                      algorithm=bv.Bo(seed=1, batch=3, initial_points=4))
    score = lambda x: float(x @ x)  # noqa: E731
    if design == "ask":
        loop.tell([score(x) for x in loop.ask()])
    else:
        for ticket, x in [loop.ask_one() for _ in range(4)]:
            loop.tell_one(ticket, score(x))
    out = [loop.ask_one() for _ in range(3)]
    loop.tell_one(out[0][0], score(out[0][1]))
    return loop.ask_one() is not None


def held_once(algorithm, generations):
    """A run's front rows and its population's non-dominated members, where the front is
    those members each genome once, genomes of equal objectives (the second gene is not
    scored) each a row; None where it is not."""
    result = bv.run(genome=bv.Real(bounds=[(-2, 2)] * 2), algorithm=algorithm,
                    objectives=["minimize", "minimize"], stop=bv.Stop(generations=generations),
                    fitness=lambda x: [float(x[0] ** 2), float((x[0] - 1) ** 2)])
    values, genomes = result.population.objectives, result.population.genomes
    no_worse = (values[None, :, :] <= values[:, None, :]).all(axis=2)
    better = (values[None, :, :] < values[:, None, :]).any(axis=2)
    members = ~(no_worse & better).any(axis=1)
    kept = np.unique(genomes[members], axis=0)
    same = np.array_equal(np.unique(result.front_genomes, axis=0), kept) \
        and len(result.front_genomes) == len(kept) \
        and len(np.unique(result.front_objectives, axis=0)) <= len(kept)
    return (len(result.front_genomes), int(members.sum())) if same else None


def refused(error, call):
    try:
        call()
    except error:
        return True
    return False


# What the pages say, held against what the package does.
@pytest.mark.parametrize("statement, holds", [
    ("defaults: Tchebycheff keeps 43 of 70 points (34 at worst, 54 inverted) on the scaled "
     "DTLZ2 of 5 objectives",
     lambda: "43 distinct points of 70 (34 on the worst of 10 seeds; 54 on the inverted rows) "
             "on the scaled DTLZ2 of 5" in (DOCS / "guide" / "defaults.md").read_text()
     and (lambda p: (len(p), p[0], statistics.median(p)) == (10, 34, 43))(
         stored_points("sdtlz2_5", "moead_tch"))
     and statistics.median(stored_points("sdtlz2_5", "moead_tch_inverted")) == 54),
    ("getting-started: the stop conditions are Stop's fields",
     lambda: set(stop_fields_named_in_getting_started())
     == set(inspect.signature(bv.Stop).parameters)),
    ("live-control: L-BFGS-B's memory can be set",
     lambda: lbfgsb_handle_setting("memory", 3) == 3),
    ("live-control: L-BFGS-B's counters are read-only",
     lambda: isinstance(lbfgsb_handle_setting("iterations", 3), AttributeError)),
    ("defaults: to_json shows the package's defaults filled in",
     lambda: '"population_size"' in bv.Run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 4),
                                           algorithm=bv.Ga(seed=1),
                                           stop=bv.Stop(generations=10)).to_json()),
    ("one-objective: a Ga of 15 under a budget of 40 makes 45",
     lambda: page_says("one-objective.md",
                       "`bv.Ga(population_size=15)` under `Stop(evaluations=40)` makes 45")
     and evaluations_spent(bv.Ga(population_size=15, seed=1), 40) == 45),
    ("Stop: De under the package's defaults spends the budget exactly, but on islands",
     lambda: "De under the package's defaults (not on Islands), never make more" in " ".join(
         bv.Stop.__doc__.split())
     and evaluations_spent(bv.De(seed=1, polish=0), 1001) == 1001
     and evaluations_spent(bv.Islands(seed=1, islands=[bv.De(seed=1), bv.De(seed=2)]),
                           1001) == 1002),
    ("coming-from-pymoo: Nsga2 of 40 under a budget of 430 makes 440",
     lambda: page_says("coming-from-pymoo.md", "ten generations and 440 calls")
     and evaluations_spent(bv.Nsga2(population_size=40, seed=1), 430, objectives=2) == 440),
    ("defaults: a De of 30 whose phase leaves too little for the polish stops short of B",
     lambda: page_says("defaults.md", "`bv.De(population_size=30)` on 6 genes under "
                                      "`Stop(evaluations=101)` stops at 90")
     and evaluations_spent(bv.De(population_size=30, seed=1), 101, genes=6) == 90),
    ("defaults: a De of 30 whose budget is too small for a polish makes whole generations",
     lambda: page_says("defaults.md", "(De alone then spends B, or whole generations with a "
                                      "`population_size` given)")
     and evaluations_spent(bv.De(population_size=30, seed=1), 101, genes=10) == 120
     and evaluations_spent(bv.De(seed=1), 101, genes=10) == 101),
    ("getting-started: a value judged as the run starts is named by its setting",
     lambda: page_says_in("getting-started.md", "`bv.Cmaes(initial_step=-1)`: \"invalid setting "
                          "`initial_step`: must be greater than 0 and at most 1, got -1\"")
     and refusal(lambda: bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 2),
                                algorithm=bv.Cmaes(initial_step=-1), fitness=lambda x: 0.0,
                                stop=bv.Stop(generations=2)))
     == "invalid setting `initial_step`: must be greater than 0 and at most 1, got -1"),
    ("ask-tell: Bo's design told by ask and tell keeps the barrier for one batch more",
     lambda: page_says("ask-tell.md", "A design told by `ask()` and `tell()` keeps the barrier "
                                      "for one batch more")
     and [bo_one_at_a_time(design) for design in ("ask", "ask_one")] == [False, True]),
    ("ask-tell: AskTell takes the settings the page names",
     lambda: page_says("ask-tell.md", "`AskTell` takes the settings of `bv.run` without a "
                                      "fitness: `genome`, `algorithm`, `objectives`, `stop` (or a "
                                      "`config`), `constraints`, `combined_gradient`, "
                                      "`checkpoint`, `checkpoint_every`, `resume`, `history`, "
                                      "`reference` and `control`")
     and list(inspect.signature(bv.AskTell).parameters) == [
         "config", "genome", "algorithm", "objectives", "stop", "constraints",
         "combined_gradient", "checkpoint", "checkpoint_every", "resume", "history",
         "reference", "control"]),
    ("parallel: the eigh figures are those of the benchmarks' table it links to",
     lambda: (lambda row: page_says("parallel.md", f"`eigh` ran {row[4].rstrip('×')} times as "
                                    f"fast as the serial run with `parallel=True` on BLAS's")
              and page_says("parallel.md", f"and {row[5].rstrip('×')} times as fast with"))(
         [c.strip() for c in re.search(r"^\| `parallel=True` \|(.*)\|$", (
             DOCS / "benchmarks.md").read_text().split("| route | product, 4 BLAS threads")[1],
             re.M).group(1).split("|")])),
    ("coming-from-pymoo: the getting-started port ends at 440 calls of a budget of 430",
     lambda: page_says("coming-from-pymoo.md", "the first port's 440 calls")
     and page_says("coming-from-pymoo.md", "after ten generations and 440 calls")
     and bv.run(genome=bv.Real(bounds=[(-2, 2), (-2, 2)]),
                algorithm=bv.Nsga2(seed=1, population_size=40),
                objectives=["minimize", "minimize"],
                fitness=lambda x: [100 * (x[0] ** 2 + x[1] ** 2), (x[0] - 1) ** 2 + x[1] ** 2],
                constraints=[lambda x: [2 * (x[0] - 0.1) * (x[0] - 0.9) / 0.18,
                                        -20 * (x[0] - 0.4) * (x[0] - 0.6) / 4.8]],
                stop=bv.Stop(evaluations=430)).evaluations == 440),
    ("coming-from-deap: the OneMax port ends at 7,600 calls of a budget of 7,585",
     lambda: page_says("coming-from-deap.md", "7,600 calls for OneMax's 7,585")
     and bv.run(genome=bv.Binary(length=100), algorithm=bv.Ga(seed=1),
                objectives=["maximize"], fitness=lambda bits: float(np.sum(bits)),
                stop=bv.Stop(evaluations=7585)).evaluations == 7600),
    ("one-objective: every class the table of algorithms names is the package's",
     lambda: (lambda names: len(names) > 30 and all(hasattr(bv, n) for n in names))(set(
         re.findall(r"`([A-Z][A-Za-z0-9]+)`", (DOCS / "guide" / "one-objective.md").read_text()
                    .split("| algorithm | class | its parts |")[1].split("\n\n")[0])))),
    ("coming-from-pymoo: (xl, xu) of two genes is never read as pairs",
     lambda: page_says("coming-from-pymoo.md", "of two genes it reads either way and is never "
                                               "guessed")
     and refused(ValueError, lambda: bv.Real(bounds=([0.0, 1.0], [2.0, 3.0])))
     and refused(ValueError, lambda: bv.Real(bounds=np.array([[0.0, 1.0], [2.0, 3.0]])))),
    ("several-objectives: the front holds each genome once, and equal objectives twice",
     lambda: page_says("several-objectives.md", "It holds each genome once: `bv.Moead`")
     and page_says("coming-from-pymoo.md", "each genome once (`bv.Moead` can hold one for "
                                           "several rows of weights)")
     # Moead's population at 3 generations holds 20 non-dominated members, 14 genomes.
     and held_once(bv.Moead(seed=1, weights=bv.das_dennis(2, 19)), 3) == (14, 20)
     and held_once(bv.Nsga2(seed=1, population_size=20), 15) == (20, 20)),
    ("coming-from-pymoo: the getting-started operators are Nsga2's defaults on real genes",
     lambda: page_says("coming-from-pymoo.md", "which are `bv.Nsga2`'s defaults on real genes")
     and (lambda run: run(None).front_objectives.tobytes() == run(bv.Variation(
         crossover=bv.SimulatedBinaryCrossover(eta=15), crossover_rate=0.9,
         mutate=bv.PolynomialMutation(eta=20))).front_objectives.tobytes())(
         lambda variation: bv.run(genome=bv.Real(bounds=[(-2, 2), (-2, 2)]),
                                  algorithm=bv.Nsga2(seed=1, population_size=12,
                                                     variation=variation),
                                  objectives=["minimize", "minimize"],
                                  fitness=lambda x: [float(x[0] ** 2), float((x[0] - 1) ** 2
                                                                             + x[1] ** 2)],
                                  stop=bv.Stop(generations=5)))
     and all(refused(TypeError, lambda: bv.Nsga2(**{name: True}))
             for name in ("crossover", "mutation", "eliminate_duplicates"))),
    ("coming-from-scipy: on_generation's text is refused, even an empty one",
     lambda: page_says("coming-from-scipy.md", "a text, even an empty one, is refused")
     and all(refused(TypeError, lambda: bv.run(
         genome=bv.Real(bounds=[(0.0, 1.0)]), algorithm=bv.Ga(seed=1, population_size=4),
         fitness=lambda x: float(x[0]), stop=bv.Stop(generations=2),
         on_generation=lambda *args: text)) for text in ("stop", ""))),
    ("coming-from-deap: a Ga on bits takes the defaults the page names",
     lambda: page_says("coming-from-deap.md", "with tournaments of two and a population of 100")
     and page_says("coming-from-deap.md", "(`MuPlusLambda`), and a child equal to a genome")
     and onemax_best(bv.Ga(seed=1)) == onemax_best(bv.Ga(
         seed=1, population_size=100, select=bv.Tournament(size=2),
         crossover=bv.PointCrossover(points=2), scheme=bv.MuPlusLambda(offspring=100),
         eliminate_duplicates=True))),
    ("results: the stop reasons the page names are the module's, as runs end",
     lambda: stop_reasons_named() == {"generations", "evaluations", "target", "time",
                                      "stagnation", "converged", "aborted", "stalled"}
     and stop_reason_of(bv.NelderMead(seed=1), stop=bv.Stop(generations=10**5)) == "converged"
     and stop_reason_of(bv.Ga(seed=1, population_size=4), stop=bv.Stop(generations=5),
                        on_generation=lambda *a: False) == "aborted"),
    ("coming-from-scipy: gcmma leaves the trust-constr port's start after 420 calls, mma "
     "reaches its answer within 150",
     lambda: page_says("coming-from-scipy.md", "still ends this port at its start after 150 "
                                               "calls")
     and page_says("coming-from-scipy.md", "reaches the answer after 420; the classic "
                                           "method \"mma\" reaches it within 150")
     and first_reaching("gcmma", 600, 0.3428) == 420
     and trust_constr_port("gcmma", 150)[1][-1] == 6.5
     and (first_reaching("mma", 150, 0.3428) or 151) <= 150),
    ("results: a best genome's dtype is the one the page names for its genome",
     lambda: "float64 for `Real` and `AdaptiveReal`, its genes without the step; int64 for "
             "`Integer` and `Permutation`; bool for `Binary`" in " ".join(
                 (DOCS / "reference" / "results.md").read_text().split())
     and [best_genome_dtype(g) for g in (
         bv.Real(bounds=[(0, 1)] * 2), bv.AdaptiveReal(bounds=[(0, 1)] * 2, initial_step=0.1),
         bv.Integer(bounds=[(0, 3)] * 2), bv.Permutation(length=3), bv.Binary(length=3))]
     == ["float64", "float64", "int64", "int64", "bool"]),
    ("Stop: a target is reached by a feasible best only",
     lambda: "reaches this value, the best feasible" in " ".join(bv.Stop.__doc__.split())
     and [bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2),
                 algorithm=bv.Ga(seed=1, population_size=6),
                 fitness=lambda x: (float(x @ x), violation),
                 stop=bv.Stop(target=0.5, generations=20)).stop_reason
          for violation in (1.0, 0.0)] == ["generations", "target"]),
    ("defaults: to_json refuses the sweep's settings the page names, at any value, but zeros "
     "that turn the polish or sweep off",
     lambda: page_says("defaults.md", "or `polish_sweep_refine` other than 0, or "
                       "`polish_sweep_idle`, `polish_sweep_away`, `polish_sweep_fine` or "
                       "`polish_sweep_fine_early` at any value, is refused by `to_json()`")
     and all(refused(ValueError, lambda: bv.Run(genome=REALS, algorithm=bv.De(**{name: value}),
                                                stop=BUDGET).to_json())
             for name, values in (("polish", (0.1,)), ("polish_sweep", (4,)),
                                  ("polish_sweep_refine", (2,)), ("polish_sweep_idle", (0, 2)),
                                  ("polish_sweep_away", (False, True)),
                                  ("polish_sweep_fine", (False, True)),
                                  ("polish_sweep_fine_early", (False, True)))
             for value in values)
     and not any(refused(ValueError, lambda: bv.Run(genome=REALS, algorithm=bv.De(**{name: 0}),
                                                    stop=BUDGET).to_json())
                 for name in ("polish", "polish_sweep", "polish_sweep_refine"))),
    ("coming-from-optuna: every algorithm of Real genomes but Mma takes a Space",
     lambda: page_says("coming-from-optuna.md", "every algorithm of Real genomes but `bv.Mma` "
                                                "take a space too")
     and [refused(TypeError, lambda: bv.run(
         genome=bv.Space({"x": bv.Uniform(-1, 1)}), algorithm=algorithm,
         fitness=lambda p: p["x"] ** 2, stop=bv.Stop(generations=2)))
          for algorithm in (bv.Mma(), bv.Lbfgsb(), bv.NelderMead(seed=1))]
     == [True, False, False]),
    ("results: the keys of De's polish are those the page names",
     lambda: (lambda named: all(set(bv.run(
         genome=bv.Real(bounds=[(-3.0, 3.0)] * 3), algorithm=bv.De(seed=1, **options),
         fitness=lambda x: float(x @ x), stop=bv.Stop(evaluations=budget)).polish) <= named
         for options, budget in (({}, 2000), ({"polish_sweep": 0}, 2000), ({}, 100))))(set(
             re.findall(r"`(\w+)`", " ".join((DOCS / "reference" / "results.md").read_text()
                                              .split()).split("run with its polish adds")[1]
                        .split("A run given")[0])))),
    ("problems: G20's help says its best point is infeasible",
     lambda: "breaks the constraints by 0.144" in " ".join(bv.problems.G20.__doc__.split())),
])
def test_the_pages_statements_hold(statement, holds):
    assert holds(), statement


def written(genome, algorithm, stop=None, objectives=1):
    # The algorithm's record as bv.Run writes it, defaults filled in.
    return json.loads(bv.Run(genome=genome, algorithm=algorithm, objectives=["minimize"]
                             * objectives, stop=stop or bv.Stop(generations=10)).to_json()
                      )["algorithm"]


REALS = bv.Real(bounds=[(-1.0, 1.0)] * 4)
BUDGET = bv.Stop(evaluations=5000)


# The defaults table's rows, each the words it says and what bv.Run writes for them.
@pytest.mark.parametrize("words, record, expected", [
    ("on a Real `Tournament(size=2)` with `shuffled_tournaments=True`",
     lambda: written(REALS, bv.Ga()),
     {"select": {"type": "tournament", "size": 2}, "shuffled_tournaments": True,
      "mutation_rate": 0.9, "eliminate_duplicates": True,
      "scheme": {"type": "mu_plus_lambda", "lambda": 100}}),
    ("on a Permutation 0.7 and 0.2", lambda: written(bv.Permutation(length=6), bv.Ga()),
     {"crossover": {"type": "order"}, "mutate": {"type": "inversion"}, "crossover_rate": 0.7,
      "mutation_rate": 0.2, "select": {"type": "tournament", "size": 3}}),
    ("Binary: `PointCrossover(points=2)` for `Ga`", lambda: written(bv.Binary(length=8), bv.Ga()),
     {"crossover": {"type": "point", "points": 2}, "select": {"type": "tournament", "size": 2},
      "mutate": {"type": "bit_flip", "rate": 0.125}}),
    ("`UniformCrossover()` for the several-objective algorithms",
     lambda: [written(bv.Binary(length=8), a(), objectives=2)["variation"]["crossover"]
              for a in (bv.Nsga2, bv.Nsga3, bv.Spea2, bv.SmsEmoa, bv.Moead)],
     [{"type": "uniform"}] * 5),
    ("Integer: `UniformMutation()`", lambda: written(bv.Integer(bounds=[(0, 5)] * 4), bv.Ga()),
     {"crossover": {"type": "uniform"}, "mutate": {"type": "uniform", "rate": 0.25}}),
    ("| `Pso`, `OpenEs`, `Es` | 40 particles; 50 samples; 15 parents and 100 children",
     lambda: [written(REALS, a()) for a in (bv.Pso, bv.OpenEs, bv.Es)],
     [{"population_size": 40}, {"population_size": 50}, {"parents": 15, "offspring": 100}]),
    ("(with one of the two given, the other at 7 children a parent)",
     lambda: [written(REALS, bv.Es(parents=10)), written(REALS, bv.Es(offspring=21))],
     [{"parents": 10, "offspring": 70}, {"parents": 3, "offspring": 21}]),
    ("at most 100 (100, 91, 84, 70, 56 for 2 to 6 objectives)",
     lambda: [len(written(REALS, a(), objectives=m)[key]) for a, key in (
         (bv.Nsga3, "reference_directions"), (bv.Moead, "weights")) for m in range(2, 7)],
     [100, 91, 84, 70, 56] * 2),
    ("for `Nsga3` on a Real `Variation(crossover=SimulatedBinaryCrossover(eta=20), "
     "mutation_rate=0.9)`", lambda: written(REALS, bv.Nsga3(), objectives=3)["variation"],
     {"crossover": {"type": "simulated_binary", "eta": 20}, "mutation_rate": 0.9}),
    ("`normalize=True`, `nadir=\"extremes\"`", lambda: written(REALS, bv.Moead(), objectives=2),
     {"decomposition": {"type": "tchebycheff"}, "normalize": True, "nadir": "extremes"}),
    ("with it off, no `nadir` is written",
     lambda: written(REALS, bv.Moead(normalize=False), objectives=2),
     {"normalize": False, "nadir": None}),
    ("| `Mma` method | \"gcmma\"", lambda: written(REALS, bv.Mma()), {"method": "gcmma"}),
    ("| `FirstOrder` | `Adam()`", lambda: written(REALS, bv.FirstOrder()),
     {"step": {"type": "adam"}}),
    ("`evaluate_mean=True`: each mean is scored",
     lambda: [written(REALS, bv.OpenEs(initial_mean=[0.1] * 4)).get("evaluate_mean"),
              written(REALS, bv.OpenEs()).get("evaluate_mean")], [True, None]),
    ("`score_initial_mean=True`: the first generation scores the start too",
     lambda: [written(REALS, bv.Cmaes(initial_mean=[0.1] * 4)).get("score_initial_mean"),
              written(REALS, bv.Cmaes()).get("score_initial_mean")], [True, None]),
    ("\"bipop\" when the stop names an evaluation budget",
     lambda: [written(REALS, bv.Cmaes(), BUDGET).get("restarts"),
              written(REALS, bv.Cmaes()).get("restarts")], ["bipop", None]),
    ("`CurrentToPBest(p=0.5, archive=2.6)`, `Shade(memory=100)`, `restarts=\"never\"`",
     lambda: written(REALS, bv.De(), BUDGET),
     {"strategy": {"p": 0.5, "archive": 2.6}, "control": {"memory": 100}, "restarts": "never",
      "l_shade": 5000, "evaluation_budget": 5000, "collapse_restart": 1e-6}),
    ("`CurrentToPBestRandomP(max_p=0.5, archive=1.0)`, `Shade(memory=6)`, 100 genomes, no "
     "restarts", lambda: [written(REALS, bv.De()), written(REALS, bv.De(asynchronous=True),
                                                           BUDGET)],
     [{"population_size": 100, "strategy": {"max_p": 0.5, "archive": 1.0},
       "control": {"memory": 6}, "restarts": "never"}] * 2),
    ("A `population_size` given does not shrink",
     lambda: written(REALS, bv.De(population_size=30), BUDGET),
     {"population_size": 30, "strategy": {"p": 0.5, "archive": 2.6}}),
    ("the neighbour move: `PolynomialMutation(eta=20)` at 1/n (Real), one bit, one integer",
     lambda: [written(g, bv.LocalSearch())["neighbor"] for g in (
         REALS, bv.Binary(length=8), bv.Integer(bounds=[(0, 5)] * 4), bv.Permutation(length=5))],
     [{"type": "polynomial", "rate": 0.25, "eta": 20}, {"type": "bit_flip", "count": 1},
      {"type": "uniform", "count": 1}, {"type": "inversion"}]),
])
def test_the_defaults_table_is_what_run_writes(words, record, expected):
    assert page_says("defaults.md", words)
    got = record()
    pairs = zip(got, expected) if isinstance(expected, list) else [(got, expected)]
    for one, wanted in pairs:
        if isinstance(wanted, dict):
            assert {k: one.get(k) for k in wanted} == wanted, words
        else:
            assert one == wanted, words


@pytest.mark.parametrize("genes", [1, 2, 3, 5, 10, 30, 100])
def test_des_first_population_follows_the_defaults_rule(genes):
    # From B / (25 n) genomes, at least max(40, n), at most max(40, 18 n), never more than B.
    assert page_says("defaults.md", "from B / (25 n) genomes, at least max(40, n), at most "
                                    "max(40, 18 n) and never more than B")
    genome = bv.Real(bounds=[(-1.0, 1.0)] * genes)
    for budget in (4, 39, 100, 1000, 2000 * genes, 2000 * genes + 25 * genes, 10**6):
        first = written(genome, bv.De(), bv.Stop(evaluations=budget))["population_size"]
        rule = min(max(round(budget / (25 * genes)), 40, genes), max(40, 18 * genes))
        assert first == min(rule, budget), budget


def stored_tables():
    # The benchmark notes whose table comes from runs kept in bench/results/.
    for note in sorted((DOCS / "_fragments").glob("bench-*.md")):
        heading = note.read_text().split("\n", 1)[0]
        found = re.search(r"`(bench/\w+\.py) --table ([^`]+)`", heading)
        if found:
            yield pytest.param(note, found.group(1), found.group(2).split(), id=note.name)


@pytest.mark.parametrize("note, script, files", list(stored_tables()))
def test_a_stored_table_is_what_its_files_give(note, script, files):
    # The heading names the files and repeats the threads and load they recorded,
    # and the table below it is the one they make.
    import subprocess
    done = subprocess.run([sys.executable, script, "--table", *files], cwd=ROOT,
                          capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    text = note.read_text()
    made = done.stdout.splitlines()
    assert made[0] in text.split("\n", 1)[0]
    table = [line for line in made if line.startswith("|")]
    assert table and "\n".join(table) in text


def settings_classes():
    import dataclasses
    exported = importlib.import_module("brenvald.settings")._EXPORTED
    named = [getattr(bv, n) for n in exported if dataclasses.is_dataclass(getattr(bv, n))] + [bv.problems.Sphere, bv.problems.multi.Zdt1,
                                                  bv.problems.G20]
    return [pytest.param(c, id=c.__name__) for c in named]


@pytest.mark.parametrize("cls", settings_classes())
def test_help_shows_the_settings_and_nothing_private(cls):
    # help() and the reference show the class's settings with their meaning and
    # defaults, called by keyword, and none of the record's machinery.
    import dataclasses
    import pydoc
    text = pydoc.render_doc(cls, renderer=pydoc.plaintext)
    for private in ("_type", "_keys", "_doc", "_defaults", "__dataclass", "__match_args__",
                    "Initialize self", "__post_init__", "__init_subclass__"):
        assert private not in text, private
    names = [f.name for f in dataclasses.fields(cls)]
    parameters = inspect.signature(cls).parameters
    assert list(parameters) == names
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for p in parameters.values())
    if names:
        # The signature, under "class ...": a line, or from Python 3.13 a parameter to a line
        # when long.
        lines = text.split("\n")[3:]
        end = next(i for i, line in enumerate(lines) if line.strip() == "|")
        shown = " |  " + "".join(line[4:].strip() + (" " if line.endswith(",") else "")
                                 for line in lines[:end])
        assert shown.startswith(f" |  {cls.__name__}(*, "), shown
        assert all(f"{n}: " in shown for n in names) and ": '" not in shown, shown
    for name in names:
        assert f"    {name}: " in text, name


def test_a_summary_of_several_lines_reads_as_one_paragraph():
    # A class's own summary over several lines shows each line at the margin, in
    # help() and as one paragraph in the reference, on every Python (the compiler
    # dedents docstrings only from 3.13).
    classes = [p.values[0] for p in settings_classes()]
    assert any("\n" in (c.__doc__ or "").split("\n\n")[0] for c in classes)
    for cls in classes:
        summary = (cls.__doc__ or "").split("\n\n")[0]
        assert all(line == line.lstrip() for line in summary.split("\n")), cls.__name__


def test_the_gallery_says_where_an_example_shows_its_output():
    # The gallery shows an example of one code block (no "# %%" cells) with its
    # output and pictures first, above the code; the header says so.
    header = " ".join((ROOT / "examples" / "GALLERY_HEADER.rst").read_text().split())
    assert "shown first, above its code" in header
    for example in sorted((ROOT / "examples").glob("*.py")):
        assert not re.search(r"^(# %%|#{20,})", example.read_text(), re.M), example.name


def test_the_examples_opening_texts_read_as_written_in_the_gallery():
    # The gallery reads an example's docstring as reStructuredText: a name in single
    # backticks turns italic there, and a command indented without "::" before it is
    # a quotation whose lines run together, "--" turned to a dash.
    import ast
    import docutils.core
    import docutils.nodes
    for example in sorted((ROOT / "examples").glob("*.py")):
        text = ast.get_docstring(ast.parse(example.read_text()), clean=False) or ""
        assert not re.search(r"(?<!`)`[^`]+`(?!`)", text), example.name
        tree = docutils.core.publish_doctree(
            text, settings_overrides={"report_level": 5, "halt_level": 5})
        assert not list(tree.findall(docutils.nodes.system_message)), example.name
        assert not list(tree.findall(docutils.nodes.block_quote)), example.name


@pytest.mark.parametrize("prop", [
    pytest.param(bv.RunningLbfgsb.converged, id="RunningLbfgsb.converged"),
    pytest.param(bv.gp.Tree.depth, id="Tree.depth"),
    pytest.param(bv.Space.genes, id="Space.genes"),
    pytest.param(bv.Policy.inputs, id="Policy.inputs"),
    pytest.param(bv.GaussianProcess.hyperparameters, id="GaussianProcess.hyperparameters"),
])
def test_the_reference_shows_a_property_help_as_written(prop):
    # A help opening "Why it stopped: ..." is no type and a text, as the docs'
    # Google-style reader takes it: the page says what help() says.
    pytest.importorskip("sphinx")
    from sphinx.ext.napoleon import Config
    from sphinx.ext.napoleon.docstring import GoogleDocstring
    from sphinx.util.docstrings import prepare_docstring
    import plain_docstrings
    lines = GoogleDocstring(prepare_docstring(prop.__doc__), Config(), what="property",
                            name="x", obj=prop).lines()
    plain_docstrings._process(None, "property", "x", prop, {}, lines)
    shown = " ".join(" ".join(lines).split())
    assert ":type:" not in shown
    assert shown.startswith(" ".join(prop.__doc__.split())[:40].replace("`", "``"))
