"""Checkpoints through `run`: the file's bytes, resuming equal to the unbroken
run, the reader's and resume's messages, and the writer's failures."""
import errno
import json
import os
import pickle
import pathlib
import re
import stat
import struct
import subprocess
import sys
import warnings
import textwrap
import threading

import numpy as np
import pytest

import brenvald as bv
from brenvald._brenvald import run

from conftest import SANITIZED
from methods_table import RECORDS, by
from support import (CASES, KINDS, OTHER, fnv1a64, ga, local_search, on_one_and_eight_cpus,
                     rechecksum, score, settings, varint)

VERSION = b"0.13.1"
CHECKSUM = "corrupted or truncated: the checksum doesn't match"
# Tag lengths by genome kind.
TAG_LENGTHS = {
    "ga": {"permutation": 214, "real": 197, "binary": 202, "integer": 212, "adaptive_real": 223},
    "local_search": {"permutation": 161, "real": 146, "binary": 151, "integer": 161,
                     "adaptive_real": 172},
}


def config(kind, algorithm, generations, **extra):
    make = ga if algorithm == "ga" else local_search
    return settings(KINDS[kind][0], make(kind, **extra), stop={"generations": generations})


def recorded(log):
    def fitness(x):
        log.append(np.asarray(x).astype(float).tolist())
        return score(x)
    return fitness


def same(a, b):
    assert np.array_equal(a["best_genome"], b["best_genome"])
    for key in ["best_fitness", "generations", "evaluations", "stop_reason"]:
        assert a[key] == b[key], key


@pytest.mark.parametrize("kind, algorithm", CASES)
def test_the_file_holds_the_image(tmp_path, kind, algorithm):
    path = tmp_path / "run.ckpt"
    run(config(kind, algorithm, 3), score, checkpoint=path, checkpoint_every=2)
    image = path.read_bytes()
    assert os.listdir(tmp_path) == ["run.ckpt"]
    assert image[:8] == b"brenvald" and image[8] == 6 and image[9:15] == VERSION
    n = struct.unpack_from("<H", image, 15)[0]
    assert n == TAG_LENGTHS[algorithm][kind]
    assert image[17:17 + n].startswith(b"_brenvald::checkpoint::Saved<'_, brenvald::algorithm::")
    p = struct.unpack_from("<Q", image, 17 + n)[0]
    assert len(image) == 33 + n + p
    assert struct.unpack("<Q", image[-8:])[0] == fnv1a64(image[8:-8])
    payload = image[25 + n:-8]
    # The settings text: compact, keys sorted, without the stop.
    root = json.loads(config(kind, algorithm, 3))
    del root["stop"]
    text = json.dumps(root, sort_keys=True, separators=(",", ":")).encode()
    assert payload.startswith(varint(len(text)) + text)


@pytest.mark.parametrize("kind, algorithm", CASES)
def test_a_resumed_run_equals_the_unbroken_one(tmp_path, kind, algorithm):
    total = 6
    log = []
    unbroken = run(config(kind, algorithm, total), recorded(log))
    for split in range(total + 1):
        path = tmp_path / f"at{split}.ckpt"
        first = []
        run(config(kind, algorithm, split), recorded(first), checkpoint=path, checkpoint_every=1)
        rest = []
        resumed = run(config(kind, algorithm, total), recorded(rest), resume=str(path))
        same(resumed, unbroken)
        assert first + rest == log, split


def test_resuming_with_many_threads_equals_one(isolated):
    code = """
        import json, os, sys, tempfile
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:CPUS]))
        sys.path.insert(0, HERE)
        from brenvald._brenvald import run
        from support import CASES, KINDS, ga, local_search, settings, score
        out = []
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.ckpt")
            for kind, algorithm in CASES:
                record = (ga(kind, parallel_breeding=True, population_size=40)
                          if algorithm == "ga" else local_search(kind, neighbors=16))
                config = lambda g: settings(KINDS[kind][0], record, stop={"generations": g})
                unbroken = run(config(8), score, parallel=True)
                run(config(4), score, parallel=True, checkpoint=path, checkpoint_every=1)
                r = run(config(8), score, parallel=True, resume=path)
                out.append([[x["best_genome"].astype(float).tolist(), x["best_fitness"],
                             x["evaluations"]] for x in (unbroken, r)])
        print(json.dumps(out))
    """
    one, many = on_one_and_eight_cpus(isolated, code)
    assert one == many
    assert all(unbroken == resumed for unbroken, resumed in one)


def test_saves_on_the_interval_and_at_the_stop(tmp_path):
    path = tmp_path / "x.ckpt"
    seen = []

    def watch(generation, *_):
        # Called before that generation's save.
        seen.append((generation, path.read_bytes() if path.exists() else None))
        return True

    run(config("real", "ga", 7), score, on_generation=watch, checkpoint=path,
        checkpoint_every=3)
    final = path.read_bytes()
    files = [f for _, f in seen] + [final]
    saved_after = [seen[k][0] for k in range(len(seen)) if files[k + 1] != files[k]]
    assert [g for g, _ in seen] == list(range(8))
    assert saved_after == [0, 3, 6, 7]


def test_a_resume_whose_stop_already_holds_returns_at_once(tmp_path):
    path = tmp_path / "x.ckpt"
    first = run(config("real", "ga", 5), score, checkpoint=path, checkpoint_every=1)
    image = path.read_bytes()
    calls = []
    r = run(config("real", "ga", 3), score, resume=path, checkpoint=path, checkpoint_every=1,
            on_generation=lambda *a: calls.append(a) or True)
    assert calls == []
    assert (r["generations"], r["evaluations"]) == (first["generations"], first["evaluations"])
    assert path.read_bytes() == image


def test_the_stop_and_key_order_may_change(tmp_path):
    path = tmp_path / "x.ckpt"
    run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
    root = json.loads(config("real", "ga", 4))
    reordered = json.dumps(dict(reversed(list(root.items()))), indent=3)
    r = run(reordered, score, resume=path)
    assert r["generations"] == 4


def image_of(tmp_path, kind="real", algorithm="ga"):
    path = tmp_path / "good.ckpt"
    run(config(kind, algorithm, 1), score, checkpoint=path, checkpoint_every=1)
    return path.read_bytes()


def patched(image, at, data):
    image = bytearray(image)
    image[at:at + len(data)] = data
    return rechecksum(bytes(image))


def reader_cases(good):
    n = struct.unpack_from("<H", good, 15)[0]
    p_at = 17 + n
    p = struct.unpack_from("<Q", good, p_at)[0]
    start = 25 + n
    width = 1
    while good[start + width - 1] & 0x80:
        width += 1
    flipped = bytearray(good)
    flipped[20] ^= 1
    saved_by = ("saved by brenvald {}, but this is brenvald 0.13.1: a checkpoint resumes with "
                "the version that saved it")
    with_extra = good[:p_at] + struct.pack("<Q", p + 1) + good[start:-8] + b"\x00" + good[-8:]
    return [
        ("empty", b"", "not a brenvald checkpoint"),
        ("seven", b"brenval", "not a brenvald checkpoint"),
        ("magic", b"brenvald", "truncated"),
        ("magic and seven", b"brenvald" + bytes(7), "truncated"),
        ("empty hash", b"brenvald" + bytes.fromhex("25232284E49CF2CB"), "truncated"),
        ("sixteen", b"brenvald" + bytes(8), CHECKSUM),
        ("flipped", bytes(flipped), CHECKSUM),
        ("cut", good[:-1], CHECKSUM),
        ("empty version", b"brenvald" + bytes.fromhex("00DFB701864CBD63AF"), saved_by.format("")),
        ("other version", patched(good, 14, b"2"), saved_by.format("0.13.2")),
        ("payload longer", patched(good, p_at, struct.pack("<Q", p + 1)), "truncated"),
        ("payload shorter", patched(good, p_at, struct.pack("<Q", p - 1)), "truncated"),
        ("payload huge", patched(good, p_at, b"\xff" * 8), "truncated"),
        # The version before the payload length.
        ("other version, payload longer",
         patched(patched(good, 14, b"2"), p_at, struct.pack("<Q", p + 1)), saved_by.format("0.13.2")),
        ("empty payload", rechecksum(good[:p_at] + bytes(8) + good[-8:]),
         "doesn't hold an algorithm of this type: Hit the end of buffer, expected more data"),
        ("bad utf-8", patched(good, start + width, b"\xff"),
         "doesn't hold an algorithm of this type: Tried to parse invalid utf-8"),
        ("left over", rechecksum(with_extra),
         "doesn't hold an algorithm of this type: bytes left over"),
    ]


def test_reader_messages(tmp_path):
    good = image_of(tmp_path)
    for name, image, reason in reader_cases(good):
        path = tmp_path / "crafted.ckpt"
        path.write_bytes(image)
        with pytest.raises(ValueError) as e:
            run(config("real", "ga", 2), score, resume=path)
        assert str(e.value) == f"can't resume from {path}: checkpoint: {reason}", name


@pytest.mark.parametrize("settings", [b"[" * 10 ** 5 + b"]" * 10 ** 5,
                                      b'{"a":' * 10 ** 5 + b"1" + b"}" * 10 ** 5])
def test_saved_settings_nested_past_the_json_readers_depth_are_refused(tmp_path, settings):
    # The checksum made to match: bv.run's read of the saved settings, for the defaults
    # they hold, raised the JSON reader's RecursionError.
    path = tmp_path / "crafted.ckpt"
    path.write_bytes(_with_settings(image_of(tmp_path), lambda text: settings.decode()))
    with pytest.raises(ValueError, match="was saved by a run with other settings"):
        bv.run(genome=bv.Real(bounds=[(0.0, 1.0)] * 2), algorithm=bv.Ga(seed=1),
               fitness=lambda x: float(x[0]), stop=bv.Stop(generations=2), resume=path)


