"""Evolutionary, black-box and gradient-based optimisation."""

import sys

import _brenvald
from _brenvald import *  # noqa: F401,F403

# The classes report the module "brenvald._brenvald", where pickles look them up.
sys.modules.setdefault(__name__ + "._brenvald", _brenvald)

from . import gp  # noqa: E402,F401

__version__ = _brenvald.__version__
__all__ = list(_brenvald.__all__)
