"""A dict whose keys read as attributes too: a run's result and its history."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Generic, TypeVar

import numpy as np

_V = TypeVar("_V")


def same_value(a: Any, b: Any) -> bool:
    """`a == b` as a dict or a dataclass compares its values, but arrays by their values
    and shapes (NaN equal to NaN), where `==` gives an array that is neither true nor
    false; lists, tuples and dicts item by item."""
    if a is b:
        return True
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        try:
            x, y = np.asarray(a), np.asarray(b)
            if x.shape != y.shape:
                return False
            try:
                return bool(np.array_equal(x, y, equal_nan=True))
            except TypeError:  # no NaN in an array of objects or text
                return bool(np.array_equal(x, y))
        except (TypeError, ValueError):
            return False
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return (type(a) is type(b) and len(a) == len(b)
                and all(same_value(x, y) for x, y in zip(a, b)))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same_value(a[k], b[k]) for k in a)
    try:
        return bool(a == b)
    except (TypeError, ValueError):
        return False


class NotedKeyError(KeyError):
    """A KeyError whose message reads as written, not as the repr of the key."""

    def __str__(self) -> str:
        return str(self.args[0])


class KeyedDict(dict[str, _V], Generic[_V]):
    # Named in the message for a key it lacks: "this result has no `x`: its keys are ...".
    _noun = "dict"
    _keys_are = "keys"

    def _key(self, name: str) -> _V:
        try:
            return self[name]
        except KeyError:
            hint = self._peer_name(name)
            raise AttributeError(f"this {self._noun} has no `{name}`: its {self._keys_are} "
                                 "are " + ", ".join(self)
                                 + ("" if hint is None else f"; {hint}")) from None

    if not TYPE_CHECKING:
        # Type checkers see the keys a subclass declares and no others: a misspelt or
        # undeclared key is an error there, not an Any.
        __getattr__ = _key

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, dict):
            return NotImplemented
        return same_value(dict(self), dict(other))

    def __ne__(self, other: object) -> bool:
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = None

    def _peer_name(self, name: str) -> str | None:
        """Where a peer library's name for the missing `name` is found here, or None."""
        return None

    def __missing__(self, key: Any) -> _V:
        # scipy's result is a dict too, read as res["x"]: the KeyError says where it is.
        error = KeyError(key)
        if isinstance(key, str) and (hint := self._peer_name(key)) is not None:
            error.add_note(f"this {self._noun} has no {key!r}: {hint}")
        raise error

    _absent = object()

    def get(self, key: str, default: Any = _absent, /) -> Any:
        # pymoo's pop.get("X") reads a population's column: a None here would pass on as
        # if the run had none, so a peer's name with no default says where it is. A key
        # the dict may hold (declared below its class) keeps get's None.
        if default is KeyedDict._absent:
            if (isinstance(key, str) and key not in self
                    and key not in getattr(type(self), "__annotations__", {})
                    and (hint := self._peer_name(key)) is not None):
                raise NotedKeyError(f"this {self._noun} has no `{key}`: {hint}")
            return dict.get(self, key)
        return dict.get(self, key, default)

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self))