def _with_settings(good, edit):
    """The checkpoint `good` with its settings text edited by `edit`, the checksum made to
    match."""
    n = struct.unpack_from("<H", good, 15)[0]
    start, length, width = 25 + n, 0, 0
    while True:
        byte = good[start + width]
        length |= (byte & 0x7F) << (7 * width)
        width += 1
        if not byte & 0x80:
            break
    text = edit(good[start + width:start + width + length].decode())
    settings = text.encode()
    payload = varint(len(settings)) + settings + good[start + width + length:-8]
    return rechecksum(good[:17 + n] + struct.pack("<Q", len(payload)) + payload + bytes(8))


@pytest.mark.parametrize("edit, noted", [
    (lambda t: t.replace('"crossover":', '"crossoveR":', 1), True),
    (lambda t: t.replace('"simulated_binary"', '"simulated_binarY"', 1), True),
    (lambda t: t.replace('"eta":', '"etA":', 1), True),
    (lambda t: t, False),   # the file reads: the settings given are refused alone
])
def test_saved_settings_that_read_as_no_run_are_named_as_the_file_s(tmp_path, edit, noted):
    # A file made by hand with its checksum to match: the settings left out come from it,
    # and the refusal of them was in words of settings the user never wrote.
    import brenvald as bv
    genome = bv.Real(bounds=[(0.0, 1.0)] * 2)
    good = tmp_path / "good.ckpt"
    bv.run(genome=genome, algorithm=bv.Ga(seed=1, population_size=6),
           fitness=lambda x: float(x[0]), stop=bv.Stop(generations=2), checkpoint=good,
           checkpoint_every=1)
    path = tmp_path / "crafted.ckpt"
    path.write_bytes(_with_settings(good.read_bytes(), edit))
    given = bv.Ga(seed=1, population_size=6) if noted else \
        bv.Ga(seed=1, population_size=6, crossover_rate=0.0, mutation_rate=0.0)
    with pytest.raises(ValueError) as e:
        bv.run(genome=genome, algorithm=given, fitness=lambda x: float(x[0]),
               stop=bv.Stop(generations=4), resume=path)
    assert str(e.value).startswith("invalid setting `")
    named = [n for n in getattr(e.value, "__notes__", []) if n.startswith(f"{path}, ")]
    assert len(named) == noted, e.value.__notes__


def test_other_settings(tmp_path):
    binary = tmp_path / "binary.ckpt"
    binary.write_bytes(image_of(tmp_path, "binary"))
    real = tmp_path / "real.ckpt"
    real.write_bytes(image_of(tmp_path, "real"))
    local = tmp_path / "local.ckpt"
    local.write_bytes(image_of(tmp_path, "real", "local_search"))
    # Another configuration's file says so whatever its payload length.
    other = image_of(tmp_path, "binary")
    p_at = 17 + struct.unpack_from("<H", other, 15)[0]
    p = struct.unpack_from("<Q", other, p_at)[0]
    cut = tmp_path / "cut.ckpt"
    cut.write_bytes(patched(other, p_at, struct.pack("<Q", p + 1)))
    longer = tmp_path / "longer.ckpt"
    longer.write_bytes(patched(other, p_at, struct.pack("<Q", p - 1)))
    cases = [
        (binary, config("real", "ga", 2)),
        (cut, config("real", "ga", 2)),
        (longer, config("real", "ga", 2)),
        (local, config("real", "ga", 2)),
        (real, config("real", "local_search", 2)),
        (real, config("real", "ga", 2, population_size=21)),
        (real, config("real", "ga", 2, mutation_rate=0.5)),
    ]
    for path, text in cases:
        with pytest.raises(ValueError) as e:
            run(text, score, resume=path)
        assert str(e.value) == OTHER.format(path)


def test_a_path_that_is_not_utf8_is_shown_replaced(tmp_path):
    name = os.fsdecode(b"ck\xff")
    path = tmp_path / name
    path.write_bytes(b"brenval")
    with pytest.raises(ValueError) as e:
        run(config("real", "ga", 2), score, resume=path)
    shown = str(tmp_path) + "/ck\ufffd"
    assert str(e.value) == f"can't resume from {shown}: checkpoint: not a brenvald checkpoint"


def test_argument_and_file_errors(tmp_path):
    text = config("real", "ga", 2)
    with pytest.raises(ValueError) as e:
        run(text, score, checkpoint=tmp_path / "x", checkpoint_every=0)
    assert str(e.value) == "invalid setting `checkpoint_every`: must be at least 1 generation"
    assert not (tmp_path / "x").exists()
    for path, kind, code in [(tmp_path / "missing", FileNotFoundError, errno.ENOENT),
                             (tmp_path, IsADirectoryError, errno.EISDIR),
                             (tmp_path / "missing" / "x", FileNotFoundError, errno.ENOENT)]:
        with pytest.raises(kind) as e:
            run(text, score, resume=path)
        assert str(e.value) == f"{os.strerror(code)} (os error {code})"
        assert (e.value.errno, e.value.strerror, e.value.filename) == (code, os.strerror(code),
                                                                        str(path))
        assert repr(e.value) == f"{kind.__name__}({str(e.value)!r})"
        # A copy through pickle is the built-in class with the same fields.
        copy = pickle.loads(pickle.dumps(e.value))
        assert type(copy) is kind and (copy.errno, copy.filename) == (code, str(path))
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(OSError) as e:
        run(text, score, resume=fifo)
    assert str(e.value) == "Invalid argument (os error 22)"
    with pytest.raises(TypeError):
        run(text, score, resume=b"x.ckpt")
    # Settings errors come before the resume file's.
    bad = config("real", "ga", 2, population_size=0)
    bad_file = tmp_path / "bad.ckpt"
    bad_file.write_bytes(b"x")
    with pytest.raises(ValueError) as e:
        run(bad, score, resume=bad_file)
    assert "population" in str(e.value)
    # Resume comes before the stop condition.
    no_stop = settings(KINDS["real"][0], ga("real"), stop={})
    with pytest.raises(ValueError) as e:
        run(no_stop, score, resume=bad_file)
    assert str(e.value).startswith("can't resume from")


def sparse(path, head, size):
    """A file of `head`, then zeros up to `size` bytes that take no room."""
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def test_a_large_file_is_refused_by_its_header(tmp_path):
    good = image_of(tmp_path)
    path = tmp_path / "large.ckpt"
    for name, head, reason in [
        ("zeros", b"", "not a brenvald checkpoint"),
        ("the magic, then zeros", b"brenvald", "saved by brenvald , but this is brenvald 0.13.1: "
         "a checkpoint resumes with the version that saved it"),
        ("a checkpoint, then zeros", good, CHECKSUM),
    ]:
        sparse(path, head, 64 << 30)
        with pytest.raises(ValueError) as e:
            run(config("real", "ga", 2), score, resume=path)
        assert str(e.value) == f"can't resume from {path}: checkpoint: {reason}", name


def header_of(size):
    """The header of a file of `size` bytes whose payload fills it."""
    head = b"brenvald" + bytes([len(VERSION)]) + VERSION + struct.pack("<H", 1) + b"T"
    return head + struct.pack("<Q", size - len(head) - 16)


def test_a_file_refused_by_its_header_costs_nothing(tmp_path):
    # Declaring more or less than the file holds: refused unread.
    good = image_of(tmp_path)
    p_at = 17 + struct.unpack_from("<H", good, 15)[0]
    path = tmp_path / "large.ckpt"
    for declared, reason in [(2**64 - 1, "truncated"), (1 << 40, "truncated"), (5, CHECKSUM)]:
        sparse(path, good[:p_at] + struct.pack("<Q", declared), 64 << 30)
        with pytest.raises(ValueError) as e:
            run(config("real", "ga", 2), score, resume=path)
        assert str(e.value) == f"can't resume from {path}: checkpoint: {reason}", declared
    # Another configuration's header says so, however long the file.
    head = header_of(64 << 30)[:-8] + struct.pack("<Q", 5)
    sparse(path, head, 64 << 30)
    with pytest.raises(ValueError) as e:
        run(config("real", "ga", 2), score, resume=path)
    assert str(e.value) == OTHER.format(path)


@pytest.mark.long
@pytest.mark.skipif(SANITIZED, reason="the sanitizers reserve more address space than any limit")
def test_a_payload_is_checked_before_it_is_allocated(tmp_path, isolated):
    # 2 GiB that its header declares, all zeros: refused by the checksum
    # while memory is held below the payload's size.
    path = tmp_path / "zeros.ckpt"
    sparse(path, header_of(2 << 30), 2 << 30)
    out = isolated(f"""
        import resource, sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from brenvald._brenvald import run
        from support import score
        from test_checkpoint import config
        with open("/proc/self/statm") as f:
            used = int(f.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + (1 << 30), resource.RLIM_INFINITY))
        try:
            run(config("real", "ga", 2), score, resume={str(path)!r})
        except BaseException as e:
            print(type(e).__name__, e)
    """)
    assert out.strip() == f"ValueError can't resume from {path}: checkpoint: {CHECKSUM}"


@pytest.mark.serial
def test_a_long_resume_read_lets_threads_run_and_answers_ctrl_c(tmp_path, isolated):
    # A header that declares all of a 15 GiB file: it is checksummed before
    # it is read, for many seconds.
    path = tmp_path / "long.ckpt"
    sparse(path, header_of(15 << 30), 15 << 30)
    out = isolated(f"""
        import os, signal, sys, threading, time
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from brenvald._brenvald import run
        from support import score
        from test_checkpoint import config
        ticks = []
        def tick():
            start = time.monotonic()
            while time.monotonic() - start < 1.0:
                ticks.append(1)
                time.sleep(0.01)
            os.kill(os.getpid(), signal.SIGINT)
        start = time.monotonic()
        threading.Thread(target=tick).start()
        try:
            run(config("real", "ga", 2), score, resume={str(path)!r})
            print("finished")
        except KeyboardInterrupt:
            print("interrupted", time.monotonic() - start, len(ticks))
    """)
    word, *after = out.split()
    assert word == "interrupted"
    assert float(after[0]) < 20.0
    assert int(after[1]) > 10  # the other thread ran while the file was read


