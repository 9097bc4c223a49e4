"""The package's `run`: the forms of its settings, its result, and what it does to
the callables it is given."""

import json
from concurrent.futures import Future, ThreadPoolExecutor

import numpy as np
import pytest

import brenvald as bv
from brenvald import _brenvald


def sphere(x):
    return float(np.sum(x * x))


GENOME = bv.Real(bounds=[(-2.0, 2.0)] * 3)
GA = bv.Ga(population_size=8, seed=4, select=bv.Tournament(size=2),
           crossover=bv.SimulatedBinaryCrossover(eta=15),
           mutate=bv.PolynomialMutation(eta=20, rate=0.3))
SETTINGS = bv.Run(genome=GENOME, algorithm=GA, stop=bv.Stop(generations=5))


def summary(result):
    return (result["best_genome"].tolist(), result["best_fitness"], result["generations"],
            result["evaluations"], result["stop_reason"])


def test_every_form_of_the_settings_runs_the_same():
    reference = summary(_brenvald.run(SETTINGS.to_json(), sphere))
    forms = [
        lambda: bv.run(SETTINGS, sphere),
        lambda: bv.run(SETTINGS.to_dict(), sphere),
        lambda: bv.run(SETTINGS.to_json(), sphere),
        lambda: bv.run(genome=GENOME, algorithm=GA, stop=bv.Stop(generations=5),
                       fitness=sphere),
        lambda: bv.run(genome=GENOME, algorithm=GA, objectives=["minimize"],
                       stop=bv.Stop(generations=5), fitness=sphere),
    ]
    for form in forms:
        assert summary(form()) == reference


def test_the_result_is_a_dict_with_attributes():
    result = bv.run(SETTINGS, sphere)
    assert isinstance(result, dict) and type(result) is bv.Result
    assert result.best_fitness == result["best_fitness"]
    assert result.stop_reason == "generations"
    assert "best_genome" in dir(result)
    with pytest.raises(AttributeError, match="nothing"):
        result.nothing
    assert repr(result).startswith("Result(best_genome=array(")


@pytest.mark.parametrize("call, message", [
    (lambda: bv.run(fitness=sphere), "run needs a config, or a genome and an algorithm"),
    (lambda: bv.run(genome=GENOME, fitness=sphere),
     "run needs a config, or a genome and an algorithm"),
    (lambda: bv.run(SETTINGS, sphere, genome=GENOME),
     "give either a config or genome, algorithm, objectives and stop, not both"),
    (lambda: bv.run(SETTINGS, sphere, objectives="maximize"),
     "give either a config or genome, algorithm, objectives and stop, not both"),
])
def test_settings_given_twice_or_not_at_all(call, message):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == message


@pytest.mark.parametrize("answer, generations", [(None, 5), (True, 5), (False, 0), (1, 5)])
def test_on_generation_returning_none_goes_on(answer, generations):
    seen = []

    def observe(generation, *rest):
        seen.append(generation)
        return answer

    result = bv.run(SETTINGS, sphere, on_generation=observe)
    assert result.generations == generations == seen[-1]


async def later(*args):
    return 1.0


async def later_rows(*args):
    yield 1.0


def yielded(*args):
    yield 1.0


class LaterCall:
    async def __call__(self, x):
        return 1.0


AWAITED = "whose calls return coroutines that the run would never await: it calls {} and goes " \
    "on once the call returns. Write it as a plain def"
YIELDED = "is a generator function (it yields), whose calls return generators that the run " \
    "would never iterate: it calls {} and goes on once the call returns. Write it as a def " \
    "that returns, not yields"


@pytest.mark.parametrize("name, given, options, text", [
    ("fitness", later, {}, AWAITED + ", or wrap it: fitness=lambda x: asyncio.run(f(x))"),
    ("fitness", later, {"batch": True},
     AWAITED + ", or wrap it: fitness=lambda genomes: asyncio.run(f(genomes))"),
    ("fitness", LaterCall(), {"parallel": True},
     AWAITED + ", or wrap it: fitness=lambda x: asyncio.run(f(x))"),
    ("fitness", later_rows, {}, "whose calls return asynchronous generators that the run would "
                                "never iterate"),
    ("fitness", yielded, {}, YIELDED),
    ("on_generation", later, {}, AWAITED),
    ("on_generation", yielded, {}, YIELDED),
    ("control", later, {}, AWAITED),
    ("gradient", later, {"algorithm": bv.Lbfgsb(initial_genome=[0.5] * 3)}, AWAITED),
    ("constraints", later, {}, AWAITED),
    ("constraints", [bv.Equality(yielded)], {}, YIELDED),
])
def test_an_async_or_generator_callable_is_refused_before_its_first_call(name, given, options,
                                                                         text, recwarn):
    # Read as it returns, a coroutine's body would never run: an on_generation so went on
    # without a word, a fitness was refused only once its first call had returned.
    import gc
    calls = []
    arguments = {"fitness": lambda x: calls.append(x) or sphere(x), name: given, **options}
    algorithm = arguments.pop("algorithm", GA)
    with pytest.raises(TypeError) as e:
        bv.run(genome=GENOME, algorithm=algorithm, stop=bv.Stop(generations=5), **arguments)
    called = "constraints[0]" if name == "constraints" else name
    assert text.format(called) in str(e.value)
    assert str(e.value).startswith(f"{called} is " if name == "constraints" else f"{name}= is ")
    assert calls == []
    gc.collect()
    assert not [w for w in recwarn if "never awaited" in str(w.message)]


