"""The JSON records written beside a checkpoint (`.polish`, `.tickets`)."""

from __future__ import annotations

import os
import secrets


def replace_text(path: str, text: str) -> None:
    """Writes `text` to `path` through a file of its own beside it, renamed over the path:
    runs that save to the same checkpoint (a sweep's seeds, threads of one process) each
    write whole records, and a reader never sees half of one."""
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
