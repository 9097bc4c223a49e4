"""Checkpoints and the records beside them on storage that misbehaves: pipes where files
should be, records that can't be written or were damaged, saves killed midway, paths whose
errors would mislead."""
import contextlib
import errno
import os
import threading

import numpy as np
import pytest

import brenvald as bv

from methods_table import RECORDS, by, run_options, run_settings


@contextlib.contextmanager
def pipes_opened_after(paths, seconds=120.0):
    """Yields a list that holds True if something still waited on one of the pipes at
    `paths` after `seconds`: they are then opened for writing and closed, so that a read
    that waits on one ends (on an empty record) instead of hanging the suite."""
    fired = []
    done = threading.Event()

    def watch():
        if done.wait(seconds):
            return
        fired.append(True)
        for path in paths:
            with contextlib.suppress(OSError):
                os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))

    watcher = threading.Thread(target=watch, daemon=True)
    watcher.start()
    try:
        yield fired
    finally:
        done.set()
        watcher.join()


def asked_through(record, **arguments):
    """An AskTell of the record's case, told its fitness until it is done."""
    at = bv.AskTell(**run_settings(record, arguments.pop("generations", None)),
                    combined_gradient=record.told == "gradient", **arguments)
    while not at.done:
        genomes = at.ask()
        if at.done:
            break
        values = [record.fitness(g) for g in genomes]
        if record.told == "gradient":
            at.tell([v[0] for v in values], [v[1] for v in values])
        else:
            at.tell(values)
    return at.result()


@pytest.mark.parametrize("name", sorted(RECORDS))
def test_an_ask_tell_resumed_from_a_pipe_says_so_without_waiting(tmp_path, name):
    # The ticket record's check hashed the file resumed before the module read it: a pipe
    # waited for a writer without end.
    fifo = tmp_path / "run.ckpt"
    os.mkfifo(fifo)
    record = RECORDS[name]
    with pipes_opened_after([fifo]) as fired:
        with pytest.raises(OSError) as e:
            bv.AskTell(**run_settings(record), resume=fifo,
                       combined_gradient=record.told == "gradient")
    assert fired == []
    assert str(e.value) == (f"resume: can't read {fifo}: not a regular file "
                            "(Invalid argument (os error 22))")
    assert (e.value.errno, e.value.filename) == (errno.EINVAL, str(fifo))


@pytest.mark.parametrize("name", by(lambda r: not r.costly))
def test_a_pipe_beside_a_checkpoint_is_no_ticket_record(tmp_path, name):
    # A pipe under the ticket record's name is read as no record, not waited on.
    record = RECORDS[name]
    path = tmp_path / "run.ckpt"
    asked_through(record, generations=2, checkpoint=path, checkpoint_every=1)
    os.mkfifo(tmp_path / "run.ckpt.tickets")
    whole = asked_through(record, generations=4)
    with pipes_opened_after([tmp_path / "run.ckpt.tickets"]) as fired:
        resumed = asked_through(record, generations=4, resume=path)
    assert fired == []
    assert (resumed.generations, resumed.evaluations) == (whole.generations, whole.evaluations)


DE = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=bv.De(seed=1),
          stop=bv.Stop(evaluations=600))


def near(x):
    return float(np.sum((np.asarray(x) - 0.3) ** 2))


@pytest.mark.parametrize("route", ["checkpoint", "resume"])
def test_a_pipe_at_the_polish_record_is_refused_without_waiting(tmp_path, route):
    path = tmp_path / "run.ckpt"
    side = tmp_path / "run.ckpt.polish"
    calls = []

    def counted(x):
        calls.append(1)
        return near(x)

    if route == "resume":
        bv.run(**DE, fitness=near, checkpoint=path, checkpoint_every=1)
        side.unlink()
    os.mkfifo(side)
    arguments = ({"checkpoint": path, "checkpoint_every": 1} if route == "checkpoint"
                 else {"resume": path})
    with pipes_opened_after([side]) as fired:
        with pytest.raises((OSError, ValueError)) as e:
            bv.run(**DE, fitness=counted, **arguments)
    assert fired == [] and calls == []
    assert str(side) in str(e.value)
    if route == "checkpoint":
        # Never replaced, as the module's own save replaces no pipe.
        assert (type(e.value), e.value.errno, e.value.filename) == (
            OSError, errno.EINVAL, str(side))
        assert sorted(os.listdir(tmp_path)) == ["run.ckpt.polish"]
    else:
        assert isinstance(e.value, ValueError)