@pytest.mark.parametrize("answer, kind", [(later, "coroutine"), (yielded, "generator")])
@pytest.mark.parametrize("name", ["on_generation", "control"])
def test_a_callback_answering_a_coroutine_or_generator_is_refused(answer, kind, name, recwarn):
    # Its body never ran: an on_generation so went on, a control warned of its answer only.
    import gc
    with pytest.raises(TypeError) as e:
        bv.run(SETTINGS, sphere, **{name: lambda *args: answer()})
    assert str(e.value).startswith(f"{name} returned a {kind}, "
                                   "whose body runs only when awaited or iterated")
    gc.collect()
    assert not [w for w in recwarn if "never awaited" in str(w.message)]


def _done(*args):
    future = Future()
    future.set_result(1.0)
    return future


@pytest.mark.parametrize("fitness, options, objectives, note", [
    (lambda x: later(x), {}, 1, "the fitness returned a coroutine, whose body runs only when "
                                "awaited: an async def fitness runs to its answer in "
                                "fitness=lambda x: asyncio.run(f(x))"),
    (lambda x: later(x), {"parallel": True}, 1, "the fitness returned a coroutine"),
    (lambda x: later(x), {"batch": True}, 1, "the fitness returned a coroutine"),
    (lambda x: later(x), {}, 2, "the fitness returned a coroutine"),
    (_done, {}, 1, "the fitness returned a Future, an answer still to come: return its "
                   "result(); to score genomes on an executor's workers, give "
                   "bv.processes(f, executor=...) as the fitness"),
    (_done, {"batch": True}, 1, "the fitness returned a Future"),
    (_done, {}, 2, "the fitness returned a Future"),
    (lambda x: yielded(x), {}, 1, "the fitness returned a generator, whose body runs only when "
                                  "iterated: return the answer instead of yielding it"),
    (lambda x: "1.0", {}, 1, None),
])
def test_an_answer_still_to_come_is_refused_with_a_note_of_how_to_give_it(
        fitness, options, objectives, note, recwarn):
    # The refusal's text is the one every wrong answer gets; the note says what to do.
    algorithm = GA if objectives == 1 else bv.Nsga2(population_size=8, seed=4)
    with pytest.raises(TypeError) as e:
        bv.run(genome=GENOME, algorithm=algorithm, objectives=["minimize"] * objectives,
               stop=bv.Stop(generations=2), fitness=fitness, **options)
    notes = getattr(e.value, "__notes__", [])
    assert notes == [] if note is None else len(notes) == 1 and notes[0].startswith(note)
    # A coroutine refused is closed, not left to warn that it was never awaited.
    import gc
    gc.collect()
    assert not [w for w in recwarn if "never awaited" in str(w.message)]


def loop_advice(argument):
    return (" (an event loop runs on this thread, as in a notebook, and asyncio.run refuses "
            "to start another there: start it on a thread of its own, with pool = "
            "concurrent.futures.ThreadPoolExecutor(1) and fitness=lambda "
            f"{argument}: pool.submit(asyncio.run, f({argument})).result(), which leaves the "
            "run on this thread, where an interrupt stops it)")


@pytest.mark.parametrize("fitness, options", [
    (later, {}), (later, {"batch": True}), (lambda x: later(x), {}),
    (lambda x: later(x), {"parallel": True})])