@pytest.mark.parametrize("parallel", [False, True])
def test_a_relative_checkpoint_stays_where_the_run_began_when_the_fitness_moves(
        tmp_path, monkeypatch, parallel):
    # The module opens the path at each save: relative to a folder the fitness moved to
    # (a solver run in a scratch folder), the saves scattered and resume= read an old one.
    import brenvald as bv
    began, scratch = tmp_path / "began", tmp_path / "scratch"
    began.mkdir(), scratch.mkdir()
    monkeypatch.chdir(began)

    def moves(x):
        os.chdir(scratch)
        return float(np.sum(x * x))

    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3),
                    algorithm=bv.Ga(population_size=8, seed=3), fitness=moves,
                    parallel=parallel)
    whole = bv.run(stop=bv.Stop(generations=6), **settings)
    os.chdir(began)
    bv.run(stop=bv.Stop(generations=3), checkpoint="run.ckpt", checkpoint_every=1, **settings)
    assert os.listdir(began) == ["run.ckpt"] and os.listdir(scratch) == []
    os.chdir(began)
    resumed = bv.run(stop=bv.Stop(generations=6), resume="run.ckpt", **settings)
    assert resumed.best_fitness == whole.best_fitness
    assert np.array_equal(resumed.best_genome, whole.best_genome)
    # A save that fails names the path as it was given.
    os.chdir(began)
    with pytest.raises(FileNotFoundError) as e:
        bv.run(stop=bv.Stop(generations=2), checkpoint=pathlib.Path("no", "x.ckpt"),
               checkpoint_every=1, **settings)
    assert re.fullmatch(re.escape("checkpoint: can't create no/x.ckpt.tmp.") + "[0-9a-f]{12}"
                        + re.escape(": No such file or directory (os error 2)"), str(e.value))
    assert e.value.filename == "no/x.ckpt" and e.value.errno == errno.ENOENT
    assert sorted(e.value.result)[:3] == ["best_fitness", "best_genome", "evaluations"]


def test_a_polished_run_saves_both_phases_where_it_began_when_the_fitness_moves(
        tmp_path, monkeypatch):
    # De's polish runs its phases as runs of their own, and writes its record beside the
    # file between them: each took the folder the fitness had moved to by then.
    import brenvald as bv
    began, scratch = tmp_path / "began", tmp_path / "scratch"
    began.mkdir(), scratch.mkdir()
    monkeypatch.chdir(began)

    def moves(x):
        os.chdir(scratch)
        return float(np.sum((x - 0.3) ** 2))

    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=bv.De(seed=2),
                    fitness=moves, stop=bv.Stop(evaluations=600))
    whole = bv.run(**settings)
    os.chdir(began)
    saved = bv.run(checkpoint="run.ckpt", checkpoint_every=1, **settings)
    assert sorted(os.listdir(began)) == ["run.ckpt", "run.ckpt.polish"]
    assert os.listdir(scratch) == []
    assert saved.best_fitness == whole.best_fitness
    os.chdir(began)
    with pytest.raises(FileNotFoundError) as e:
        bv.run(checkpoint=os.path.join("no", "x.ckpt"), checkpoint_every=1, **settings)
    # (The polish's record, written first, is the first to fail.)
    assert str(e.value) == "[Errno 2] No such file or directory: 'no/x.ckpt.polish'"
    assert (e.value.errno, e.value.filename) == (errno.ENOENT, "no/x.ckpt.polish")


def test_write_failures_keep_the_result(tmp_path):
    text = config("real", "ga", 2)
    keys = sorted(["best_genome", "best_fitness", "violation", "generations", "evaluations",
                   "seconds", "stop_reason"])
    missing = tmp_path / "no" / "x.ckpt"
    with pytest.raises(OSError) as e:
        run(text, score, checkpoint=missing, checkpoint_every=1)
    assert re.fullmatch(re.escape(f"checkpoint: can't create {missing}.tmp.") + "[0-9a-f]{12}"
                        + re.escape(": No such file or directory (os error 2)"), str(e.value))
    assert isinstance(e.value, FileNotFoundError) and e.value.errno == errno.ENOENT
    # The file named is the user's, the temporary one only in the message.
    assert e.value.filename == str(missing)
    assert sorted(e.value.result) == keys
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(OSError) as e:
        run(text, score, checkpoint=out, checkpoint_every=1)
    assert str(e.value) == f"checkpoint: can't replace {out}: Is a directory (os error 21)"
    assert isinstance(e.value, IsADirectoryError)
    assert (e.value.errno, e.value.filename) == (errno.EISDIR, str(out))
    # What is not a regular file is never replaced.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    with pytest.raises(OSError) as e:
        run(text, score, checkpoint=fifo, checkpoint_every=1)
    assert str(e.value) == f"checkpoint: can't replace {fifo}: not a regular file"
    # As every file error: errno and filename set (EINVAL, as the resume reader's).
    assert (e.value.errno, e.value.filename) == (errno.EINVAL, str(fifo))
    assert sorted(e.value.result) == keys
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert sorted(os.listdir(tmp_path)) == ["fifo", "out"]
    with pytest.raises(OSError) as e:
        run(text, score, checkpoint="/dev/null", checkpoint_every=1)
    assert str(e.value) == "checkpoint: can't replace /dev/null: not a regular file"
    assert (e.value.errno, e.value.filename) == (errno.EINVAL, "/dev/null")


def test_runs_sharing_a_checkpoint_path_all_succeed(tmp_path):
    path = tmp_path / "shared.ckpt"
    failures = []

    def one():
        try:
            run(config("real", "ga", 40), score, checkpoint=path, checkpoint_every=1)
        except Exception as e:  # noqa: BLE001 - every failure is the finding
            failures.append(e)

    threads = [threading.Thread(target=one) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert os.listdir(tmp_path) == ["shared.ckpt"]
    assert run(config("real", "ga", 40), score, resume=path)["generations"] == 40


def test_a_link_at_the_temporary_path_is_never_written_through(tmp_path):
    victim = tmp_path / "victim"
    victim.write_bytes(b"keep")
    path = tmp_path / "run.ckpt"
    os.symlink(victim, tmp_path / "run.ckpt.tmp")
    run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
    assert victim.read_bytes() == b"keep"
    assert path.read_bytes()[:8] == b"brenvald"
    assert os.path.islink(tmp_path / "run.ckpt.tmp")


def test_a_python_error_keeps_the_last_good_checkpoint(tmp_path):
    path = tmp_path / "x.ckpt"
    images = []

    def fail_late(generation, *_):
        if generation == 2:
            images.append(path.read_bytes())
            raise KeyError("late")
        return True

    with pytest.raises(KeyError):
        run(config("real", "ga", 5), score, on_generation=fail_late, checkpoint=path,
            checkpoint_every=1)
    # The save after the failing generation never happened.
    assert path.read_bytes() == images[-1]

    aborted = run(config("real", "ga", 5), score, on_generation=lambda *a: False,
                  checkpoint=path, checkpoint_every=10)
    assert aborted["stop_reason"] == "aborted"
    again = run(config("real", "ga", 5), score, resume=path)
    assert again["generations"] == 5


def without_permission_override():
    # Root reads and writes any file through two capabilities; without them
    # (dropped before the child starts) it meets file modes as any user does.
    if os.geteuid() == 0:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        for capability in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
            if libc.prctl(24, capability, 0, 0, 0) != 0:  # PR_CAPBSET_DROP
                raise OSError(ctypes.get_errno(), "can't drop a capability")


# What is refused on a file the user may not read or a folder they may not
# write, as (what is locked, the call's arguments, the error's text, its file).
PERMISSION_CASES = {
    "resume": ("locked.ckpt", 0, {"resume": "locked.ckpt"},
               "Permission denied (os error 13)", "locked.ckpt"),
    # A save that fails on the file resumed from still says it was the save.
    "checkpoint": (".", 0o500, {"resume": "good.ckpt", "checkpoint": "good.ckpt",
                                "checkpoint_every": 1},
                   "checkpoint: can't create {}/good.ckpt.tmp.", "good.ckpt"),
}


@pytest.mark.parametrize("case", sorted(PERMISSION_CASES))
def test_a_file_the_user_may_not_touch_is_a_permission_error(tmp_path, case):
    locked, mode, arguments, text, filename = PERMISSION_CASES[case]
    folder = tmp_path / "files"
    folder.mkdir()
    (folder / "good.ckpt").write_bytes(image_of(tmp_path))
    (folder / "locked.ckpt").write_bytes(b"brenvald")
    os.chmod(folder / locked, mode)
    arguments = {k: str(folder / v) if isinstance(v, str) else v for k, v in arguments.items()}
    code = f"""
        import json, sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from brenvald._brenvald import run
        from support import score
        from test_checkpoint import config
        try:
            run(config("real", "ga", 3), score, **{arguments!r})
        except PermissionError as e:
            print(json.dumps([str(e), e.errno, e.filename]))
    """
    try:
        child = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                               text=True, timeout=300, preexec_fn=without_permission_override)
    finally:
        os.chmod(folder / locked, 0o700)
    assert child.returncode == 0, child.stderr
    message, code, name = json.loads(child.stdout)
    assert message.startswith(text.format(folder)), message
    assert (code, name) == (errno.EACCES, str(folder / filename))


