"""A history's rows kept in the checkpoint: a run resumed from it, in this process or
after the process that saved it was killed, holds the unbroken run's whole history;
files of runs without history are what they were; crafted rows are refused."""
import os
import signal
import struct
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import brenvald as bv

from support import fnv1a64, varint

GENERATIONS, EVERY = 9, 3


def single_fitness(x):
    return float(np.sum(x * x)), max(0.0, 0.5 - float(x[0]))


def multi_fitness(x):
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))], max(0.0, 0.5 - float(x[0]))


# The settings of each method, as keyword arguments of bv.run and bv.AskTell.
METHODS = {
    "ga": dict(genome=bv.Real(bounds=[(-2, 3)] * 3), algorithm=bv.Ga(population_size=8, seed=2)),
    "nsga2": dict(genome=bv.Real(bounds=[(-2, 3)] * 3),
                  algorithm=bv.Nsga2(population_size=8, seed=2),
                  objectives=["minimize", "minimize"], reference=[20.0, 30.0]),
}
FITNESS = {"ga": single_fitness, "nsga2": multi_fitness}


def asked_and_told(method, generations, **extra):
    at = bv.AskTell(**METHODS[method], stop=bv.Stop(generations=generations), history=True,
                    **extra)
    fitness = FITNESS[method]
    while not at.done:
        genomes = at.ask()
        if at.done:
            break
        at.tell([fitness(g) for g in genomes])
    return at.result()


def ran(method, route, generations, **extra):
    if route == "ask_tell":
        return asked_and_told(method, generations, **extra)
    return bv.run(**METHODS[method], stop=bv.Stop(generations=generations), history=True,
                  fitness=FITNESS[method], **extra)


def same_history(resumed, whole, saved_rows):
    assert resumed.keys() == whole.keys()
    for column in whole:
        if column != "seconds":
            assert resumed[column].tobytes() == whole[column].tobytes(), column
    # The seconds of the run that saved the file are not kept.
    assert np.all(np.isnan(resumed.seconds[:saved_rows]))
    assert not np.any(np.isnan(resumed.seconds[saved_rows:]))


CHILD = textwrap.dedent("""
    import os, signal, sys
    sys.path[:0] = {path!r}
    import test_history_checkpoint as t
    import brenvald as bv
    method, route, path = sys.argv[1:4]
    told = []

    def kill_after_a_save(*args):
        # Called before the generation's own save: generation EVERY + 1 comes after one.
        told.append(1)
        if len(told) == t.EVERY + 2:
            os.kill(os.getpid(), signal.SIGKILL)
        return True

    if route == "ask_tell":
        at = bv.AskTell(**t.METHODS[method], stop=bv.Stop(generations=t.GENERATIONS),
                        history=True, checkpoint=path, checkpoint_every=t.EVERY)
        while not at.done:
            genomes = at.ask()
            kill_after_a_save()
            at.tell([t.FITNESS[method](g) for g in genomes])
    else:
        bv.run(**t.METHODS[method], stop=bv.Stop(generations=t.GENERATIONS), history=True,
               fitness=t.FITNESS[method], checkpoint=path, checkpoint_every=t.EVERY,
               on_generation=kill_after_a_save)
""")


@pytest.mark.parametrize("method", sorted(METHODS))
@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("where", ["same_process", "killed_process"])
def test_a_resumed_history_is_the_unbroken_runs_whole_history(method, route, where, tmp_path):
    path = os.fspath(tmp_path / "run.ckpt")
    whole = ran(method, route, GENERATIONS).history
    if where == "same_process":
        ran(method, route, EVERY, checkpoint=path, checkpoint_every=EVERY)
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        child = subprocess.run(
            [sys.executable, "-c", CHILD.format(path=[here] + sys.path), method, route, path],
            capture_output=True, text=True, timeout=120)
        assert child.returncode == -signal.SIGKILL, child.stderr
    assert os.path.exists(path)
    resumed = ran(method, route, GENERATIONS, resume=path).history
    assert resumed.resumed_from == path
    same_history(resumed, whole, EVERY + 1)


# --- the file ---------------------------------------------------------------------------------

def parts(image):
    """(header up to the payload's length, payload) of a checkpoint image."""
    n = struct.unpack_from("<H", image, 15)[0]
    p = struct.unpack_from("<Q", image, 17 + n)[0]
    assert len(image) == 33 + n + p
    return image[:17 + n], image[25 + n:-8]


def framed(header, payload):
    body = header + struct.pack("<Q", len(payload)) + payload
    return body + struct.pack("<Q", fnv1a64(body[8:]))


def record_of(rows, m=0, columns=None, reference=None, form=1):
    """A history record as a run writes it: format, objectives, reference, then the
    columns (all but the seconds), one after another."""
    columns = list(zip(*rows)) if columns is None else columns
    out = varint(form) + varint(m)
    out += b"\x00" if reference is None else b"\x01" + struct.pack(f"<{m}d", *reference)
    out += varint(len(rows)) + varint(len(columns))
    for column in columns:
        out += struct.pack(f"<{len(column)}d", *column)
    return out