def test_inside_an_event_loop_the_asyncio_advice_is_one_that_works_there(fitness, options):
    # A notebook's kernel runs its loop on the thread of the cell, and the run calls the
    # fitness there: asyncio.run(f(x)) then fails with "cannot be called from a running
    # event loop". Off a loop the advice stays as it is.
    import asyncio

    async def refused():
        with pytest.raises(TypeError) as e:
            bv.run(SETTINGS, fitness, **options)
        return "\n".join([str(e.value), *getattr(e.value, "__notes__", [])])

    async def followed():
        # As the advice says, the run itself on the loop's thread.
        with ThreadPoolExecutor(1) as pool:
            return bv.run(SETTINGS, lambda x: pool.submit(asyncio.run, later_sphere(x)).result(),
                          **options)

    argument = "genomes" if options.get("batch") else "x"
    assert asyncio.run(refused()).endswith(f"asyncio.run(f({argument}))" + loop_advice(argument))
    with pytest.raises(TypeError) as e:
        bv.run(SETTINGS, fitness, **options)
    assert "event loop" not in "\n".join([str(e.value), *getattr(e.value, "__notes__", [])])
    if not options.get("batch"):
        done, plain = asyncio.run(followed()), bv.run(SETTINGS, sphere, **options)
        assert (done.best_fitness, done.evaluations) == (plain.best_fitness, plain.evaluations)
        assert np.array_equal(done.best_genome, plain.best_genome)


async def later_sphere(x):
    return sphere(x)


def test_the_asyncio_advice_inside_an_event_loop_leaves_the_run_to_ctrl_c(stops_at_ctrl_c):
    # A notebook's cell runs inside the kernel's loop with Ctrl-C's own handler: the run
    # that follows the advice stops there, and leaves no thread behind (a run on a thread
    # awaited by the cell would go on after it, and the kernel waits for it).
    assert stops_at_ctrl_c("""
        import asyncio, threading
        from concurrent.futures import ThreadPoolExecutor
        import numpy as np
        import brenvald as bv

        async def score(x):
            await asyncio.sleep(0.001)
            return float(np.sum(x * x))

        async def cell():
            with ThreadPoolExecutor(1) as pool:
                bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), stop=bv.Stop(time=3600),
                       algorithm=bv.Ga(population_size=4, seed=1),
                       fitness=lambda x: pool.submit(asyncio.run, score(x)).result())

        def in_a_loop():
            loop = asyncio.new_event_loop()
            try:
                loop.run_until_complete(cell())
            finally:
                loop.close()
    """, "in_a_loop()", after="threading.active_count()") == "1"


@pytest.mark.parametrize("physical, swap, refused", [
    (10 ** 6, 0, True), (10 ** 6, 10 ** 6, False), (10 ** 6, 10 ** 5, True),
    (3 * 10 ** 6, 0, False)])
def test_a_population_is_refused_only_beyond_memory_and_swap(monkeypatch, physical, swap,
                                                               refused):
    # 100 genomes of 2,000 real genes hold 1.6 MB: refused only where memory and swap
    # together hold less, whichever of them holds it.
    from brenvald import runner
    monkeypatch.setattr(runner, "_physical_memory", lambda: physical)
    monkeypatch.setattr(runner, "_swap", lambda: swap)
    monkeypatch.setattr(runner, "_group_memory", lambda: ((float("inf"), ""),) * 2)
    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2000),
                    algorithm=bv.Ga(population_size=100, seed=1), stop=bv.Stop(generations=1))
    if not refused:
        assert bv.run(fitness=sphere, **settings).generations == 1
        bv.AskTell(**settings)
        return
    assert refusals(settings) == ["a population of 100 genomes of 2,000 genes holds 0.0 GB of "
                                  f"genes alone, more than this machine's "
                                  f"{(physical + swap) / 1e9:,.1f} GB of memory and swap: give "
                                  "a smaller population"] * 2


def refusals(settings):
    """What bv.run and bv.AskTell of the settings are refused with."""
    said = []
    for make in (lambda: bv.run(fitness=sphere, **settings), lambda: bv.AskTell(**settings)):
        with pytest.raises(ValueError) as e:
            make()
        said.append(str(e.value))
    return said


