"""The settings classes, as type checkers see them. Written by `make stubs` from the
modules of this folder; `__init__.py` finds the same modules when it runs."""

from .base import *  # noqa: F401,F403
from .base import _Frame as _Frame  # noqa: F401
from .bo import *  # noqa: F401,F403
from .cmaes import *  # noqa: F401,F403
from .de import *  # noqa: F401,F403
from .es import *  # noqa: F401,F403
from .ga import *  # noqa: F401,F403
from .genomes import *  # noqa: F401,F403
from .gradient import *  # noqa: F401,F403
from .multi_objective import *  # noqa: F401,F403
from .neuroevolution import *  # noqa: F401,F403
from .open_es import *  # noqa: F401,F403
from .operators import *  # noqa: F401,F403
from .pso import *  # noqa: F401,F403
from .runs import *  # noqa: F401,F403

MULTI_OBJECTIVE: frozenset[str]
CLASS_NAMES: dict[str, str]
IGNORES_CONSTRAINTS: frozenset[str]
_MODULES: dict[str, list[type]]
_ORDER: list[str]
_EXPORTED: list[str]