@pytest.mark.parametrize("history", [False, True])
def test_a_polish_record_that_cannot_be_written_keeps_des_result(tmp_path, history):
    # After De's phase the record beside the checkpoint is written again: when that
    # write failed, De's run was lost with it, where a failed save keeps the run's.
    path = tmp_path / "run.ckpt"
    side = tmp_path / "run.ckpt.polish"
    alone = bv.run(**DE, fitness=near, checkpoint=tmp_path / "alone.ckpt", checkpoint_every=1)
    de_evaluations = alone.evaluations - alone.polish["evaluations"]

    def blocks_the_record(generation, *_):
        # A folder in its place: the write between the phases is refused.
        if side.is_file():
            side.unlink()
            side.mkdir()
        return True

    with pytest.raises(IsADirectoryError) as e:
        bv.run(**DE, fitness=near, checkpoint=path, checkpoint_every=1, history=history,
               on_generation=blocks_the_record)
    assert e.value.filename == str(side)
    kept = e.value.result
    assert kept.evaluations == de_evaluations and kept.stop_reason == "evaluations"
    assert np.isfinite(kept.best_fitness) and kept.best_genome.shape == (3,)
    assert ("history" in kept) == history
    if history:
        assert len(kept.history.best_fitness) == kept.generations + 1
    # The checkpoint of De's phase is whole and resumes.
    side.rmdir()
    assert bv.run(genome=DE["genome"], algorithm=bv.De(seed=1, polish=0),
                  stop=bv.Stop(evaluations=de_evaluations), fitness=near,
                  resume=path).evaluations == de_evaluations


LINK_NOTE = "{!r} is a symbolic link to {!r}, which doesn't exist"


@pytest.mark.parametrize("route", ["run", "ask_tell"])
@pytest.mark.parametrize("name, given, note", [
    ("resume", "dl.ckpt", LINK_NOTE.format("dl.ckpt", "gone.ckpt")),
    ("resume", "runs/x.ckpt", LINK_NOTE.format("runs", "nowhere")),
    ("checkpoint", "runs/x.ckpt", LINK_NOTE.format("runs", "nowhere")),
    ("resume", "", "resume='' names no file: leave it out (None) for a fresh run"),
    ("checkpoint", "", "checkpoint='' names no file: leave it out (None) for a run that "
                       "saves none"),
])
def test_a_path_whose_error_would_mislead_gets_a_note(tmp_path, monkeypatch, route, name,
                                                      given, note):
    # A listing shows the link where the error finds no such file; an empty path shows
    # as nothing at all in the message.
    monkeypatch.chdir(tmp_path)
    os.symlink("gone.ckpt", "dl.ckpt")
    os.symlink("nowhere", "runs")
    record = RECORDS["ga"]
    arguments = {name: given, **({"checkpoint_every": 1} if name == "checkpoint" else {})}
    with pytest.raises(FileNotFoundError) as e:
        if route == "run":
            bv.run(**run_settings(record), **run_options(record), **arguments)
        else:
            asked_through(record, **arguments)
    assert given in str(e.value)
    assert e.value.__notes__ == [note]


@pytest.mark.parametrize("record", ["polish", "tickets"])
def test_a_record_beside_a_checkpoint_keeps_the_mode_it_is_given(tmp_path, record):
    # The checkpoint a save replaces keeps its mode: its record, which holds the same run's
    # genomes, went back to the umask's at each write.
    path = tmp_path / "run.ckpt"
    side = tmp_path / f"run.ckpt.{record}"
    before = os.umask(0o022)
    try:
        def save():
            if record == "polish":
                bv.run(**DE, fitness=near, checkpoint=path, checkpoint_every=1)
            else:
                at = bv.AskTell(**run_settings(RECORDS["ga"], 3), checkpoint=path,
                                checkpoint_every=1)
                while not at.done:
                    ticket, genome = at.ask_one()
                    at.tell_one(ticket, RECORDS["ga"].fitness(genome))
        save()
        assert side.is_file()
        assert {stat_mode(path), stat_mode(side)} == {0o644}
        for f in (path, side):
            f.chmod(0o600)
        save()
        assert {stat_mode(path), stat_mode(side)} == {0o600}
    finally:
        os.umask(before)