# A fake root: /proc/self/cgroup's lines and the cgroup files under sys/fs/cgroup.
MiB = 1 << 20
CGROUPS = {
    "v2 at the group": (["0::/job/step"], {"job/step/memory.max": "300000000"},
                        300e6, "job/step/memory.max", None, ""),
    "v2 above the group, swap apart": (
        ["0::/job/step"], {"job/memory.max": "200000000", "job/memory.swap.max": "100",
                           "job/step/memory.max": "max"},
        200e6, "job/memory.max", 200e6 + 100, "job/memory.max"),
    "v2 none": (["0::/job"], {"job/memory.max": "max", "memory.max": "max"},
                None, "", None, ""),
    "v1, with memory and swap": (
        ["7:cpu,cpuacct:/", "4:memory:/slurm/uid_0/job_12"],
        {"memory/slurm/uid_0/job_12/memory.limit_in_bytes": str(300 * MiB),
         "memory/slurm/uid_0/job_12/memory.memsw.limit_in_bytes": str(400 * MiB),
         "memory/slurm/memory.limit_in_bytes": "9223372036854771712"},
        300 * MiB, "memory/slurm/uid_0/job_12/memory.limit_in_bytes",
        400 * MiB, "memory/slurm/uid_0/job_12/memory.memsw.limit_in_bytes"),
    # Inside a container the group's path is the host's; the mount's root is its own.
    "v1 in a container": (["4:memory:/docker/0123abcd"],
                          {"memory/memory.limit_in_bytes": str(300 * MiB)},
                          300 * MiB, "memory/memory.limit_in_bytes", None, ""),
    "v2 beside v1, in unified": (
        ["4:memory:/", "0::/user.slice"], {"unified/user.slice/memory.max": "5000"},
        5000, "unified/user.slice/memory.max", None, ""),
    "a hybrid's cpu line only": (["3:cpu:/a"], {"cpu/a/memory.limit_in_bytes": "5000"},
                                 None, "", None, ""),
}


@pytest.mark.parametrize("case", list(CGROUPS))
def test_the_memory_cgroups_limits_are_read_from_the_group_and_those_above(tmp_path, case):
    from brenvald import runner
    lines, files, memory, memory_file, total, total_file = CGROUPS[case]
    (tmp_path / "proc/self").mkdir(parents=True)
    (tmp_path / "proc/self/cgroup").write_text("".join(f"{line}\n" for line in lines))
    for name, text in files.items():
        (tmp_path / "sys/fs/cgroup" / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / "sys/fs/cgroup" / name).write_text(text + "\n")
    named = (lambda f: str(tmp_path / "sys/fs/cgroup" / f) if f else "")
    inf = float("inf")
    assert runner.group_memory(str(tmp_path)) == (
        (inf if memory is None else memory, named(memory_file)),
        (inf if total is None else total, named(total_file)))
    assert runner.group_memory(str(tmp_path / "none")) == ((inf, ""), (inf, ""))


@pytest.mark.parametrize("group, total, swap, refused", [
    (10 ** 6, 10 ** 6, 10 ** 9, True), (10 ** 6, 2 * 10 ** 6, 10 ** 9, False),
    (10 ** 6, 2 * 10 ** 6, 0, True), (10 ** 6, float("inf"), 10 ** 9, False),
    (10 ** 6, float("inf"), 10 ** 5, True), (10 ** 9, 10 ** 9, 0, False)])
def test_a_population_is_refused_beyond_its_memory_cgroup(monkeypatch, group, total, swap,
                                                          refused):
    # 1.6 MB of genes on a machine of plenty, in a group that allows `group` bytes of
    # memory and `total` of memory and swap, where the machine has `swap`.
    from brenvald import runner
    monkeypatch.setattr(runner, "_physical_memory", lambda: 10 ** 9)
    monkeypatch.setattr(runner, "_swap", lambda: swap)
    monkeypatch.setattr(runner, "_group_memory",
                        lambda: ((group, "/g/memory.max"), (total, "/g/memory.swap.max")))
    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2000),
                    algorithm=bv.Ga(population_size=100, seed=1), stop=bv.Stop(generations=1))
    if not refused:
        assert bv.run(fitness=sphere, **settings).generations == 1
        return
    allowed = min(group + swap, total)
    assert refusals(settings) == [
        "a population of 100 genomes of 2,000 genes holds 0.0 GB of genes alone, more "
        f"than the {allowed / 1e9:,.1f} GB of memory and swap that this process's memory "
        f"cgroup allows (set by /g/memory.{'max' if allowed < total else 'swap.max'}): "
        "give a smaller population"] * 2


class Scorer:
    def __call__(self, x):
        return sphere(x)


class Made:
    def __init__(self, x):
        self.x = x


@pytest.mark.parametrize("fitness, text", [
    (Scorer, "Scorer() takes no arguments"),
    (Made, "a fitness function returns a number, None (an invalid solution) or a tuple (score, "
           "constraint violation), not Made"),
])
def test_a_class_given_as_fitness_is_noted_as_the_class(fitness, text):
    with pytest.raises(TypeError) as e:
        bv.run(SETTINGS, fitness)
    assert str(e.value) == text
    assert e.value.__notes__ == [
        f"fitness= is the class {fitness.__name__}, which the run calls with each genome: give "
        f"an object, fitness={fitness.__name__}(...), whose __call__ scores a genome"]
    assert bv.run(SETTINGS, Scorer()).best_fitness == bv.run(SETTINGS, sphere).best_fitness


