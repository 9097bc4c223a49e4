"""What a run leaves behind in a process that lives on (a service, a notebook, a loop of
trials): the process-wide state it found, whatever way the run ended, so that the next run
behaves as the first."""
import contextlib
import faulthandler
import gc
import os
import signal
import sys
import threading
import warnings

import numpy as np
import pytest

import brenvald as bv
import worker_fitness as wf

from methods_table import RECORDS, run_options, run_settings


def _state():
    """What a run may touch of the process's own state."""
    return {
        "signals": {n: signal.getsignal(n) for n in signal.valid_signals()
                    if n not in (signal.SIGKILL, signal.SIGSTOP)},
        "collector": gc.isenabled(), "recursion": sys.getrecursionlimit(),
        "warnings": list(warnings.filters), "numpy errors": np.geterr(),
        "environment": dict(os.environ), "cpus": os.sched_getaffinity(0), "cwd": os.getcwd(),
        "hooks": (sys.excepthook, threading.excepthook, faulthandler.is_enabled()),
        "descriptors": len(os.listdir("/proc/self/fd")),
        "threads": len(threading.enumerate()),
    }


def _raises(x):
    raise LookupError("the fitness fails")


def _interrupts(*args):
    raise KeyboardInterrupt


# How a run ends: its run options beside the record's, and what it raises.
ENDS = {
    "at its stop": ({}, None),
    "stopped by on_generation": ({"on_generation": lambda *args: False}, None),
    "by a fitness that raises": ({"fitness": _raises}, LookupError),
    "by Ctrl-C in on_generation": ({"on_generation": _interrupts}, KeyboardInterrupt),
    "with its history, on threads": ({"history": True, "parallel": True}, None),
}


@pytest.mark.parametrize("end", ENDS)
@pytest.mark.parametrize("name", RECORDS)
def test_a_run_leaves_the_process_state_as_it_found_it(name, end):
    record = RECORDS[name]
    more, raised = ENDS[end]
    # The first run starts what every later one shares (the pool's threads).
    bv.run(**run_settings(record), **run_options(record))
    before = _state()
    for _ in range(3):
        with pytest.raises(raised) if raised is not None else contextlib.nullcontext():
            bv.run(**run_settings(record), **{**run_options(record), **more})
    assert _state() == before


@pytest.mark.parametrize("name", RECORDS)
def test_ctrl_c_as_the_settings_pause_the_collector_leaves_it_on(name, monkeypatch):
    # The settings are written with the collector paused; a Ctrl-C that lands as the pause
    # begins comes out of the call that paused it.
    record = RECORDS[name]
    pause = gc.disable

    def interrupted():
        pause()
        raise KeyboardInterrupt

    assert gc.isenabled()
    monkeypatch.setattr(gc, "disable", interrupted)
    try:
        with pytest.raises(KeyboardInterrupt):
            bv.run(**run_settings(record), **run_options(record))
        assert gc.isenabled()
    finally:
        gc.enable()


def _noted(number, frame):
    pass


@pytest.mark.filterwarnings("ignore:bv.processes.*workers on:RuntimeWarning")
@pytest.mark.parametrize("route", ["with", "close", "dropped"])
def test_ctrl_c_as_the_workers_signals_are_held_leaves_every_handler_restored(
        route, monkeypatch):
    # While workers start or end, the signals whose handlers are Python's wait for the
    # block's end; a Ctrl-C that lands as the second handler is swapped raises from there.
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signal handlers are the main thread's")
    first, second = signal.SIGUSR1, signal.SIGUSR2
    kept = {n: signal.getsignal(n) for n in (first, second)}
    swap = signal.signal
    swaps = []

    def interrupted(number, handler):
        before = swap(number, handler)
        swaps.append(number)
        if len(swaps) == 2:
            raise KeyboardInterrupt
        return before

    try:
        swap(first, _noted)
        swap(second, _noted)
        before = _state()["signals"]
        settings = dict(genome=bv.Real(bounds=[(-5, 5)] * 3), algorithm=bv.Ga(seed=1),
                        stop=bv.Stop(generations=2))
        spread = bv.processes(wf.sphere, workers=2, measure=False)
        # An earlier test's pool left in a cycle, ended by the collector inside the block,
        # would take the counted swaps (its finalizer's raise is lost): none is left.
        gc.collect()
        gc.disable()
        monkeypatch.setattr(signal, "signal", interrupted)
        with pytest.raises(KeyboardInterrupt):
            if route == "with":
                with spread:
                    bv.run(**settings, fitness=spread)
            else:
                bv.run(**settings, fitness=spread)
        monkeypatch.undo()
        if route == "close":
            spread.close()
        del spread
        gc.collect()
        assert _state()["signals"] == before
    finally:
        gc.enable()
        monkeypatch.undo()
        for number, handler in kept.items():
            swap(number, handler)
