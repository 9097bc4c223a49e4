"""Evolutionary, black-box and gradient-based optimisation."""

import typing as _typing

from . import _brenvald
from ._signatures import give_signatures as _give_signatures

_give_signatures(_brenvald)
from ._brenvald import *  # noqa: E402,F401,F403
from . import gp  # noqa: F401
from . import neat  # noqa: F401
from . import problems  # noqa: F401
from .settings import *  # noqa: F401,F403
from .settings import _EXPORTED as _settings
from .handles import *  # noqa: F401,F403
from .handles import __all__ as _handles
from .runner import Population as Population, Result as Result, run as run
from .space import *  # noqa: F401,F403
from .space import __all__ as _space
from .history import History as History
from .processes import Processes as Processes, processes as processes
from ._constraints import Equality as Equality, Inequality as Inequality
from .ask_tell import AskTell as AskTell
from .inputs import das_dennis as das_dennis, indicator as indicator
from .threads import get_threads as get_threads, set_threads as set_threads
from . import _pickles  # noqa: E402,F401

__version__ = _brenvald.__version__
# Type checkers can't follow a list built from other lists: without an `__all__` they take
# every public name, which is the same set, and `from brenvald import *` finds them all.
if not _typing.TYPE_CHECKING:
    __all__ = (list(_brenvald.__all__) + ["Result", "Population", "gp", "neat", "problems"]
               + _settings + _handles + _space
               + ["History", "Processes", "processes", "Inequality", "Equality", "AskTell"]
               + ["get_threads", "set_threads"])
else:
    from . import plot as plot


# Hidden from type checkers, which know bv.plot from the import above: they would type
# every name the package lacks (a typo, a module's own import) as an object.
if not _typing.TYPE_CHECKING:
    def __getattr__(name: str) -> object:
        # bv.plot is imported on first use: matplotlib is an optional extra, and importing
        # brenvald alone shouldn't pull it in (without it, the import error names the extra).
        if name == "plot":
            import importlib

            return importlib.import_module(".plot", __name__)
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