def test_an_on_generation_answer_without_a_truth_value_names_on_generation():
    with pytest.raises(ValueError) as e:
        bv.run(SETTINGS, sphere, on_generation=lambda *args: np.array([True, False]))
    assert str(e.value).startswith("The truth value of an array")
    assert e.value.__notes__ == ["on_generation returned array([ True, False]), read as whether "
                                 "to go on: it returns None or True to go on, False to stop "
                                 "the run"]


def test_an_async_gradient_a_method_never_reads_is_only_warned_of_as_before():
    with pytest.warns(UserWarning, match="Ga takes no gradients: gradient= is never called"):
        result = bv.run(SETTINGS, sphere, gradient=later)
    assert result.best_fitness == bv.run(SETTINGS, sphere).best_fitness


def _batch_sphere(m):
    return np.sum(m * m, axis=1)


@pytest.mark.parametrize("route", ["batch", "processes", "polished batch"])
def test_parallel_beside_a_fitness_the_threads_never_call_is_warned_of_once(route):
    # A batch, or bv.processes's workers, take the generation in one call: parallel=True
    # can't spread it, and a user who meant it to would otherwise never know.
    import os
    import warnings

    import worker_fitness
    settings = (bv.Run(genome=GENOME, algorithm=bv.De(seed=3), stop=bv.Stop(evaluations=120))
                if route == "polished batch" else SETTINGS)
    if route == "processes":
        fitness = bv.processes(worker_fitness.sphere,
                               workers=min(2, len(os.sched_getaffinity(0))))
        kw = {}
    else:
        fitness, kw = _batch_sphere, {"batch": True}
    try:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            threaded = bv.run(settings, fitness, parallel=True, **kw)
        said = [str(w.message) for w in seen if "parallel=True is not used" in str(w.message)]
        assert len(said) == 1
        with warnings.catch_warnings():
            warnings.simplefilter("error", UserWarning)
            alone = bv.run(settings, fitness, **kw)
    finally:
        if route == "processes":
            fitness.close()
    assert summary(threaded) == summary(alone)
    with warnings.catch_warnings():
        warnings.simplefilter("error", UserWarning)
        bv.run(SETTINGS, sphere, parallel=True)


@pytest.mark.parametrize("genome, algorithm, problem, outside", [
    # ZDT's objectives turn negative below 0, past the front they are judged by
    (bv.Real(bounds=[(-1.0, 1.0)] * 4), bv.Nsga2(seed=1), bv.problems.multi.Zdt1(variables=4),
     "gene 0"),
    (bv.Real(bounds=[(0.0, 1.0)] * 4), bv.Nsga2(seed=1), bv.problems.multi.Zdt1(variables=4),
     None),
    # one gene past the box, through De's polish under the package's defaults
    (bv.Real(bounds=[(-5.0, 5.0)] * 3 + [(-5.0, 6.0)]), bv.De(seed=1),
     bv.problems.Rastrigin(dimensions=4), "gene 3"),
    (bv.Real(bounds=[(-5.0, 5.0)] * 4), bv.Ga(seed=1), bv.problems.Rastrigin(dimensions=4),
     None),
    (bv.Integer(bounds=[(0, 70)] * 4), bv.Ga(seed=1), bv.problems.GearTrain(), "gene 0"),
])
def test_a_genome_past_its_problems_box_is_warned_of_once(genome, algorithm, problem, outside):
    import warnings
    stop = bv.Stop(evaluations=300) if isinstance(algorithm, bv.De) else bv.Stop(generations=3)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        bv.run(genome=genome, algorithm=algorithm, stop=stop, problem=problem)
    said = [str(w.message) for w in seen if "box" in str(w.message)]
    assert len(said) == (outside is not None)
    if outside is not None:
        assert said[0].startswith(outside)


def test_batch_answers_as_lists():
    def rows(m):
        return [float(v) for v in np.sum(m * m, axis=1)], [0] * len(m)

    def arrays(m):
        return np.sum(m * m, axis=1), None

    assert summary(bv.run(SETTINGS, rows, batch=True)) == summary(
        bv.run(SETTINGS, arrays, batch=True)) == summary(bv.run(SETTINGS, sphere))


def test_a_built_in_problem_in_any_form():
    settings = bv.Run(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4), algorithm=bv.Cmaes(seed=2),
                      stop=bv.Stop(generations=4))
    problem = bv.problems.Rastrigin(dimensions=4)
    results = [summary(bv.run(settings, problem=p))
               for p in (problem, problem.to_dict(), problem.to_json())]
    assert results[0] == results[1] == results[2]