def stat_mode(path):
    return os.stat(path).st_mode & 0o7777


DAMAGED_RECORDS = [
    ("empty", b""),
    ("cut", b'{"checkpoint": "0123'),
    ("not utf-8", b"\xff\xfe{}"),
    ("not an object", b"[]"),
]


@pytest.mark.parametrize("name", by(lambda r: not r.costly))
def test_a_damaged_ticket_record_beside_a_checkpoint_is_refused_naming_it(tmp_path, name):
    # Each write replaces the record whole, so only damage from outside cuts one: it was
    # taken as no record, and the run resumed without the asks and tells it holds.
    record = RECORDS[name]
    path = tmp_path / "run.ckpt"
    asked_through(record, generations=2, checkpoint=path, checkpoint_every=1)
    side = tmp_path / "run.ckpt.tickets"
    for case, content in DAMAGED_RECORDS:
        side.write_bytes(content)
        with pytest.raises(ValueError) as e:
            asked_through(record, generations=4, resume=path)
        assert str(e.value) == ("AskTell: the ticket record beside the checkpoint can't be "
                                "read as one"), case
        assert len(e.value.__notes__) == 1 and e.value.__notes__[0].startswith(f"{side}: ")
    side.unlink()
    assert asked_through(record, generations=4, resume=path).generations >= 2


def test_a_ticket_record_names_the_file_resumed_when_the_loop_moves(tmp_path, monkeypatch):
    # The file resumed is hashed when the first record is written, after the loop may
    # have changed the working folder: from the folder the run started in.
    import hashlib
    import json
    monkeypatch.chdir(tmp_path)
    (tmp_path / "elsewhere").mkdir()
    record = RECORDS["ga"]
    asked_through(record, generations=2, checkpoint="run.ckpt", checkpoint_every=1)
    at = bv.AskTell(**run_settings(record, 5), checkpoint="run.ckpt", checkpoint_every=100,
                    resume="run.ckpt")
    os.chdir("elsewhere")
    assert at.ask_one() is not None
    written = json.loads((tmp_path / "run.ckpt.tickets").read_text())
    assert written["checkpoint"] == hashlib.sha256(
        (tmp_path / "run.ckpt").read_bytes()).hexdigest()
    assert os.listdir(tmp_path / "elsewhere") == []


KILLED_SAVE = """
    import os, resource, signal, sys
    sys.path.insert(0, {here!r})
    import brenvald as bv
    from methods_table import RECORDS, run_options, run_settings
    record = RECORDS[{name!r}]
    # The process is killed by the limit in the middle of its next save's write.
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, resource.RLIM_INFINITY))
    bv.run(**run_settings(record, 4), **run_options(record), checkpoint={path!r},
           checkpoint_every=1, resume={path!r})
"""


@pytest.mark.serial
@pytest.mark.parametrize("name", by(lambda r: not r.costly))
def test_a_save_killed_midway_leaves_the_last_good_checkpoint(tmp_path, name):
    import signal
    import subprocess
    import sys
    import textwrap
    record = RECORDS[name]
    path = tmp_path / "run.ckpt"
    first = bv.run(**run_settings(record, 2), **run_options(record), checkpoint=path,
                   checkpoint_every=1)
    whole = bv.run(**run_settings(record, 4), **run_options(record))
    if whole.evaluations == first.evaluations:
        pytest.skip(f"{name} stops on its own by then: a resume saves nothing")
    good = path.read_bytes()
    code = KILLED_SAVE.format(here=os.path.dirname(__file__), name=name, path=str(path),
                              limit=len(good) // 2)
    child = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                           text=True, timeout=300)
    assert child.returncode == -signal.SIGXFSZ, child.stderr
    assert path.read_bytes() == good
    # What the killed save left is named for the user, and the next save removes it.
    # (The killed run's lock beside the checkpoint stays too, and holds nothing.)
    left = [f for f in os.listdir(tmp_path) if f not in ("run.ckpt", "run.ckpt.lock")]
    assert len(left) == 1 and left[0].startswith("run.ckpt.tmp.")
    resumed = bv.run(**run_settings(record, 4), **run_options(record), checkpoint=path,
                     checkpoint_every=1, resume=path)
    assert os.listdir(tmp_path) == ["run.ckpt"]
    assert (resumed.generations, resumed.evaluations) == (whole.generations, whole.evaluations)



