"""The JSON records written beside a checkpoint (`.polish`, `.tickets`)."""

from __future__ import annotations

import errno
import hashlib
import os
import secrets
import stat
from typing import IO, Any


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