@pytest.mark.parametrize("problem, algorithm, named", [
    ("zdt1", bv.Nsga2(seed=1), "bv.problems.multi.Zdt1"),
    ("ZDT-1", bv.Nsga2(seed=1), "bv.problems.multi.Zdt1"),
    ("rastrigin", bv.Cmaes(seed=1), "bv.problems.Rastrigin"),
    ("OneMax", bv.Ga(seed=1), "bv.problems.binary.OneMax"),
    ("no such problem", bv.Ga(seed=1), None),
])
def test_a_problem_given_by_name_alone_is_refused_saying_what_problem_takes(problem, algorithm,
                                                                             named):
    # Other libraries take a problem by its name; here a text is the settings' JSON, and a
    # multi-objective algorithm refused the name as a problem of one objective.
    with pytest.raises(ValueError, match="invalid problem") as caught:
        bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 4), algorithm=algorithm, problem=problem,
               stop=bv.Stop(generations=2))
    note = " ".join(caught.value.__notes__)
    assert "problem= takes a built-in problem's settings" in note
    assert (f"{problem!r} names {named}(...)" in note) if named else ("names" not in note)


def test_a_problem_whose_settings_miss_a_field_says_so_beside_the_objectives():
    with pytest.raises(ValueError, match="optimizes 2 to 6 objectives") as caught:
        bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 4), algorithm=bv.Nsga2(seed=1),
               problem='{"type": "zdt1"}', stop=bv.Stop(generations=2))
    assert any(n.startswith("the problem's objectives couldn't be read from its settings: "
                            "invalid problem") for n in caught.value.__notes__)


def test_a_control_gets_the_handle_of_its_algorithm():
    seen = []

    def control(running, generation, *rest):
        assert type(running) is bv.RunningGa
        if generation == 0:
            running.crossover_rate = 0.25
            running.mutation_rate = 0.75
            running.select = bv.Rank(pressure=1.5)
            running.crossover = bv.BlendCrossover(alpha=0.5)
            running.mutation = bv.GaussianMutation(sigma=0.1, rate=0.2)
        seen.append((running.crossover_rate, running.mutation_rate))
        with pytest.raises(AttributeError, match="select can be set but not read"):
            running.select

    bv.run(SETTINGS, sphere, control=control)
    assert seen == [(0.25, 0.75)] * 6


@pytest.mark.parametrize("algorithm, name, handles", [
    (bv.Ga(seed=3, population_size=8, mutate=bv.PolynomialMutation(eta=20, rate=1.0)),
     "mutation", lambda running: [running]),
    (bv.LocalSearch(seed=3, neighbor=bv.PolynomialMutation(eta=20, rate=1.0)),
     "neighbor", lambda running: [running]),
    (bv.Islands(islands=[bv.Ga(seed=3, population_size=8)] * 2),
     "mutation", lambda running: [running[0], running[1]]),
])
@pytest.mark.parametrize("by", ["control", "thread"])
def test_a_mutation_set_by_a_control_takes_the_rate_run_would_write(algorithm, name, handles,
                                                                    by):
    # Left without rate or count it is bred at 1/n, as bv.Ga(mutate=...) would have it;
    # also when another thread sets it while the control waits.
    def runs(mutation):
        def set_all(running):
            for handle in handles(running):
                setattr(handle, name, mutation)

        def control(running, generation, *rest):
            if generation == 0:
                if by == "control":
                    set_all(running)
                else:
                    with ThreadPoolExecutor(1) as pool:
                        pool.submit(set_all, running).result(timeout=60)

        return summary(bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 8), algorithm=algorithm,
                              stop=bv.Stop(generations=6), fitness=sphere, control=control))

    assert runs(bv.PolynomialMutation(eta=20)) == runs(
        bv.PolynomialMutation(eta=20, rate=1 / 8)) != runs(bv.PolynomialMutation(eta=20,
                                                                                   rate=0.5))


def test_a_handle_refuses_a_value_in_plain_words():
    # The package wrote the JSON: no reader type names, no line and column.
    seen = []

    def control(running, generation, *rest):
        if generation > 0:
            return
        for name, value in [("mutation_rate", "x"), ("mutation_rate", [1]),
                            ("crossover_rate", True), ("mutation_rate", 2.0)]:
            with pytest.raises(ValueError) as e:
                setattr(running, name, value)
            seen.append(str(e.value))
        with pytest.raises(ValueError) as e:
            running.set("mutation_rate", "x")
        seen.append(str(e.value))

    bv.run(SETTINGS, sphere, control=control)
    assert seen == [
        'invalid setting `mutation_rate`: invalid type: string "x", expected a number',
        "invalid setting `mutation_rate`: invalid type: sequence, expected a number",
        "invalid setting `crossover_rate`: invalid type: boolean `true`, expected a number",
        "invalid setting `mutation_rate`: must be between 0 and 1, got 2",
        'invalid setting `mutation_rate`: invalid type: string "x", expected a number',
    ]