# What killed saves of run.ckpt may have left beside it, and what else may lie
# there under similar names: (name, what it is, whether the next save removes it).
LEFTOVERS = [
    ("run.ckpt.tmp.0123456789ab", "empty", True),
    ("run.ckpt.tmp.ffffffffffff", "bytes", True),
    ("run.ckpt.tmp.a0a0a0a0a0a0", "held", False),  # a live writer's
    ("run.ckpt.tmp.bbbbbbbbbbbb", "link", False),
    ("run.ckpt.tmp.cccccccccccc", "folder", False),
    ("run.ckpt.tmp.dddddddddddd", "fifo", False),
    ("run.ckpt.tmp.0123456789a", "empty", False),
    ("run.ckpt.tmp.0123456789abc", "empty", False),
    ("run.ckpt.tmp.0123456789AB", "empty", False),
    ("run.ckpt.tmp.0123456789ab.x", "empty", False),
    ("run.ckpt.tmp0123456789ab", "empty", False),
    ("other.ckpt.tmp.0123456789ab", "empty", False),
    ("xrun.ckpt.tmp.0123456789ab", "empty", False),
]


@pytest.mark.parametrize("resaved", [False, True], ids=["new", "replaced"])
def test_a_save_removes_the_temporaries_killed_saves_left(tmp_path, resaved):
    import fcntl
    folder = tmp_path / "files"
    folder.mkdir()
    outside = tmp_path / "outside"
    outside.write_bytes(b"kept")
    path = folder / "run.ckpt"
    if resaved:
        run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
    held = []
    for name, what, _ in LEFTOVERS:
        at = folder / name
        if what == "link":
            at.symlink_to(outside)
        elif what == "folder":
            at.mkdir()
        elif what == "fifo":
            os.mkfifo(at)
        else:
            at.write_bytes(b"brenvald" if what == "bytes" else b"")
        if what == "held":
            handle = open(at, "rb")
            fcntl.flock(handle, fcntl.LOCK_EX)
            held.append(handle)
    try:
        run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
    finally:
        for handle in held:
            handle.close()
    assert sorted(os.listdir(folder)) == sorted(
        ["run.ckpt"] + [name for name, _, removed in LEFTOVERS if not removed])
    assert outside.read_bytes() == b"kept" and (folder / "run.ckpt.tmp.cccccccccccc").is_dir()
    assert run(config("real", "ga", 3), score, resume=path)["generations"] == 3


def test_a_run_sweeps_for_leftovers_at_its_first_save_only(tmp_path):
    # The sweep reads the whole folder: once a run, so that a save beside many files costs
    # what it costs alone. What a killed save left during the run goes at the next run's.
    path = tmp_path / "run.ckpt"
    left = tmp_path / "run.ckpt.tmp.0123456789ab"

    def fitness(x):
        if path.exists() and not left.exists():
            left.write_bytes(b"")
        return score(x)

    run(config("real", "ga", 4), fitness, checkpoint=path, checkpoint_every=1)
    assert left.exists()
    run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
    assert sorted(os.listdir(tmp_path)) == ["run.ckpt"]


def test_a_checkpoint_keeps_the_mode_of_the_file_it_replaces(tmp_path):
    path = tmp_path / "run.ckpt"
    before = os.umask(0o027)
    try:
        run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
        assert stat.S_IMODE(os.stat(path).st_mode) == 0o640
        for mode in [0o600, 0o644, 0o660]:
            path.chmod(mode)
            run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
            assert stat.S_IMODE(os.stat(path).st_mode) == mode
    finally:
        os.umask(before)


# Every single-objective algorithm over reals, on bounds away from 0: each method's record
# but the stage-running one's, whose state is its inner method's.
BOUNDED = {"type": "real", "bounds": [[1, 10]] * 3}
FUZZED = {name: RECORDS[name].algorithm
          for name in by(lambda r: r.on_reals and not r.method.multi_objective
                         and not r.method.stages)}
GRADIENT_METHODS = {name for name in FUZZED if RECORDS[name].told == "gradient"}


def bowl(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum((x - 4.0) ** 2)), 2.0 * (x - 4.0)


@pytest.mark.parametrize("name", sorted(FUZZED))
def test_crafted_genes_outside_the_bounds_are_refused(tmp_path, name):
    # Each double of the saved state that could be a gene is set to 80,
    # outside the bounds, and the checksum made to match: a state that is
    # taken must neither report nor evaluate a genome outside the bounds.
    def text(generations):
        return settings(BOUNDED, FUZZED[name], stop={"generations": generations})

    gradients = name in GRADIENT_METHODS

    def fitness(x):
        seen.append(np.asarray(x, dtype=np.float64))
        return bowl(x) if gradients else bowl(x)[0]

    seen = []
    path = tmp_path / "run.ckpt"
    saved = run(text(3), fitness, combined_gradient=gradients, checkpoint=path,
                checkpoint_every=1)
    image = path.read_bytes()
    n = struct.unpack_from("<H", image, 15)[0]
    start = 25 + n
    offsets = [o for o in range(start, len(image) - 15)
               if 1.0 <= struct.unpack_from("<d", image, o)[0] <= 10.0]
    assert offsets
    taken = []
    for o in offsets:
        crafted = tmp_path / "crafted.ckpt"
        crafted.write_bytes(patched(image, o, struct.pack("<d", 80.0)))
        seen = []
        try:
            r = run(text(saved["generations"] + 1), fitness, combined_gradient=gradients,
                    resume=crafted)
        except ValueError:
            continue
        genomes = [r["best_genome"], *seen]
        if any(np.any((g < 1.0) | (g > 10.0)) for g in genomes):
            taken.append(o - start)
    assert taken == [], f"{name}: genes outside the bounds taken at payload offsets {taken}"


def test_a_write_cut_short_by_the_file_size_limit_names_the_users_file(tmp_path, isolated):
    path = tmp_path / "run.ckpt"
    out = isolated(f"""
        import errno, resource, signal, sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        from brenvald._brenvald import run
        from support import score
        from test_checkpoint import config
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (64, resource.RLIM_INFINITY))
        try:
            run(config("real", "ga", 2), score, checkpoint={str(path)!r}, checkpoint_every=1)
        except OSError as e:
            print(e.errno == errno.EFBIG, e.filename == {str(path)!r}, str(e))
    """)
    assert out.strip() == "True True checkpoint: can't write: File too large (os error 27)"
    assert os.listdir(tmp_path) == []


def test_the_package_names_the_resume_file_it_cannot_read(tmp_path):
    import brenvald as bv
    text = config("real", "ga", 2)
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    for path, kind, code, reason in [
        (tmp_path / "missing", FileNotFoundError, errno.ENOENT, None),
        (tmp_path, IsADirectoryError, errno.EISDIR, None),
        (fifo, OSError, errno.EINVAL, "not a regular file (Invalid argument (os error 22))"),
        ("/dev/null", OSError, errno.EINVAL, "not a regular file (Invalid argument (os error 22))"),
    ]:
        with pytest.raises(kind) as e:
            bv.run(text, score, resume=path)
        shown = reason or f"{os.strerror(code)} (os error {code})"
        assert str(e.value) == f"resume: can't read {path}: {shown}"
        assert (e.value.errno, e.value.filename) == (code, str(path))
    # A NUL byte is refused as Python's own open refuses it, for either path.
    for name in ["resume", "checkpoint"]:
        with pytest.raises(ValueError) as e:
            bv.run(text, score, checkpoint_every=1, **{name: "a\0b"})
        assert str(e.value) == f"{name}: the path 'a\\x00b' holds a NUL byte, which no file name can"


@pytest.mark.parametrize("name", ["resume", "checkpoint"])
@pytest.mark.parametrize("value, text", [
    (True, "bool ({name}= takes the path of the checkpoint file, not a switch: leave it "
           "out for a {instead})"),
    (3, "int"),
    (b"run.ckpt", "bytes"),
])
def test_what_is_no_path_is_refused_naming_the_argument(name, value, text):
    # resume=True as some libraries take it, a number, bytes: by bv.run and AskTell alike,
    # before anything runs.
    import brenvald as bv
    instead = "fresh run" if name == "resume" else "run that saves none"
    message = f"{name}: expected str or os.PathLike, not " + text.format(name=name,
                                                                         instead=instead)
    calls = []
    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.Ga(seed=1),
                    stop=bv.Stop(generations=2), checkpoint_every=1, **{name: value})
    with pytest.raises(TypeError) as e:
        bv.run(**settings, fitness=lambda x: calls.append(x) or 0.0)
    assert str(e.value) == message and calls == []
    with pytest.raises(TypeError) as e:
        bv.AskTell(**settings)
    assert str(e.value) == message


@pytest.mark.parametrize("name, algorithm, stop", [
    ("resume", "ga", {"generations": 2}),
    ("checkpoint", "ga", {"generations": 2}),
    ("checkpoint", "de", {"evaluations": 300}),  # its polish's record fails first
])
def test_a_path_from_home_not_found_says_its_tilde_is_taken_as_written(
        tmp_path, monkeypatch, name, algorithm, stop):
    # "~/runs" exists in the home folder, which the shell would have taken it from.
    import brenvald as bv
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    (tmp_path / "home" / "runs").mkdir(parents=True)
    monkeypatch.chdir(tmp_path)
    given = "~/runs/x.ckpt"
    with pytest.raises(FileNotFoundError) as e:
        bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), fitness=lambda x: 0.0,
               algorithm=bv.De(seed=1) if algorithm == "de" else bv.Ga(seed=1),
               stop=bv.Stop(**stop), **{name: given},
               **({} if name == "resume" else {"checkpoint_every": 1}))
    assert given in str(e.value)
    home = str(tmp_path / "home" / "runs" / "x.ckpt")
    assert e.value.__notes__ == [
        f"{name}={given!r} is taken as written, its ~ a folder of that name in the one the "
        f"run started in, as Python's open takes it: give os.path.expanduser({given!r}), "
        f"which is {home!r}, for your home folder's"]
    assert os.listdir(tmp_path / "home" / "runs") == []



