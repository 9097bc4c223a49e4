"""bv.De(asynchronous=True) through ask_one/tell_one: one trial at a time after the first
population, repeatable given the order of its tells, across a resume with tickets out; a
De without the setting keeps the run of bv.run."""
import gc

import numpy as np
import pytest

import brenvald as bv

GENOME = bv.Real(bounds=[(-2.0, 2.0)] * 3)
SETTINGS = {
    "shade_randomp": dict(population_size=8, seed=3),
    "jade_pbest": dict(population_size=6, seed=4, control=bv.Jade(c=0.2),
                       strategy=bv.CurrentToPBest(p=0.3, archive=1.0)),
    "fixed_rand1": dict(population_size=5, seed=5, control=bv.Fixed(f=0.6, cr=0.8),
                        strategy="rand1"),
    "dither_best1": dict(population_size=6, seed=6, control=bv.Dither(min_f=0.4, max_f=0.9,
                                                                       cr=0.7),
                         strategy="best1"),
    "integer_shade_randomp": dict(population_size=8, seed=3),
    "shade_low_cr": dict(population_size=8, seed=3, low_cr_share=0.5),
}
# The genome of each, where it is not GENOME: the trials out are whole numbers.
GENOMES = {"integer_shade_randomp": bv.Integer(bounds=[(-40, 40)] * 4)}


def score(x):
    return float(np.sum((np.asarray(x) - 0.3) ** 2))


def make(name, evaluations=70, **extra):
    return bv.AskTell(genome=GENOMES.get(name, GENOME),
                      algorithm=bv.De(asynchronous=True, **SETTINGS[name]),
                      stop=bv.Stop(evaluations=evaluations), **extra)


def drive(at, order, workers=3, tells=None, out=None):
    """Keeps `workers` trials out, telling the one order(count, out) picks; stops after
    `tells` tells, with the tickets out, or at the run's stop."""
    out = [] if out is None else out
    count = 0
    while not at.done and (tells is None or count < tells):
        while len(out) < workers and (item := at.ask_one()) is not None:
            out.append(item)
        if at.done or not out:
            break
        ticket, x = out.pop(order(count, out))
        at.tell_one(ticket, score(x))
        count += 1
    return out


ORDERS = {"first": lambda n, out: 0, "last": lambda n, out: len(out) - 1,
          "mixed": lambda n, out: (n * 5 + 1) % len(out)}


def same(a, b):
    assert a.best_fitness == b.best_fitness
    assert a.best_genome.tobytes() == b.best_genome.tobytes()
    assert (a.evaluations, a.generations, a.stop_reason) == (b.evaluations, b.generations,
                                                            b.stop_reason)


@pytest.mark.parametrize("name", sorted(SETTINGS))
def test_any_tell_order_is_repeatable_given_that_order(name):
    results = {}
    for order in ORDERS:
        runs = []
        for _ in range(2):
            at = make(name)
            drive(at, ORDERS[order])
            assert at.done
            runs.append(at.result())
        same(*runs)
        assert runs[0].evaluations == 70
        results[order] = runs[0]
    # The order told is the order selected in: another order, another run.
    assert len({r.best_genome.tobytes() for r in results.values()}) > 1


def test_at_most_a_population_of_trials_out_and_no_whole_batch_forms():
    at = make("fixed_rand1")
    first = [at.ask_one() for _ in range(5)]  # the first population, a generation
    assert at.ask_one() is None
    for ticket, x in first:
        at.tell_one(ticket, score(x))
    out = [at.ask_one() for _ in range(5)]
    assert all(item is not None for item in out) and at.ask_one() is None
    assert [t.number for t, _x in out] == list(range(5, 10))
    with pytest.raises(RuntimeError) as e:
        at.ask()
    assert str(e.value) == ("ask: this De run (asynchronous=True) hands out its trials one at "
                            "a time since its first population: ask_one and tell_one")
    ticket, x = out[3]
    at.tell_one(ticket, score(x))
    assert at.ask_one()[0].number == 10


@pytest.mark.parametrize("name", ["shade_randomp", "jade_pbest", "integer_shade_randomp",
                                  "shade_low_cr"])
def test_a_resume_with_tickets_out_is_the_unbroken_run(name, tmp_path):
    order = ORDERS["mixed"]

    def resumed_order(offset):
        return lambda n, out: order(n + offset, out)

    unbroken = make(name, evaluations=90)
    drive(unbroken, order)
    expected = unbroken.result()
    for every in (1, 3):
        path = tmp_path / f"de{every}.ckpt"
        first = make(name, evaluations=90, checkpoint=path, checkpoint_every=every)
        out = drive(first, order, tells=20)
        numbers = [t.number for t, _x in out]
        genomes = [x.tobytes() for _t, x in out]
        assert numbers
        del first, out
        gc.collect()
        resumed = make(name, evaluations=90, resume=path, checkpoint=path,
                       checkpoint_every=every)
        again = [resumed.ask_one() for _ in numbers]
        assert [t.number for t, _x in again] == numbers
        assert [x.tobytes() for _t, x in again] == genomes
        drive(resumed, resumed_order(20), out=again)
        same(resumed.result(), expected)