@pytest.mark.parametrize("algorithm, name, value, shown, taken", [
    (bv.Ga(seed=1), "mutation", "gaussian", "must be a Mutation, got str",
     bv.GaussianMutation(sigma=0.1, rate=1.0)),
    (bv.Ga(seed=1), "select", bv.BlendCrossover(alpha=0.5), "must be a Selection, got "
                                                              "BlendCrossover",
     bv.Tournament(size=2)),
    (bv.LocalSearch(seed=1), "neighbor", ["gaussian"], "must be a Mutation, got list",
     bv.GaussianMutation(sigma=0.1, rate=1.0)),
    # A list would be read as a record's values in order: a CurrentToPBest(p=1, archive=2).
    (bv.De(seed=1, population_size=6), "strategy", [1, 2],
     "must be 'rand1', 'best1', CurrentToPBest or CurrentToPBestRandomP, got list",
     bv.CurrentToPBest(p=0.2, archive=1.0)),
    # A name of none of its strategies, which the reader would refuse with its enum's.
    (bv.De(seed=1, population_size=6), "strategy", "rand/1",
     "must be 'rand1', 'best1', CurrentToPBest or CurrentToPBestRandomP, got 'rand/1'",
     bv.CurrentToPBest(p=0.2, archive=1.0)),
    (bv.De(seed=1, population_size=6), "control", 0.5,
     "must be a Fixed, Dither, Jade or Shade, got float", bv.Jade(c=0.1)),
])
def test_a_handle_refuses_an_operator_of_another_kind_naming_the_kind(algorithm, name, value,
                                                                       shown, taken):
    # Where the reader would name its own types ("internally tagged enum").
    seen = []

    def control(running, generation, *rest):
        if generation == 0:
            with pytest.raises(ValueError if isinstance(value, str) and name == "strategy"
                               else TypeError) as e:
                setattr(running, name, value)
            seen.append(str(e.value))

            # Its record is taken as the object is.
            setattr(running, name, taken.to_dict())

    bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=algorithm,
           stop=bv.Stop(generations=2), fitness=sphere, control=control)
    assert seen == [f"{name}: {shown}"]


@pytest.mark.parametrize("algorithm, handle, check", [
    (bv.Pso(population_size=6, seed=1), bv.RunningPso,
     lambda r: (setattr(r, "inertia", 0.5), setattr(r, "acceleration", (1.0, 2.0)),
                r.inertia, r.acceleration)[2:] == (0.5, (1.0, 2.0))),
    (bv.OpenEs(population_size=6, seed=1), bv.RunningOpenEs,
     lambda r: (setattr(r, "sigma", 0.25), setattr(r, "learning_rate", 0.5),
                r.sigma, r.learning_rate)[2:] == (0.25, 0.5)),
    (bv.LocalSearch(seed=1, neighbor=bv.GaussianMutation(sigma=0.1, rate=0.5)),
     bv.RunningLocalSearch,
     lambda r: (setattr(r, "neighbors", 3), setattr(r, "neighbor", bv.UniformMutation(rate=0.5)),
                r.neighbors)[2] == 3),
    (bv.Cmaes(seed=1), bv.RunningCmaes, lambda r: r.names() == []),
    (bv.NelderMead(seed=1), bv.RunningNelderMead,
     lambda r: (r.converged, r.restart_count, r.size) == (False, 0, 1.0)),
    (bv.FirstOrder(step=bv.Adam(learning_rate=0.01), seed=1), bv.RunningFirstOrder,
     lambda r: (setattr(r, "multiplier", 2.0), r.multiplier, r.gradients, r.learning_rate)[1:]
     == (2.0, "forward", 0.01)),
])
def test_handles_by_algorithm(algorithm, handle, check):
    checked = []

    def control(running, *rest):
        assert type(running) is handle
        checked.append(check(running))

    bv.run(genome=GENOME, algorithm=algorithm, stop=bv.Stop(generations=2), fitness=sphere,
           control=control)
    assert checked and all(checked)


def test_the_handle_refuses_what_the_algorithm_lacks():
    def control(running, *rest):
        with pytest.raises(ValueError, match="the algorithm has no setting `sigma` to control"):
            running.get("sigma")

    bv.run(SETTINGS, sphere, control=control)