class FailingRecords:
    """The ticket record's writer, failing as a full disk does at every third write."""

    def __init__(self, monkeypatch):
        import brenvald.ask_tell as ask_tell
        self.calls, self.failed, self.real = 0, 0, ask_tell.replace_text
        monkeypatch.setattr(ask_tell, "replace_text", self)

    def __call__(self, path, text):
        self.calls += 1
        if self.calls % 3 == 0:
            self.failed += 1
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), path)
        self.real(path, text)


def driven(at, record, one_at_a_time, rounds=2000):
    """Drives `at` to its stop, going on after each OSError as a loop that logs it would:
    genome by genome, or (after a first generation genome by genome, of `one_at_a_time`
    genomes) a generation at a time; returns the errors."""
    errors, genomes = [], None
    for _ in range(rounds):
        if at.done:
            return errors
        try:
            if one_at_a_time > 0:
                asked = at.ask_one()
                assert asked is not None, "a ticket out that nobody holds"
                ticket, genome = asked
                one_at_a_time -= 1
                at.tell_one(ticket, record.fitness(genome))
            else:
                if genomes is None:
                    genomes = at.ask()
                if not at.done:
                    at.tell([record.fitness(g) for g in genomes])
                genomes = None
        except OSError as e:
            errors.append(e)  # (values the error says were not taken are told again)
    raise AssertionError(f"no stop after {rounds} rounds: {errors}")


def checked_result(record, tmp_path, one_at_a_time, monkeypatch=None):
    at = bv.AskTell(**run_settings(record, 4), checkpoint=tmp_path / "run.ckpt",
                    checkpoint_every=1)
    failing = FailingRecords(monkeypatch) if monkeypatch is not None else None
    errors = driven(at, record, one_at_a_time)
    if failing is not None:
        # (One after a save is said by the next write, which writes the record whole.)
        assert 0 < len(errors) <= failing.failed
        assert all(e.errno == errno.ENOSPC and e.__notes__ for e in errors)
    else:
        assert errors == []
    return at.result()


@pytest.mark.parametrize("name, one_at_a_time", [
    # (Bo hands its points out one at a time, each ticket its own generation.)
    *[(name, 10 ** 6) for name in by(lambda r: r.told == "plain")],
    ("ga", 8),  # the first generation genome by genome, the others whole
])
def test_a_ticket_record_that_fails_to_be_written_leaves_the_loop_whole(
        tmp_path, monkeypatch, name, one_at_a_time):
    # A failed write of the record after ask_one left its ticket out with no one holding
    # it, after the last tell_one its generation unended, after tell a batch logged twice
    # once told again: the run could not go on. Each failure now leaves the loop able to.
    record = RECORDS[name]
    (tmp_path / "whole").mkdir()
    whole = checked_result(record, tmp_path / "whole", one_at_a_time)
    (tmp_path / "failing").mkdir()
    failing = checked_result(record, tmp_path / "failing", one_at_a_time, monkeypatch)
    assert (failing.generations, failing.evaluations) == (whole.generations, whole.evaluations)
    assert failing.stop_reason == whole.stop_reason


@pytest.mark.parametrize("code", [errno.EBUSY, errno.EXDEV])
def test_a_checkpoint_the_save_cannot_rename_over_says_why(code):
    # A file mounted on its own (a container's volume of one file) refuses the rename of
    # the file written beside it, with a code that names no cause a user would look for.
    # (No test mounts one: the module's error is made as its failed save makes it.)
    from brenvald.inputs import _os_error
    from brenvald.runner import _note_unexpanded
    text = f"checkpoint: can't replace run.ckpt: {os.strerror(code)} (os error {code})"
    error = _note_unexpanded(_os_error(code, text, "run.ckpt"), "checkpoint", "run.ckpt")
    assert str(error) == text
    assert error.__notes__ == [
        "each save writes its file beside 'run.ckpt' and renames it over the path, which the "
        "system refuses for a file mounted on its own (a container's volume of one file): "
        "mount the folder it is in instead, or save to a path inside a mounted folder"]
    # Another failure of the same save gets no such note.
    other = _note_unexpanded(_os_error(errno.EACCES, text, "run.ckpt"), "checkpoint",
                             "run.ckpt")
    assert not hasattr(other, "__notes__")


