"""A dict whose keys read as attributes too: a run's result and its history."""

from __future__ import annotations

from typing import TYPE_CHECKING, Generic, TypeVar

_V = TypeVar("_V")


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

    def _peer_name(self, name: str) -> str | None:
        """Where a peer library's name for the missing `name` is found here, or None."""
        return None

    def __dir__(self) -> list[str]:
        return sorted(set(super().__dir__()) | set(self))