def kept(record, marker=b"history"):
    return varint(len(marker)) + marker + varint(len(record)) + record


def saved(tmp_path, history):
    path = tmp_path / f"run-{history}.ckpt"
    bv.run(**METHODS["ga"], stop=bv.Stop(generations=4), fitness=single_fitness,
           history=history, checkpoint=path, checkpoint_every=4)
    return path


def test_a_run_without_history_writes_the_file_it_always_did(tmp_path):
    plain, with_rows = saved(tmp_path, False).read_bytes(), saved(tmp_path, True).read_bytes()
    header, payload = parts(plain)
    header_h, payload_h = parts(with_rows)
    # The state is the same; the rows follow it.
    assert header_h == header and payload_h.startswith(payload)
    history = bv.run(**METHODS["ga"], stop=bv.Stop(generations=4), fitness=single_fitness,
                     history=True).history
    rows = list(zip(history.generation.astype(float), history.evaluations.astype(float),
                    history.best_fitness, history.violation))
    assert payload_h[len(payload):] == kept(record_of(rows))


def test_a_file_without_rows_resumes_with_the_rows_after_it(tmp_path):
    path = saved(tmp_path, False)
    resumed = bv.run(**METHODS["ga"], stop=bv.Stop(generations=8), fitness=single_fitness,
                     history=True, resume=path).history
    assert resumed.generation.tolist() == [5, 6, 7, 8]
    # And a file with rows resumes a run without history.
    path = saved(tmp_path, True)
    again = bv.run(**METHODS["ga"], stop=bv.Stop(generations=8), fitness=single_fitness,
                   resume=path)
    assert "history" not in again


GOOD = [(0.0, 8.0, 1.0, 0.0), (1.0, 16.0, 0.5, 0.0)]


@pytest.mark.parametrize("record, text", [
    (record_of(GOOD, form=2), "its history rows are of an unknown format"),
    (record_of(GOOD, m=2), "its history rows have 2 objectives, but the run has 1"),
    (record_of(GOOD, m=1), "its history rows are of an unknown format"),
    (record_of(GOOD)[:-3], "declare 2 rows of 4 columns, but 61 bytes follow"),
    (record_of(GOOD) + b"\x00", "declare 2 rows of 4 columns, but 65 bytes follow"),
    (record_of(GOOD, columns=[(0.0, 1.0)] * 3), "its history rows have 3 columns, not 4"),
    # 2^60 rows declared over a few bytes: refused before anything is reserved.
    (varint(1) + varint(0) + b"\x00" + varint(1 << 60) + varint(4) + bytes(32),
     "declare 1152921504606846976 rows of 4 columns, but 32 bytes follow"),
    (record_of([(2.0, 8.0, 1.0, 0.0), (1.0, 16.0, 0.5, 0.0)]),
     "its history rows name generation 1 in row 1"),
    (record_of([(0.0, 8.0, 1.0, 0.0), (1.5, 16.0, 0.5, 0.0)]),
     "its history rows name generation 1.5 in row 1"),
    (record_of([(0.0, 8.0, 1.0, 0.0), (1.0, 4.0, 0.5, 0.0)]),
     "its history rows count 4 evaluations in row 1"),
    (record_of([(0.0, -1.0, 1.0, 0.0)]), "its history rows count -1 evaluations in row 0"),
    (record_of([(float("nan"), 8.0, 1.0, 0.0)]), "its history rows name generation NaN in row 0"),
])
def test_crafted_rows_are_refused(tmp_path, record, text):
    header, payload = parts(saved(tmp_path, False).read_bytes())
    path = tmp_path / "crafted.ckpt"
    path.write_bytes(framed(header, payload + kept(record)))
    with pytest.raises(ValueError) as refused:
        bv.run(**METHODS["ga"], stop=bv.Stop(generations=8), fitness=single_fitness,
               history=True, resume=path)
    assert str(refused.value).startswith(f"can't resume from {path}: checkpoint: ")
    assert text in str(refused.value)


@pytest.mark.parametrize("tail", [kept(record_of(GOOD), marker=b"histories"), b"\x01"])
def test_other_bytes_behind_the_state_are_left_over_as_before(tmp_path, tail):
    header, payload = parts(saved(tmp_path, False).read_bytes())
    path = tmp_path / "crafted.ckpt"
    path.write_bytes(framed(header, payload + tail))
    with pytest.raises(ValueError, match="bytes left over"):
        bv.run(**METHODS["ga"], stop=bv.Stop(generations=8), fitness=single_fitness,
               resume=path)


def test_rows_of_another_reference_point_are_left_out(tmp_path):
    path = tmp_path / "run.ckpt"
    bv.run(**METHODS["nsga2"], stop=bv.Stop(generations=3), fitness=multi_fitness,
           history=True, checkpoint=path, checkpoint_every=3)
    other = dict(METHODS["nsga2"], reference=[10.0, 10.0])
    resumed = bv.run(**other, stop=bv.Stop(generations=6), fitness=multi_fitness, history=True,
                     resume=path).history
    assert resumed.generation.tolist() == [4, 5, 6]