def test_the_package_keeps_the_module_names():
    assert set(_brenvald.__all__) <= set(bv.__all__)
    for name in _brenvald.__all__:
        # The wrapped ones, as test_module lists them.
        if name not in ("run", "indicator", "das_dennis", "optimal_front",
                        "multi_problem_names", "evaluate", "constraints", "random_real"):
            assert getattr(bv, name) is getattr(_brenvald, name)
        elif name != "run":
            assert getattr(bv, name).__wrapped__ is getattr(_brenvald, name)
    assert bv.run is not _brenvald.run
    assert json.loads(bv.to_json([bv.Tournament(size=2)])) == [{"type": "tournament", "size": 2}]


def test_no_package_name_hides_a_module_name():
    import brenvald.handles
    import brenvald.settings
    package = set(brenvald.settings.__all__) | set(brenvald.handles.__all__) | {"Result"}
    # test_module pins the module's names; here they only need to be apart.
    assert not package & set(_brenvald.__all__)


class CountingJson:
    """The json module as the runner sees it, counting what it reads."""

    def __init__(self):
        self.reads = []

    def loads(self, text, *args, **kwargs):
        self.reads.append(text)
        return json.loads(text, *args, **kwargs)

    def __getattr__(self, name):
        return getattr(json, name)


@pytest.mark.parametrize("form, reads", [
    (lambda: dict(genome=GENOME, algorithm=GA, stop=bv.Stop(generations=3)), 0),
    (lambda: dict(config=SETTINGS), 0),
    (lambda: dict(config=SETTINGS.to_dict()), 0),
    (lambda: dict(config=SETTINGS.to_json()), 1),  # the user's text, read once
])
def test_the_settings_are_built_once(monkeypatch, form, reads, tmp_path):
    # With everything that reads the settings: the history, progress lines, a batch
    # fitness, a control and checkpoints.
    from brenvald import runner
    counting = CountingJson()
    monkeypatch.setattr(runner, "json", counting)
    sent = []
    real_run = runner._brenvald.run
    monkeypatch.setattr(runner._brenvald, "run", lambda text, *a, **k: sent.append(text)
                        or real_run(text, *a, **k))
    r = bv.run(**form(), fitness=lambda m: (np.sum(m * m, axis=1), None), batch=True,
               history=True, verbose=2, control=lambda running, *a: None,
               checkpoint=tmp_path / "run.ckpt", checkpoint_every=1)
    assert len(counting.reads) == reads
    assert sent == [SETTINGS.to_json() if reads else sent[0]]
    assert json.loads(sent[0])["algorithm"] == SETTINGS.to_dict()["algorithm"]
    assert r.history.rows == r.generations + 1


INTERRUPTED = {
    "one objective": dict(history=True),
    "threads": dict(parallel=True),
    "a batch": dict(batch=True),
    "two objectives": dict(objectives=["minimize", "minimize"], history=True),
}


@pytest.mark.parametrize("case", list(INTERRUPTED))
def test_an_interrupted_run_keeps_its_result_so_far_on_the_interrupt(case):
    # A notebook's interrupt otherwise left nothing of a long run.
    options = dict(INTERRUPTED[case])
    two = "objectives" in options
    calls = []

    def fitness(x):
        calls.append(1)
        if len(calls) > 8 * 3 + 2:  # some generations in
            raise KeyboardInterrupt
        rows = np.atleast_2d(x)
        values = np.sum(rows ** 2, axis=1)
        answer = np.column_stack([values, -rows[:, 0]]) if two else values
        return answer if options.get("batch") else answer[0]

    algorithm = bv.Nsga2(population_size=8, seed=4) if two else GA
    with pytest.raises(KeyboardInterrupt) as e:
        bv.run(genome=GENOME, algorithm=algorithm, stop=bv.Stop(generations=50),
               fitness=fitness, **options)
    kept = e.value.result
    assert isinstance(kept, bv.Result) and isinstance(kept.population, bv.Population)
    assert kept.stop_reason == "aborted" and kept.generations < 50
    assert len(e.value.__notes__) == 1
    if two:
        assert kept.front_objectives.shape[1] == 2 and len(kept.front_objectives) > 0
    else:
        assert kept.best_fitness is not None
    if options.get("history"):
        assert len(kept.history["generation"]) >= 3


def test_a_run_ended_by_another_error_keeps_no_result_on_it():
    def fitness(x):
        raise ValueError("mine")

    with pytest.raises(ValueError) as e:
        bv.run(genome=GENOME, algorithm=GA, stop=bv.Stop(generations=5), fitness=fitness)
    assert not hasattr(e.value, "result")