@pytest.mark.parametrize("target, kind, reason", [
    ("", FileNotFoundError, "No such file or directory (os error 2)"),
    ("out", IsADirectoryError, "Is a directory (os error 21)"),
    ("fifo", OSError, "not a regular file"),
])
@pytest.mark.parametrize("algorithm", ["ga", "de", "asktell"])
def test_a_checkpoint_no_save_can_write_is_refused_before_the_first_generation(
        tmp_path, monkeypatch, target, kind, reason, algorithm):
    # In the module's words of a failed save, but before a generation is spent on it, and
    # before the De polish's record is written beside it.
    import brenvald as bv
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    os.mkfifo(tmp_path / "fifo")
    calls = []
    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), checkpoint=target,
                    checkpoint_every=1, algorithm=bv.De(seed=1) if algorithm == "de"
                    else bv.Ga(seed=1), stop=bv.Stop(evaluations=300))
    with pytest.raises(kind) as e:
        if algorithm == "asktell":
            bv.AskTell(**settings)
        else:
            bv.run(**settings, fitness=lambda x: calls.append(x) or 0.0)
    assert str(e.value) == f"checkpoint: can't replace {target}: {reason}"
    assert type(e.value).__name__ == kind.__name__ and calls == []
    assert e.value.filename == target
    assert sorted(os.listdir(tmp_path)) == ["fifo", "out"] and os.listdir("out") == []
    assert pickle.loads(pickle.dumps(e.value)).errno == e.value.errno



def test_a_name_too_long_for_the_save_s_temporary_file_is_refused_at_once(tmp_path):
    # The folder takes the name, but not with ".tmp." and twelve digits: no save can write.
    import brenvald as bv
    longest = os.pathconf(tmp_path, "PC_NAME_MAX")
    calls = []
    settings = dict(genome=bv.Real(bounds=[(-1.0, 1.0)]), algorithm=bv.Ga(seed=1),
                    stop=bv.Stop(generations=2), checkpoint_every=1)
    fits = tmp_path / ("y" * (longest - 17))
    bv.run(**settings, fitness=lambda x: 0.0, checkpoint=fits)
    for name in ("y" * (longest - 16), "y" * longest):
        with pytest.raises(OSError) as e:
            bv.run(**settings, fitness=lambda x: calls.append(x) or 0.0,
                   checkpoint=tmp_path / name)
        assert e.value.errno == errno.ENAMETOOLONG and calls == []
        assert str(e.value).endswith(
            f"{len(name) + 17} bytes, above the {longest} of a name in that folder")
    assert os.listdir(tmp_path) == [fits.name]


# ---- resuming with the package's defaults ----------------------------------------------

def rosen(x):
    x = np.asarray(x, dtype=np.float64)
    return float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))


def rosen_gradient(x):
    return rosen(x), np.array([(rosen(x + h) - rosen(x - h)) / 2e-7
                               for h in np.eye(len(x)) * 1e-7])


def rosen_mma(x):
    value, gradient = rosen_gradient(x)
    return value, gradient, np.array([-1.0]), np.zeros((1, len(x)))


def spaced(p):
    return (p["a"] - 0.5) ** 2 + (np.log10(p["b"]) + 1.0) ** 2 + (p["c"] - 3) ** 2


def two_objectives(x):
    return [float(np.sum(x * x)), float(np.sum((x - 1.0) ** 2))]


XOR_IN = np.array([[0.0, 0.0], [0.0, 1.0], [1.0, 0.0], [1.0, 1.0]])


def xor(net):
    out = net.feed_forward().activate(XOR_IN)[:, 0]
    return 4.0 - float(((out - np.array([0.0, 1.0, 1.0, 0.0])) ** 2).sum())


def _ignore(*args):
    pass


def at_the_package_defaults(record, one, many):
    """A method's record as a run of its package class at its defaults (but what the record
    says it needs and saves), on `one` or `many` where it takes reals, else on the
    record's genome."""
    if not record.on_reals:
        options = dict(genome=record.genome, fitness=record.fitness,
                       objectives=record.senses)
    else:
        options = dict(many if record.method.multi_objective else one)
    options["algorithm"] = record.package_algorithm(**record.saved)
    if record.method.constraints == "values":
        options.update(fitness=rosen_mma, combined_gradient=True, constraints=1)
    if record.method.stages:
        options["on_stage"] = _ignore
    return options


def default_runs():
    """Every algorithm class with the package's defaults: its settings for `run` and the
    evaluations of the first part, saved. Each method's record, then what differs within
    one method."""
    import brenvald as bv
    real = bv.Real(bounds=[(-2.0, 2.0)] * 3)
    one = dict(genome=real, fitness=rosen)
    many = dict(genome=real, fitness=two_objectives, objectives=["minimize", "minimize"])
    return {
        **{name: (at_the_package_defaults(r, one, many), r.evaluations)
           for name, r in RECORDS.items()},
        "de, a long budget": (dict(one, algorithm=bv.De(seed=1, polish=0)), 7000),
        "de, collapse restarts": (dict(one, algorithm=bv.De(seed=1, collapse_restart=0.05,
                                                             polish=0)), 2000),
        "de, trials crossed at 1/D": (dict(one, algorithm=bv.De(seed=1, low_cr_share=0.5,
                                                                 polish=0)), 2000),
        "de, shrinking on a schedule": (dict(one, algorithm=bv.De(
            seed=1, reduction_exponent=0.5, polish=0)), 2000),
        "de, a collapse restart dealing genes": (dict(one, algorithm=bv.De(
            seed=1, collapse_restart=0.5, collapse_genes=2, polish=0)), 2000),
        "de, p falling over the shrinking": (dict(one, algorithm=bv.De(
            seed=1, p_end=0.05, polish=0)), 2000),
        "de, each member its own F and CR": (dict(one, algorithm=bv.De(
            seed=1, self_adaptive=True, polish=0)), 2000),
        "de on a space": (dict(genome=bv.Space({"a": bv.Uniform(-2.0, 2.0),
                                                 "b": bv.LogUniform(1e-3, 1.0),
                                                 "c": bv.IntRange(0, 9)}),
                               fitness=spaced, algorithm=bv.De(seed=1)), 2000),
        "de on an integer": (dict(one, genome=bv.Integer(bounds=[(-2, 2)] * 3),
                                  algorithm=bv.De(seed=1)), 2000),
        "de islands": (dict(one, algorithm=bv.Islands(islands=[bv.De(seed=1), bv.De(seed=2)],
                                                      seed=3)), 5000),
    }


def logged(options, log):
    fitness = options["fitness"]

    def recording(x):
        log.append(np.asarray(x).tolist() if isinstance(x, np.ndarray) else
                   sorted(x.items()) if isinstance(x, dict) else hash(x))
        return fitness(x)

    return dict(options, fitness=recording)


def outcome_of(result):
    return {k: (np.asarray(v).tolist() if isinstance(v, np.ndarray) else
                hash(v) if k == "best_genome" and not isinstance(v, (list, float)) else v)
            for k, v in result.items() if k != "seconds"}


def test_the_package_classes_cover_every_algorithm():
    import brenvald as bv
    from brenvald.settings import CLASS_NAMES
    runs = default_runs()
    assert {type(options["algorithm"]).__name__ for options, _ in runs.values()} == \
        set(CLASS_NAMES.values())
    assert bv.Continuation in {type(o["algorithm"]) for o, _ in runs.values()}


@pytest.mark.parametrize("name", sorted(default_runs()))
def test_the_package_defaults_resume_under_another_stop(tmp_path, name):
    # Saved under one stop, resumed under a longer one and under one of another kind:
    # the settings left out are those the saved run took, whatever the package would
    # compute from the new stop, and the run goes on as the unbroken one with them.
    import brenvald as bv
    options, evaluations = default_runs()[name]
    path = tmp_path / "run.ckpt"
    first_log = []
    first = bv.run(**logged(options, first_log), stop=bv.Stop(evaluations=evaluations),
                   checkpoint=path, checkpoint_every=1)
    saved = json.loads(bv._brenvald._saved_settings(path))
    # What the file keeps beside the settings (a Space's parameters) is no setting.
    saved.pop("described", None)
    plain = {k: v for k, v in options.items() if k not in ("genome", "algorithm", "objectives")}
    for later in [bv.Stop(evaluations=2 * evaluations),
                  bv.Stop(generations=first["generations"] + 3)]:
        log = []
        resumed = bv.run(**logged(options, log), stop=later, resume=path)
        whole_log = []
        # A Space's fitness takes named values: the saved genome is the space's.
        saved_run = dict(saved, stop=later.to_dict())
        if isinstance(options["genome"], bv.Space):
            saved_run["genome"] = options["genome"]
        unbroken = bv.run(saved_run, **logged(plain, whole_log))
        assert outcome_of(resumed) == outcome_of(unbroken), later
        assert first_log + log == whole_log, later
        assert resumed["generations"] > first["generations"] or first["stop_reason"] not in (
            "evaluations", "generations"), later