def test_a_ticket_record_never_names_a_checkpoint_another_run_wrote_since(tmp_path):
    # The file resumed is hashed when the first record is written: another run's save
    # over it meanwhile must not be named as the file the log extends.
    import hashlib
    import json
    record = RECORDS["ga"]
    path = tmp_path / "run.ckpt"
    asked_through(record, generations=2, checkpoint=path, checkpoint_every=1)
    onward = tmp_path / "onward.ckpt"
    at = bv.AskTell(**run_settings(record, 5), checkpoint=onward, checkpoint_every=100,
                    resume=path)
    bv.run(**run_settings(record, 3), **run_options(record), checkpoint=path,
           checkpoint_every=1)
    assert at.ask_one() is not None
    side = tmp_path / "onward.ckpt.tickets"
    if side.exists():
        assert json.loads(side.read_text())["checkpoint"] != hashlib.sha256(
            path.read_bytes()).hexdigest()


HOLDING = """
import pathlib, sys, time
sys.path[:0] = {paths!r}
import brenvald as bv

def waiting(generation, *rest):
    pathlib.Path({started!r}).touch()
    while not pathlib.Path({stop!r}).exists():
        time.sleep(0.01)

bv.run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), algorithm=bv.Ga(seed=1, population_size=4),
       stop=bv.Stop(generations=2), fitness=lambda x: float(x[0]), on_generation=waiting,
       checkpoint={path!r}, checkpoint_every=1)
"""

SMALL = dict(genome=bv.Real(bounds=[(-1.0, 1.0)] * 2), stop=bv.Stop(generations=2))
# entry -> a run of this process that saves to `path`
SAVERS = {
    "run": lambda path: bv.run(**SMALL, algorithm=bv.Ga(seed=1, population_size=4),
                               fitness=lambda x: float(x[0]), checkpoint=path,
                               checkpoint_every=1),
    "AskTell": lambda path: asked_through_path(path),
}


def asked_through_path(path):
    at = bv.AskTell(**SMALL, algorithm=bv.Ga(seed=1, population_size=4), checkpoint=path,
                    checkpoint_every=1)
    while not at.done:
        genomes = at.ask()
        if at.done:
            break
        at.tell([float(g[0]) for g in genomes])
    return at.result()


@pytest.mark.parametrize("entry", SAVERS.values(), ids=SAVERS)
def test_a_checkpoint_another_process_saves_to_is_refused_naming_it(tmp_path, entry):
    import subprocess
    import sys
    import time
    path = tmp_path / "run.ckpt"
    started, stop = tmp_path / "started", tmp_path / "stop"
    code = HOLDING.format(paths=sys.path, started=str(started), stop=str(stop), path=str(path))
    other = subprocess.Popen([sys.executable, "-c", code])
    try:
        while not started.exists():
            assert other.poll() is None, "the other run ended first"
            time.sleep(0.01)
        with pytest.raises(RuntimeError) as info:
            entry(path)
        assert str(path) in str(info.value) and f"(pid {other.pid})" in str(info.value)
    finally:
        stop.touch()
        assert other.wait(timeout=300) == 0
    # Once the other has ended the path is free again, and nothing is left beside it.
    entry(path)
    assert sorted(os.listdir(tmp_path)) == ["run.ckpt", "started", "stop"]


def test_runs_of_this_process_still_share_a_checkpoint(tmp_path):
    # As before: each save is whole, and a resume takes the last.
    path = tmp_path / "run.ckpt"
    at = bv.AskTell(**SMALL, algorithm=bv.Ga(seed=1, population_size=4), checkpoint=path,
                    checkpoint_every=1)
    at.ask()
    SAVERS["run"](path)
    assert os.path.exists(str(path) + ".lock")
    at.close()
    assert os.listdir(tmp_path) == ["run.ckpt"]
