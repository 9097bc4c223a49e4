"""Evolutionary, black-box and gradient-based optimisation."""

from . import _brenvald
from ._brenvald import *  # noqa: F401,F403
from . import gp  # noqa: F401

__version__ = _brenvald.__version__
__all__ = list(_brenvald.__all__)