def controlled_runs():
    """name -> (algorithm maker, what a control changes at generation 3)."""
    import brenvald as bv
    return {
        "ga rates": (lambda: bv.Ga(seed=1, population_size=10),
                     lambda r: setattr(r, "mutation_rate", 0.2)),
        "ga operators": (lambda: bv.Ga(seed=1, population_size=10),
                         lambda r: (setattr(r, "select", bv.Tournament(size=5)),
                                    setattr(r, "mutation", bv.GaussianMutation(sigma=0.05)))),
        "de strategy": (lambda: bv.De(seed=1, population_size=10),
                        lambda r: setattr(r, "strategy", bv.CurrentToPBest(p=0.2, archive=0.5))),
        "de control": (lambda: bv.De(seed=1, population_size=10, strategy="rand1",
                                     control=bv.Fixed(f=0.5, cr=0.9)),
                       lambda r: setattr(r, "control", bv.Shade(memory=3))),
        "pso": (lambda: bv.Pso(seed=1, population_size=10),
                lambda r: (setattr(r, "inertia", 0.3), setattr(r, "acceleration", (1.0, 2.0)))),
        "open es": (lambda: bv.OpenEs(seed=1, population_size=10),
                    lambda r: (setattr(r, "learning_rate", 0.1), setattr(r, "sigma", 0.3))),
        "local search": (lambda: bv.LocalSearch(seed=1),
                         lambda r: (setattr(r, "neighbors", 5),
                                    setattr(r, "neighbor", bv.GaussianMutation(sigma=0.1)))),
        "lbfgsb": (lambda: bv.Lbfgsb(seed=1, memory=4), lambda r: setattr(r, "memory", 1)),
        "first order": (lambda: bv.FirstOrder(seed=1, step=bv.Adam(learning_rate=0.05)),
                        lambda r: (setattr(r, "learning_rate", 0.01),
                                   setattr(r, "multiplier", 0.5))),
        "cmaes": (lambda: bv.Cmaes(seed=1), lambda r: r.reevaluate()),
        "es": (lambda: bv.Es(seed=1, parents=3, offspring=9), lambda r: r.reevaluate()),
        "bo": (lambda: bv.Bo(seed=1, initial_points=4),
               lambda r: (setattr(r, "batch", 2), setattr(r, "fantasy", "liar-min"),
                          r.set("acquisition", bv.UpperConfidenceBound(beta=2.0)))),
        "islands": (lambda: bv.Islands(islands=[bv.Ga(seed=1, population_size=6),
                                                bv.Ga(seed=2, population_size=8)],
                                       interval=2, seed=3),
                    lambda r: (setattr(r[0], "mutation_rate", 0.3), r.reevaluate())),
    }


@pytest.mark.parametrize("name", sorted(controlled_runs()))
def test_what_a_control_changed_is_saved_with_the_run(tmp_path, name):
    # Saved after the change and resumed without the control: the unbroken run's bits,
    # its history rows included.
    import brenvald as bv
    make, change = controlled_runs()[name]

    def control(running, generation, *rest):
        if generation == 3:
            change(running)

    options = dict(genome=bv.Real(bounds=[(-5.0, 5.0)] * 4), fitness=rosen,
                   stop=bv.Stop(generations=7), history=True)
    whole = bv.run(**options, algorithm=make(), control=control)
    path = tmp_path / "run.ckpt"
    bv.run(**options, algorithm=make(), control=control, checkpoint=path, checkpoint_every=1,
           on_generation=lambda generation, *rest: generation < 4)
    resumed = bv.run(**options, algorithm=make(), resume=path)
    rows = resumed.pop("history"), whole.pop("history")
    assert outcome_of(resumed) == outcome_of(whole)
    for column in ("generation", "evaluations", "best_fitness"):
        assert np.array_equal(rows[0][column], rows[1][column]), column


def test_a_given_setting_must_still_match(tmp_path):
    import brenvald as bv
    path = tmp_path / "run.ckpt"
    real = bv.Real(bounds=[(-2.0, 2.0)] * 3)
    bv.run(genome=real, algorithm=bv.De(seed=1, polish=0), fitness=rosen, checkpoint=path,
           checkpoint_every=1, stop=bv.Stop(evaluations=2000))
    saved = json.loads(bv._brenvald._saved_settings(path))["algorithm"]
    for algorithm in [bv.De(seed=2), bv.De(seed=1, population_size=saved["population_size"] + 1),
                      bv.De(seed=1, strategy="rand1"), bv.Ga(seed=1)]:
        with pytest.raises(ValueError) as e:
            bv.run(genome=real, algorithm=algorithm, fitness=rosen, resume=path,
                   stop=bv.Stop(evaluations=4000))
        assert str(e.value) == OTHER.format(path), algorithm
    # A genome of another kind would take the saved operators, made for the saved kind.
    for genome, algorithm in [(bv.Integer(bounds=[(-2, 2)] * 3), bv.Ga(seed=1)),
                              (bv.Integer(bounds=[(-2, 2)] * 3), bv.De(seed=1)),
                              (bv.Binary(length=3), bv.Ga(seed=1))]:
        with pytest.raises(ValueError) as e:
            bv.run(genome=genome, algorithm=algorithm, fitness=rosen, resume=path,
                   stop=bv.Stop(evaluations=4000))
        assert str(e.value) == OTHER.format(path), genome
    ga_path = tmp_path / "ga.ckpt"
    bv.run(genome=real, algorithm=bv.Ga(seed=1), fitness=rosen, checkpoint=ga_path,
           checkpoint_every=1, stop=bv.Stop(generations=1))
    with pytest.raises(ValueError) as e:
        bv.AskTell(genome=bv.Integer(bounds=[(-2, 2)] * 3), algorithm=bv.Ga(seed=1),
                   resume=ga_path, stop=bv.Stop(generations=2))
    assert str(e.value) == OTHER.format(ga_path)
    # Given as the saved run took them, they resume; the rest is taken from the file.
    given = bv.De(seed=1, population_size=saved["population_size"],
                  strategy=bv.De.from_dict(saved).strategy)
    r = bv.run(genome=real, algorithm=given, fitness=rosen, resume=path,
               stop=bv.Stop(evaluations=4000))
    assert r.evaluations > 2000


@pytest.mark.parametrize("saved, given", [
    ([(-2, 2)] * 3, [(-2.0, 2.0)] * 3),
    ([(-2.0, 2.0)] * 3, np.array([[-2, 2]] * 3)),
    ([(-2, 2)] * 3, "scipy"),
], ids=["ints saved", "floats saved", "scipy's Bounds"])
def test_bounds_written_another_way_resume_the_same_run(tmp_path, saved, given):
    # 2 and 2.0 are the same bound: a resume given either goes on bit for bit.
    import brenvald as bv
    if isinstance(given, str):
        given = bv.Real(bounds=SimpleBounds([-2] * 3, [2] * 3)).bounds
    path = tmp_path / "run.ckpt"
    common = dict(algorithm=bv.Cmaes(seed=1, initial_mean=[0, 0, 0]), fitness=rosen)
    whole = bv.run(genome=bv.Real(bounds=saved), **common, stop=bv.Stop(generations=6))
    bv.run(genome=bv.Real(bounds=saved), **common, stop=bv.Stop(generations=3),
           checkpoint=path, checkpoint_every=1)
    resumed = bv.run(genome=bv.Real(bounds=given), **common, stop=bv.Stop(generations=6),
                     resume=path)
    assert (resumed.best_genome.tobytes(), resumed.best_fitness, resumed.evaluations) == (
        whole.best_genome.tobytes(), whole.best_fitness, whole.evaluations)
    # Another value is other settings still.
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=[(-2.0, 2.5)] * 3), **common, resume=path,
               stop=bv.Stop(generations=6))
    assert str(e.value) == OTHER.format(path)


@pytest.mark.parametrize("change, note", [
    (lambda bv: dict(algorithm=bv.Ga(seed=2)), "algorithm.seed: 2 here, 1 in the file"),
    (lambda bv: dict(objectives="maximize"),
     "objectives[0]: 'maximize' here, 'minimize' in the file"),
    (lambda bv: dict(genome=bv.Real(bounds=[(-2.0, 2.0), (-2.0, 2.5)])),
     "genome.bounds[1][1]: 2.5 here, 2 in the file"),
], ids=["seed", "sense", "bound"])
def test_a_resume_with_other_settings_names_those_that_differ(tmp_path, change, note):
    # A sweep's seeds saving to one "ckpt.bin": the refusal says which setting it was, in
    # bv.run and AskTell alike; the bounds saved as 2 and given as 2.0 are none.
    import brenvald as bv
    path = tmp_path / "ckpt.bin"
    common = dict(genome=bv.Real(bounds=[(-2, 2)] * 2), algorithm=bv.Ga(seed=1),
                  stop=bv.Stop(generations=3))
    bv.run(**common, fitness=rosen, checkpoint=path, checkpoint_every=1)
    for start in (lambda **kw: bv.run(**kw, fitness=rosen), bv.AskTell):
        with pytest.raises(ValueError) as e:
            start(**dict(common, **change(bv)), resume=path)
        assert str(e.value) == OTHER.format(path)
        assert e.value.__notes__[-1] == f"the settings that differ: {note}"


class SimpleBounds:
    """scipy's Bounds as the package reads it: by its name and its lb and ub."""

    def __init__(self, lb, ub):
        self.lb, self.ub = lb, ub


SimpleBounds.__name__ = "Bounds"


def test_a_checkpoint_of_older_defaults_resumes(tmp_path):
    # Written before the package's De followed the budget: the settings it holds stand.
    import brenvald as bv
    path = tmp_path / "run.ckpt"
    old = {"type": "de", "seed": 1, "population_size": 50,
           "strategy": {"max_p": 0.5, "archive": 1.0}, "control": {"memory": 6},
           "restarts": "never"}
    real = bv.Real(bounds=[(-2.0, 2.0)] * 3)
    config = {"genome": real.to_dict(), "algorithm": old, "objectives": ["minimize"]}
    bv.run(dict(config, stop={"evaluations": 1000}), rosen, checkpoint=path, checkpoint_every=1)
    resumed = bv.run(genome=real, algorithm=bv.De(seed=1), fitness=rosen, resume=path,
                     stop=bv.Stop(evaluations=3000))
    unbroken = bv.run(dict(config, stop={"evaluations": 3000}), rosen)
    assert outcome_of(resumed) == outcome_of(unbroken)


