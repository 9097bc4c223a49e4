"""The JSON records written beside a checkpoint (`.polish`, `.tickets`), the runs of this
process that save to each checkpoint path, and the lock beside it (`.lock`) that keeps
runs of other processes from saving there too."""

from __future__ import annotations

import contextlib
import errno
import fcntl
import hashlib
import os
import secrets
import stat
import threading
import time
from collections.abc import Iterator
from typing import IO, Any

from ._deferred import owned


def _not_regular(mode: int, path: Any) -> OSError:
    code = errno.EISDIR if stat.S_ISDIR(mode) else errno.EINVAL
    return OSError(code, os.strerror(code) if code == errno.EISDIR else "not a regular file",
                   path)


def open_regular(path: Any, binary: bool = False) -> IO[Any]:
    """`path` opened for reading as open() opens it, if it is a regular file: a pipe would
    wait for a writer without end, and a device may never end."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        mode = os.fstat(fd).st_mode
        if not stat.S_ISREG(mode):
            raise _not_regular(mode, path)
        os.set_blocking(fd, True)
    except BaseException:
        os.close(fd)
        raise
    return open(fd, "rb") if binary else open(fd, encoding="utf-8")


def digest(path: Any) -> str:
    """The SHA-256 of the regular file at `path`, read in pieces."""
    hashed = hashlib.sha256()
    with open_regular(path, binary=True) as f:
        while piece := f.read(1 << 20):
            hashed.update(piece)
    return hashed.hexdigest()


def replace_text(path: str, text: str) -> None:
    """Writes `text` to `path` through a file of its own beside it, renamed over the path:
    runs that save to the same checkpoint (a sweep's seeds, threads of one process) each
    write whole records, and a reader never sees half of one. A folder, pipe or device at
    the path is refused, never replaced, as the checkpoint's own save refuses one; a file
    replaced keeps its permissions, a new one gets those the umask leaves."""
    try:
        found = os.lstat(path).st_mode
    except FileNotFoundError:
        found = None
    if found is not None and not (stat.S_ISREG(found) or stat.S_ISLNK(found)):
        raise _not_regular(found, path)
    temporary = f"{path}.new.{secrets.token_hex(6)}"
    try:
        # As open(path, "w") makes it: the mode the umask leaves, never through a link.
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                     | os.O_CLOEXEC, 0o666)
    except OSError as e:
        # Named by the record the user finds beside the checkpoint, not this write's name.
        raise type(e)(e.errno, e.strerror, path) from None
    try:
        with open(fd, "w", encoding="utf-8") as f:
            if found is not None and stat.S_ISREG(found):
                # A record replaced keeps its permissions, as the checkpoint beside it does.
                os.fchmod(f.fileno(), stat.S_IMODE(found))
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, path)
    except BaseException:
        try:
            os.remove(temporary)
        except OSError:
            pass
        raise


class Saver:
    """A run of this process that saves to a checkpoint path: a bv.run, or an AskTell,
    `ticketed` once it hands out tickets (its record beside the checkpoint follows the
    saves it takes for its own)."""

    def __init__(self, path: Any, what: str) -> None:
        self.path = os.fsdecode(os.fspath(path))
        self.key, self.what, self.ticketed = _key(self.path), what, False

    def hand_out(self, what: str) -> None:
        """Refuses tickets while another run of this process saves to the same path: this
        AskTell would take that run's saves for its own, and its record would replay these
        tells on that run's genomes at a resume."""
        with _LOCK:
            others = [s for s in _SAVERS.get(self.key, []) if s is not self]
            if others and not self.ticketed:
                raise RuntimeError(
                    f"{what}: {self.path} is also the checkpoint of {_named(others[0])} of this "
                    "process that goes on: this AskTell's record of its tickets would follow "
                    "that run's saves as its own, and a resume from the file would tell these "
                    "values to that run's genomes; give each run its own checkpoint path "
                    "(ask() and tell() hand out no tickets)")
            self.ticketed = True

    def release(self) -> None:
        with _LOCK:
            savers = _SAVERS.get(self.key, [])
            if self in savers:
                savers.remove(self)
            if not savers:
                _SAVERS.pop(self.key, None)
                if (fd := _FILE_LOCKS.pop(self.key, None)) is not None:
                    _let_go(fd, self.key + ".lock")


# An RLock for its owner (a dropped AskTell's run takes it as it ends: no finalizer waits
# for that under it); never taken twice.
_LOCK = threading.RLock()
_SAVERS: dict[str, list[Saver]] = {}
# The lock file beside each checkpoint this process's runs save to, held while any does:
# runs of other processes given the path are refused, as their saves would replace these.
_FILE_LOCKS: dict[str, int] = {}


def held_here() -> bool:
    """Whether this thread holds the lock of the checkpoint paths."""
    return owned(_LOCK)


def _holder(fd: int) -> str:
    """The pid the lock file names; its holder writes it just after taking the lock."""
    for _ in range(20):
        with contextlib.suppress(OSError, ValueError):
            return str(int(os.pread(fd, 32, 0).decode("ascii").strip()))
        time.sleep(0.005)
    return "unknown"


def _take_file_lock(path: str, key: str, what: str) -> int | None:
    """The lock file beside the checkpoint `key`, locked (flock) for this process, its pid
    written into it; None where no lock file can be made there (the save itself then says
    what is wrong with the folder). Refused while another process holds it."""
    lock = key + ".lock"
    for _ in range(8):
        try:
            fd = os.open(lock, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o666)
        except OSError:
            return None
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            pid = _holder(fd)
            os.close(fd)
            raise RuntimeError(
                f"{what}: {path} is the checkpoint of a run of another process (pid {pid}) "
                "that goes on: each would replace the other's saves, and a resume would take "
                "whichever came last; give each run its own checkpoint path, or wait for that "
                f"one to end (it holds {lock} while it runs)") from None
        except OSError:
            os.close(fd)
            return None  # a file system without locks: as before
        # Its last holder removes it as it lets go: the one opened may be gone already.
        try:
            ours = os.path.samestat(os.fstat(fd), os.stat(lock, follow_symlinks=False))
        except OSError:
            ours = False
        if ours:
            with contextlib.suppress(OSError):
                os.ftruncate(fd, 0)
                os.pwrite(fd, f"{os.getpid()}\n".encode("ascii"), 0)
            return fd
        os.close(fd)
    return None


def _let_go(fd: int, lock: str) -> None:
    # Removed while still locked, then closed: a process that opened it meanwhile finds it
    # gone once it holds the lock, and opens the path again.
    with contextlib.suppress(OSError):
        os.unlink(lock)
    os.close(fd)


def _named(saver: Saver) -> str:
    return "an AskTell" if saver.what == "AskTell" else "a bv.run on another thread"


def _key(path: str) -> str:
    # One file by any spelling of its folder: a link to it, "..", a relative path.
    try:
        folder, name = os.path.split(os.path.abspath(path))
        return os.path.join(os.path.realpath(folder), name)
    except OSError:
        return path  # the working folder removed: the save names the path as given


def hold(path: Any, what: str) -> Saver | None:
    """Records a run saving to `path` (None: none), refused where an AskTell of this
    process hands out tickets there: its ticket record would take this run's saves for
    its own. Runs that ask and tell whole generations share a path as they like: each
    save is whole, and a resume takes the last."""
    if path is None:
        return None
    saver = Saver(path, what)
    with _LOCK:
        ticketed = [s for s in _SAVERS.get(saver.key, []) if s.ticketed]
        if ticketed:
            raise RuntimeError(
                f"{what}: {saver.path} is the checkpoint of an AskTell of this process that "
                "hands out tickets (ask_one) and goes on: its record of them would follow this "
                "run's saves as its own, and a resume from the file would tell its values to "
                "this run's genomes; give each run its own checkpoint path, or close() that "
                "AskTell first")
        if not _SAVERS.get(saver.key):
            fd = _take_file_lock(saver.path, saver.key, what)
            if fd is not None:
                _FILE_LOCKS[saver.key] = fd
        _SAVERS.setdefault(saver.key, []).append(saver)
    return saver


def refuse_saved_meanwhile(path: Any, what: str) -> None:
    """Refuses to resume with a ticket record from `path` while another run of this
    process saves there: the record read now and the checkpoint the run reads next could
    be of two saves."""
    key = _key(os.fsdecode(os.fspath(path)))
    with _LOCK:
        savers = list(_SAVERS.get(key, []))
    if savers:
        raise RuntimeError(
            f"{what}: {os.fsdecode(os.fspath(path))} is the checkpoint of {_named(savers[0])} "
            "of this process that goes on: the record of tickets beside it and the "
            "checkpoint read after it could be of two of its saves; resume once that run "
            "has stopped")


@contextlib.contextmanager
def saving_to(path: Any, what: str) -> Iterator[None]:
    """`hold` for the length of a run."""
    saver = hold(path, what)
    try:
        yield
    finally:
        if saver is not None:
            saver.release()


def _forked() -> None:
    # A forked child's runs are its own: the parent's go on in the parent alone (and a
    # lock another thread held stays held in the child).
    global _LOCK
    _LOCK = threading.RLock()
    _SAVERS.clear()
    # Its copies of the parent's lock files: the locks stay the parent's.
    for fd in _FILE_LOCKS.values():
        with contextlib.suppress(OSError):
            os.close(fd)
    _FILE_LOCKS.clear()


os.register_at_fork(after_in_child=_forked)