@pytest.mark.parametrize("every, tells", [(1, 38), (3, 38), (1, 39), (4, 39)])
def test_a_resume_after_asks_past_the_budget_is_the_unbroken_run(every, tells, tmp_path):
    # Once the trials out reach the stop's budget an ask_one hands out nothing (each trial
    # out is one the run takes) and the run is left as it was.
    order = ORDERS["mixed"]
    unbroken = make("fixed_rand1", evaluations=40)
    drive(unbroken, order)
    path = tmp_path / "de.ckpt"
    first = make("fixed_rand1", evaluations=40, checkpoint=path, checkpoint_every=every)
    out = drive(first, order, tells=tells)
    assert first.ask_one() is None and out and not first.done
    numbers = [t.number for t, _x in out]
    del first, out
    gc.collect()
    resumed = make("fixed_rand1", evaluations=40, resume=path, checkpoint=path,
                   checkpoint_every=every)
    again = [resumed.ask_one() for _ in numbers]
    assert [t.number for t, _x in again] == numbers
    drive(resumed, lambda n, out: order(n + tells, out), out=again)
    same(resumed.result(), unbroken.result())


def asks_on(at, order, out, asks=None, told=0, empty=0):
    """Asks whenever a slot is free, else tells one; past the run's own budget of 30
    evaluations an ask hands out nothing, a generation all the same (two such asks before
    each tell). Stops at the run's stop or after `asks` such asks, with the tickets out."""
    while not at.done:
        item = at.ask_one() if len(out) < 3 else None
        if item is not None:
            out.append(item)
            continue
        if len(out) < 3 and told + len(out) >= 30:
            empty += 1
            if empty == asks:
                break
            if empty % 2:
                continue
        if out:
            ticket, x = out.pop(order(told, out))
            at.tell_one(ticket, score(x))
            told += 1
    return out


@pytest.mark.parametrize("every, asks", [(1, 1), (1, 4), (3, 2), (5, 3), (2, 2)])
def test_a_resume_after_empty_asks_is_the_unbroken_run(every, asks, tmp_path):
    # The algorithm's budget below the stop's: past it an ask_one breeds nothing but counts
    # a generation, kept in the ticket record so a resume counts the same.
    def make_run(**extra):
        return bv.AskTell(genome=GENOME, stop=bv.Stop(generations=70), **extra,
                          algorithm=bv.De(asynchronous=True, evaluation_budget=30,
                                          **SETTINGS["fixed_rand1"]))

    order = ORDERS["mixed"]
    unbroken = make_run()
    asks_on(unbroken, order, [])
    expected = unbroken.result()
    assert expected.evaluations == 30 and expected.generations == 70
    path = tmp_path / "de.ckpt"
    first = make_run(checkpoint=path, checkpoint_every=every)
    out = asks_on(first, order, [], asks)
    assert out and not first.done
    told = 30 - len(out)
    numbers = [t.number for t, _x in out]
    del first, out
    gc.collect()
    resumed = make_run(resume=path, checkpoint=path, checkpoint_every=every)
    again = [resumed.ask_one() for _ in numbers]
    assert [t.number for t, _x in again] == numbers
    asks_on(resumed, order, again, told=told, empty=asks)
    same(resumed.result(), expected)


def test_without_the_setting_one_at_a_time_is_the_run_of_run():
    settings = dict(genome=GENOME, algorithm=bv.De(population_size=6, seed=7),
                    stop=bv.Stop(generations=6))
    expected = bv.run(fitness=score, **settings)
    at = bv.AskTell(**settings)
    drive(at, ORDERS["mixed"], workers=4)
    same(at.result(), expected)
    off = bv.run(fitness=score, genome=GENOME,
                 algorithm=bv.De(population_size=6, seed=7, asynchronous=False),
                 stop=bv.Stop(generations=6))
    same(off, expected)


def test_the_mode_takes_no_restarts_nor_shrinking():
    # Under a budget, the package's defaults are those of a run without one: no l_shade.
    result = bv.run(fitness=score, genome=GENOME, algorithm=bv.De(asynchronous=True, seed=1),
                    stop=bv.Stop(evaluations=300))
    assert result.evaluations == 300
    spelled = bv.De(asynchronous=True, seed=1, population_size=100, restarts="never",
                    strategy=bv.CurrentToPBestRandomP(max_p=0.5, archive=1.0),
                    control=bv.Shade(memory=6))
    spelled = bv.run(fitness=score, genome=GENOME, stop=bv.Stop(evaluations=300),
                     algorithm=spelled)
    same(result, spelled)
    with pytest.raises(ValueError) as e:
        bv.run(fitness=score, genome=GENOME,
               algorithm=bv.De(asynchronous=True, restarts=bv.OnStagnation(tolerance=1e-6,
                                                                            patience=5)),
               stop=bv.Stop(evaluations=300))
    assert "takes no restarts and no linear reduction" in str(e.value)