# Records as the package wrote them before a default changed, with the genome, the
# fitness and the first part's budget: each resumes under the class as it stands.
_T3 = {"type": "tournament", "size": 3}
OLDER_RECORDS = {
    "cmaes, no restarts": ({"type": "cmaes", "seed": 1}, "real", 600),
    "de under a budget, no collapse restart": (
        {"type": "de", "population_size": 40, "seed": 1, "l_shade": 2000,
         "strategy": {"p": 0.5, "archive": 2.6}, "control": {"memory": 100},
         "restarts": "never", "evaluation_budget": 2000}, "real", 2000),
    "ga on reals, one elite": (
        {"type": "ga", "population_size": 100, "seed": 1, "select": _T3,
         "crossover": {"type": "simulated_binary", "eta": 15},
         "mutate": {"type": "polynomial", "rate": 1 / 3, "eta": 20}}, "real", 600),
    "ga on bits, one elite": (
        {"type": "ga", "population_size": 100, "seed": 1, "select": _T3,
         "crossover": {"type": "point", "points": 2},
         "mutate": {"type": "bit_flip", "rate": 1 / 12}}, "binary", 600),
    "moead, not normalised": (
        {"type": "moead", "seed": 1, "weights": [[0.9999, 1e-4], [0.5, 0.5], [1e-4, 0.9999]],
         "decomposition": {"type": "tchebycheff"},
         "variation": {"crossover": {"type": "simulated_binary", "eta": 15},
                       "mutate": {"type": "polynomial", "rate": 1 / 3, "eta": 20}}},
        "real2", 60),
    "nsga3, every child mutated": (
        {"type": "nsga3", "seed": 1, "reference_directions": [[1.0, 0.0], [0.5, 0.5], [0.0, 1.0]],
         "variation": {"crossover": {"type": "simulated_binary", "eta": 15},
                       "mutate": {"type": "polynomial", "rate": 1 / 3, "eta": 20}}},
        "real2", 60),
    "nsga3, contestants drawn at random": (
        {"type": "nsga3", "seed": 1, "reference_directions": [[1.0, 0.0], [0.5, 0.5], [0.0, 1.0]],
         "variation": {"crossover": {"type": "simulated_binary", "eta": 20},
                       "mutate": {"type": "polynomial", "rate": 1 / 3, "eta": 20},
                       "mutation_rate": 0.9}},
        "real2", 60),
}


def two_objectives(x):
    return [float(x[0] ** 2 + x[1] ** 2), float((x[0] - 1) ** 2 + x[2] ** 2)]


@pytest.mark.parametrize("name", sorted(OLDER_RECORDS))
def test_a_checkpoint_written_before_a_default_changed_resumes_as_it_ran(tmp_path, name):
    import brenvald as bv
    old, kind, evaluations = OLDER_RECORDS[name]
    genome = {"real": bv.Real(bounds=[(-2.0, 2.0)] * 3),
              "real2": bv.Real(bounds=[(-2.0, 2.0)] * 3),
              "binary": bv.Binary(length=12)}[kind]
    fitness = {"real": rosen, "real2": two_objectives}.get(kind, lambda x: float(np.sum(x)))
    objectives = ["minimize"] * (2 if kind == "real2" else 1)
    from brenvald.settings import CLASS_NAMES
    algorithm = getattr(bv, CLASS_NAMES[old["type"]])(seed=1)
    path = tmp_path / "run.ckpt"
    config = {"genome": genome.to_dict(), "algorithm": old, "objectives": objectives}
    bv.run(dict(config, stop={"evaluations": evaluations}), fitness, checkpoint=path,
           checkpoint_every=1)
    later = bv.Stop(evaluations=4 * evaluations)
    resumed = bv.run(genome=genome, algorithm=algorithm, fitness=fitness, resume=path,
                     stop=later, objectives=objectives)
    unbroken = bv.run(dict(config, stop=later.to_dict()), fitness)
    assert outcome_of(resumed) == outcome_of(unbroken)
    # A fresh run of the class writes the setting the record left out, or another value
    # for one it holds.
    written = bv.Run(genome=genome, algorithm=algorithm, stop=later,
                     objectives=objectives).to_dict()["algorithm"]
    assert set(written) - set(old) or any(written[k] != v for k, v in old.items()), written


def test_a_saved_settings_text_is_read_as_run_reads_the_file(tmp_path):
    from brenvald import _brenvald
    path = tmp_path / "run.ckpt"
    run(config("real", "ga", 2), score, checkpoint=path, checkpoint_every=1)
    root = json.loads(config("real", "ga", 2))
    del root["stop"]
    assert _brenvald._saved_settings(path) == json.dumps(root, sort_keys=True,
                                                         separators=(",", ":"))
    assert "_saved_settings" not in _brenvald.__all__
    good = path.read_bytes()
    # Every refusal of the framing and of the text; the state after it is not decoded.
    for name, image, reason in reader_cases(good):
        path.write_bytes(image)
        if name == "left over":
            assert _brenvald._saved_settings(path) == json.dumps(
                root, sort_keys=True, separators=(",", ":"))
            continue
        with pytest.raises(ValueError) as e:
            _brenvald._saved_settings(path)
        assert str(e.value) == f"can't resume from {path}: checkpoint: {reason}", name
    with pytest.raises(FileNotFoundError):
        _brenvald._saved_settings(tmp_path / "missing")


# ---- what a checkpoint keeps beside the settings ---------------------------------------

def _named_sum(p):
    return float(sum(v for v in p.values() if isinstance(v, (int, float))))


def _spaces():
    import brenvald as bv
    saved = {"n": bv.IntRange(0, 9), "lr": bv.LogUniform(1.0, 100.0),
             "a": bv.Uniform(0.0, 1.0), "b": bv.Uniform(0.0, 1.0),
             "k": bv.Choice({"x": {"u": bv.Uniform(0.0, 1.0)}, "y": {}})}

    def but(**changed):
        return {k: changed.get(k, v) for k, v in saved.items()}

    # Each lays out the saved genes' bounds: only the Space tells them apart.
    return saved, {
        "same": dict(saved),
        "names": {"m": saved["n"], "rate": saved["lr"], "a": saved["a"], "b": saved["b"],
                  "k": saved["k"]},
        "kind": but(n=bv.Choice(list("abcdefghij"))),
        "scale": but(lr=bv.Uniform(0.0, 2.0)),
        "order": {"n": saved["n"], "lr": saved["lr"], "b": saved["b"], "a": saved["a"],
                  "k": saved["k"]},
        "choice values": but(k=bv.Choice({"p": {"u": bv.Uniform(0.0, 1.0)}, "q": {}})),
        "conditions": {**but(k=bv.Choice(["x", "y"])), "u": bv.Uniform(0.0, 1.0)},
    }


def _space_algorithms():
    import brenvald as bv
    return {"ga": (lambda: bv.Ga(population_size=8, seed=2), None),
            "cmaes": (lambda: bv.Cmaes(seed=2), None),
            "nsga2": (lambda: bv.Nsga2(population_size=8, seed=2), ["minimize"] * 2)}


def _space_fitness(objectives):
    if objectives is None:
        return _named_sum
    return lambda p: [_named_sum(p), -_named_sum(p)]


def _asked(bv, settings, fitness, resume):
    at = bv.AskTell(**settings, resume=resume)
    while not at.done:
        params = at.ask()
        at.tell([fitness(p) for p in params])
    return at.result()


@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("family", sorted(_space_algorithms()))
@pytest.mark.parametrize("change", sorted(_spaces()[1]))
def test_a_space_of_the_same_bounds_but_other_parameters_is_refused(tmp_path, change, family,
                                                                    route):
    import brenvald as bv
    saved, changes = _spaces()
    make, objectives = _space_algorithms()[family]
    fitness = _space_fitness(objectives)
    extra = {} if objectives is None else {"objectives": objectives}
    path = str(tmp_path / "run.ckpt")
    bv.run(genome=bv.Space(saved), algorithm=make(), fitness=fitness, **extra,
           stop=bv.Stop(generations=2), checkpoint=path, checkpoint_every=1)
    given = dict(genome=bv.Space(changes[change]), algorithm=make(), **extra,
                 stop=bv.Stop(generations=4))
    assert bv.Space(changes[change]).genome() == bv.Space(saved).genome()
    go = (lambda: bv.run(**given, fitness=fitness, resume=path)) if route == "run" else (
        lambda: _asked(bv, given, fitness, path))
    if change == "same":
        unbroken = bv.run(**given, fitness=fitness)
        assert outcome_of(go()) == outcome_of(unbroken)
        return
    with pytest.raises(ValueError) as e:
        go()
    assert str(e.value).startswith(f"{path} was saved by a run with other settings")
    notes = " ".join(e.value.__notes__)
    assert "the Space differs" in notes and "in the file" in notes and "resume=" in notes


@pytest.mark.parametrize("given", ["genes", "space"])
def test_a_space_and_its_genome_resume_each_other(tmp_path, given):
    # A run of the genes alone may go on from a Space's save, and the other way round:
    # the Space names the same genes.
    import brenvald as bv
    space = bv.Space(_spaces()[0])
    algorithm = bv.Ga(population_size=8, seed=4)
    forms = {"space": dict(genome=space, fitness=_named_sum),
             "genes": dict(genome=space.genome(), fitness=space.fitness(_named_sum))}
    saving, resuming = forms["space" if given == "genes" else "genes"], forms[given]
    path = str(tmp_path / "run.ckpt")
    bv.run(**saving, algorithm=algorithm, stop=bv.Stop(generations=2), checkpoint=path,
           checkpoint_every=1)
    resumed = bv.run(**resuming, algorithm=algorithm, stop=bv.Stop(generations=4), resume=path)
    unbroken = bv.run(**resuming, algorithm=algorithm, stop=bv.Stop(generations=4))
    assert np.array_equal(resumed.best_genome, unbroken.best_genome)
    assert resumed.best_fitness == unbroken.best_fitness


def _constrained(m):
    def fitness(x):
        x = np.asarray(x, dtype=np.float64)
        return float(np.sum(x * x)), [float(x[0] - 0.25 * k) for k in range(m)]
    return fitness if m else score


def _constraint_families():
    import brenvald as bv
    return {
        "ga": lambda: bv.Ga(population_size=8, seed=5),
        "de": lambda: bv.De(population_size=8, seed=5, polish=0),
        "cmaes": lambda: bv.Cmaes(seed=5),
        "nelder_mead": lambda: bv.NelderMead(seed=5),
        "local_search": lambda: bv.LocalSearch(seed=5),
        "islands": lambda: bv.Islands(islands=[bv.Ga(population_size=8, seed=5),
                                               bv.Ga(population_size=8, seed=6)]),
        "pso": lambda: bv.Pso(population_size=8, seed=5),
        "es": lambda: bv.Es(seed=5),
        "bo": lambda: bv.Bo(seed=5),
    }


