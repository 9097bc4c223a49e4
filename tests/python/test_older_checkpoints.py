"""Checkpoints written by older builds resume in this one bit for bit.

The files under fixtures/older/ were written with tools/compat_checkpoints.py by the
builds of two earlier commits, named at the end of each file's name: 4969b096
(2026-12-20) and 3bd47ac1 (2026-12-27). Each is a seeded run halted a few generations
in, saved every generation. fixtures/older/older.json holds, per file, the settings text
that build's `bv.Run(...).to_json()` wrote and the bits of its unbroken run (best genome,
fitness, counters, front, history columns but the seconds).

Resumed with the package's objects as they stand today, or with the saved text, each
goes on as the older build's unbroken run did, whatever package defaults changed since
(the file's settings stand). Neither build kept history rows in a checkpoint: a run
resumed from one records from the first generation after the save."""
from __future__ import annotations

import dataclasses
import importlib.util
import json
import pathlib
import shutil

import numpy as np
import pytest

import brenvald as bv

HERE = pathlib.Path(__file__).resolve().parent
OLDER = HERE / "fixtures" / "older"
RECORDS = json.loads((OLDER / "older.json").read_text())


def _tool():
    found = importlib.util.spec_from_file_location(
        "compat_checkpoints", HERE.parent.parent / "tools" / "compat_checkpoints.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


tool = _tool()


def _resumed(record, path, how):
    """The run resumed from `path`: with today's package objects, or with the saved text."""
    case = (tool.ASK_TELL if record["ask_tell"] else tool.CASES)[record["case"]](bv)
    settings = tool.settings_of(bv, case)
    if record["ask_tell"]:
        given = dict(settings, stop=case["stop"]) if how == "objects" else dict(
            config=record["run_json"])
        at = bv.AskTell(**given, resume=path)
        tool.ask_tell_loop(at, case["extra"]["fitness"], None)
        return at.result()
    if how == "objects":
        return bv.run(**settings, **case["extra"], stop=case["stop"], resume=path)
    config = json.loads(record["run_json"])
    if isinstance(settings["genome"], bv.Space):
        # The older build wrote a Space's run with the Real genome it lays out.
        config["genome"] = settings["genome"]
    return bv.run(config, **case["extra"], resume=path)


@pytest.mark.parametrize("how", ["objects", "text"])
@pytest.mark.parametrize("name", sorted(RECORDS))
def test_an_older_checkpoint_resumes_as_the_older_unbroken_run(tmp_path, name, how):
    record = RECORDS[name]
    # A copy: a resume may save to its own file, never to the fixture.
    path = tmp_path / f"{name}.ckpt"
    shutil.copyfile(OLDER / f"{name}.ckpt", path)
    got = tool.outcome(_resumed(record, str(path), how))
    want = dict(record["unbroken"])
    rows, whole = got.pop("history", None), want.pop("history", None)
    assert tool.differences(want, got) == []
    if whole is not None:
        # No rows in the file: the resumed history is the unbroken one's tail.
        generations = np.frombuffer(bytes.fromhex(whole["generation"]["hex"]),
                                         whole["generation"]["dtype"])
        first = int(np.frombuffer(bytes.fromhex(rows["generation"]["hex"]),
                                       rows["generation"]["dtype"])[0])
        keep = generations >= first
        for column, bits in whole.items():
            values = np.frombuffer(bytes.fromhex(bits["hex"]), bits["dtype"])
            assert tool.bits(values[keep]) == rows[column], column


def test_every_fixture_has_its_record():
    assert {p.stem for p in OLDER.glob("*.ckpt")} == set(RECORDS)
    assert all(p.stat().st_size < 8192 for p in OLDER.glob("*.ckpt"))


def test_a_polish_given_for_a_file_older_than_the_polish_is_refused_saying_none_lies_beside(
        tmp_path):
    # Written before De had a polish, so no record of one lies beside it: the refusal
    # says so, rather than pointing at a record that isn't there.
    name = "de_restarts-4969b096"
    path = tmp_path / f"{name}.ckpt"
    shutil.copyfile(OLDER / f"{name}.ckpt", path)
    case = tool.CASES[RECORDS[name]["case"]](bv)
    given = dataclasses.replace(case["algorithm"], polish=0.2)
    with pytest.raises(ValueError) as e:
        bv.run(**dict(tool.settings_of(bv, case), algorithm=given), **case["extra"],
               stop=bv.Stop(evaluations=3000), resume=path)
    assert str(e.value) == (
        f"{path} was saved by a run with other settings: resume with the genome, objectives "
        "and algorithm settings that saved it (De.polish none, as no record of a polish lies "
        f"beside it ({path}.polish))")
    # Without the polish it resumes.
    assert bv.run(**tool.settings_of(bv, case), **case["extra"],
                  stop=bv.Stop(evaluations=3000), resume=path).evaluations > 0