@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("family", sorted(_constraint_families()))
@pytest.mark.parametrize("saved, count", [(2, 2), (2, 3), (2, 0), (0, 0), (0, 2), (0, 1)])
def test_another_count_of_constraint_values_is_refused(tmp_path, saved, count, family, route):
    # A file saved without constraint values keeps no count: its violations, all 0, would
    # read as feasible under a fitness that now gives some.
    import brenvald as bv
    make = _constraint_families()[family]
    genome = bv.Real(bounds=[(-1.0, 1.0)] * 3)
    path = str(tmp_path / "run.ckpt")
    bv.run(genome=genome, algorithm=make(), fitness=_constrained(saved), constraints=saved,
           stop=bv.Stop(evaluations=12), checkpoint=path, checkpoint_every=1)
    given = dict(genome=genome, algorithm=make(), constraints=count,
                 stop=bv.Stop(evaluations=24))
    fitness = _constrained(count)
    if route == "run":
        go = lambda: bv.run(**given, fitness=fitness, resume=path)  # noqa: E731
    else:
        def go():
            at = bv.AskTell(**given, resume=path)
            while not at.done:
                genomes = at.ask()
                answers = [fitness(x) for x in genomes]
                if count:
                    at.tell([a[0] for a in answers],
                            constraint_values=[a[1] for a in answers])
                else:
                    at.tell(answers)
            return at.result()
    if count == saved:
        assert outcome_of(go()) == outcome_of(bv.run(**given, fitness=fitness))
        return
    if not saved and family != "bo":
        # No count kept: a file of a build before the count, whose genomes all met their
        # constraints, looks the same, so the resume goes on with a word.
        with pytest.warns(RuntimeWarning, match=r"constraints=0"):
            go()
        return
    with pytest.raises(ValueError) as e:
        go()
    # Bo's own refusal, or the same words for the methods that keep no constraint values.
    assert re.fullmatch(rf"invalid setting `fitness`: the fitness function gives {count} "
                        rf"constraints, and the (run so far has|evaluations so far have) "
                        rf"{saved}", str(e.value))


@pytest.mark.filterwarnings("ignore:no genome met the constraints")
@pytest.mark.parametrize("family", ["ga", "cmaes", "islands"])
@pytest.mark.parametrize("met", [False, True])
def test_a_file_without_a_count_resumes_as_before(tmp_path, family, met):
    # Saved with constraint values by a run that kept no count beside the settings (as
    # before the count was kept): it resumes as it did; where every saved genome met them,
    # with the word that such a file may have been saved without any.
    import brenvald as bv
    from brenvald import _brenvald
    make = _constraint_families()[family]
    genome = bv.Real(bounds=[(-1.0, 1.0)] * 3)
    path = str(tmp_path / "run.ckpt")
    text = bv.Run(genome=genome, algorithm=make(), stop=bv.Stop(evaluations=12)).to_json()
    def given_values(x):  # every genome breaks both, or meets both
        return float(np.sum(x * x)), np.array([2.0 + x[0], 1.0]) * (-1.0 if met else 1.0)

    _brenvald.run(text, given_values, constraints=2, checkpoint=path, checkpoint_every=1)
    assert "described" not in json.loads(_brenvald._saved_settings(path))
    given = dict(genome=genome, algorithm=make(), constraints=2, fitness=given_values,
                 stop=bv.Stop(evaluations=24))
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        resumed = bv.run(**given, resume=path)
    assert outcome_of(resumed) == outcome_of(bv.run(**given))
    assert any("constraints=0" in str(w.message) for w in seen) == met


def test_a_run_without_a_space_or_constraint_values_saves_what_it_always_has(tmp_path):
    # Nothing beside the settings: the text is the settings' alone, and a file that holds
    # nothing beside them resumes under any Space and count, as before.
    import brenvald as bv
    from brenvald import _brenvald
    path = str(tmp_path / "run.ckpt")
    space = bv.Space(_spaces()[0])
    algorithm = bv.Ga(population_size=8, seed=7)
    bv.run(genome=space.genome(), algorithm=algorithm, fitness=space.fitness(_named_sum),
           stop=bv.Stop(generations=2), checkpoint=path, checkpoint_every=1)
    text = bv.Run(genome=space.genome(), algorithm=algorithm,
                  stop=bv.Stop(generations=2)).to_json()
    plain = tmp_path / "plain.ckpt"
    run(text, space.fitness(_named_sum), checkpoint=plain, checkpoint_every=1)
    assert plain.read_bytes() == pathlib.Path(path).read_bytes()
    assert "described" not in json.loads(_brenvald._saved_settings(path))
    other = bv.Space(_spaces()[1]["names"])
    resumed = bv.run(genome=other, algorithm=algorithm, fitness=_named_sum,
                     stop=bv.Stop(generations=4), resume=path, checkpoint=path,
                     checkpoint_every=1)
    assert resumed.generations == 4
    assert "described" not in json.loads(_brenvald._saved_settings(path))


def _problem(name, genes):
    return json.dumps({"type": name, "dimensions": genes} if name != "zdt2" and name != "zdt1"
                      else {"type": name, "variables": genes})


def _sphere_fitness(x):
    return float(np.sum(np.asarray(x) ** 2))


@pytest.mark.parametrize("algorithm, saved, given, stop, later, warned", [
    ("ga", "sphere", "rastrigin", "generations", 30, True),
    ("ga", "sphere", "rastrigin", "generations", 5, True),   # ended at once where it was saved
    ("ga", "sphere", "sphere", "generations", 30, False),
    ("pso", "sphere", "rosenbrock", "generations", 12, True),
    ("nelder_mead", "sphere", "rosenbrock", "generations", 12, True),
    ("de", "rosenbrock", "sphere", "evaluations", 800, True),   # polished
    ("de", "rosenbrock", "rosenbrock", "evaluations", 800, False),
    ("ga", None, "rastrigin", "generations", 30, True),   # a fitness saved it
    ("nsga2", "zdt1", "zdt2", "generations", 30, True),
    ("nsga2", "zdt1", "zdt1", "generations", 30, False),
])
def test_a_resume_under_another_built_in_problem_warns(tmp_path, algorithm, saved, given, stop,
                                                       later, warned):
    # The file holds the scores, not the problem that made them: a best scored before the
    # resume by another problem keeps a score the problem given doesn't give its genome.
    import brenvald as bv
    many = given.startswith("zdt")
    genes = 6 if many else 3
    genome = bv.Real(bounds=[(0.0, 1.0)] * genes if many else [(-2.0, 2.0)] * genes)
    method = {"ga": bv.Ga, "pso": bv.Pso, "nelder_mead": bv.NelderMead, "de": bv.De,
              "nsga2": bv.Nsga2}[algorithm](seed=1)
    first = {stop: 10 if stop == "generations" else 400}
    scoring = dict(fitness=_sphere_fitness) if saved is None else dict(
        problem=_problem(saved, genes))
    path = tmp_path / "run.ckpt"
    bv.run(genome=genome, algorithm=method, stop=bv.Stop(**first), checkpoint=path,
           checkpoint_every=1, **scoring)
    saved_bytes = path.read_bytes()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        resumed = bv.run(genome=genome, algorithm=method, stop=bv.Stop(**{stop: later}),
                         problem=_problem(given, genes), resume=path)
    said = [str(w.message) for w in caught if "scored before the resume" in str(w.message)]
    assert len(said) == warned, said
    assert path.read_bytes() == saved_bytes
    if not warned and stop == "generations":
        unbroken = bv.run(genome=genome, algorithm=method, stop=bv.Stop(**{stop: later}),
                          problem=_problem(given, genes))
        assert outcome_of(resumed) == outcome_of(unbroken)


@pytest.mark.parametrize("algorithm, other, warned", [
    ("ga", False, False), ("ga", True, True), ("nsga2", False, False), ("nsga2", True, True),
])
def test_a_resume_under_another_built_in_fitness_of_trees_warns(tmp_path, algorithm, other,
                                                                warned):
    # A fitness the module scores itself is scored again for the best, uncounted, as a
    # problem is: another data set's left the best of the saved run's for good.
    import brenvald as bv
    from brenvald import gp
    x = np.linspace(-1.0, 1.0, 40)
    primitives = gp.regression_primitives(["add", "sub", "mul", "sin"], ["x"],
                                          gp.Constants.uniform(-1, 1))

    def fitness(y):
        made = gp.Regression(primitives, gp.Dataset(gp.Sample(x.reshape(-1, 1), y)))
        return made if algorithm == "ga" else gp.WithSize(made)

    genome = gp.Gp(primitives, max_depth=6, max_size=30, init=gp.RampedHalfAndHalf((2, 4)))
    method = bv.Ga(seed=1, population_size=50) if algorithm == "ga" else \
        bv.Nsga2(seed=1, population_size=20)
    senses = ["minimize"] if algorithm == "ga" else ["minimize"] * 2
    path = tmp_path / "run.ckpt"
    bv.run(genome=genome, algorithm=method, objectives=senses, fitness=fitness(x * x * x + x),
           stop=bv.Stop(generations=5), checkpoint=path, checkpoint_every=1)
    given = fitness(np.sin(3.0 * x) if other else x * x * x + x)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        resumed = bv.run(genome=genome, algorithm=method, objectives=senses, fitness=given,
                         stop=bv.Stop(generations=10), resume=path)
    said = [str(w.message) for w in caught if "scored before the resume" in str(w.message)]
    assert len(said) == warned, said
    if not warned:
        unbroken = bv.run(genome=genome, algorithm=method, objectives=senses, fitness=given,
                          stop=bv.Stop(generations=10))
        assert outcome_of(resumed) == outcome_of(unbroken)
