"""The module's problem tables, read from the sources it is compiled from.

Each built-in problem is one row of `src/problems/catalogue.cpp` (one
objective) or `src/multi/problems/catalogue.cpp` (several); the keys each row
takes are the tables of `src/assemble/problem/config.cpp` and
`src/assemble/problem/config_multi.cpp`, and the DC-DTLZ defaults the table of
`src/multi/problems/dcdtlz.hpp`. Only those tables are read; a row written in a
form this reader does not know stops it, so a new form is noticed here first.
"""

from __future__ import annotations

import dataclasses
import pathlib
import re
from typing import Any

ROOT = pathlib.Path(__file__).resolve().parents[1]


@dataclasses.dataclass(frozen=True)
class Key:
    """One key of a problem's settings: its JSON name and whether it may be left out."""

    name: str
    optional: bool
    form: str  # the multi-objective reader's value form; "" for one objective


@dataclasses.dataclass(frozen=True)
class Row:
    """One row of a catalogue, as much of it as the classes need."""

    tag: str
    shape: str  # Shape (one objective) or Params (several)
    keys: tuple[Key, ...]
    multi: bool
    family: str = ""
    label: str = ""
    objectives: int = 0  # the fixed count, 0 where the settings give it
    fewest: int = 0
    usual: int = 0  # the listing's size: dimensions, variables or WFG distance genes
    variables_extra: int = 0  # default variables = variables_times * M + variables_extra
    variables_times: int = 1
    difficulty: tuple[float, float, float] | None = None  # DAS-CMOP's default levels
    dc_b: float | None = None  # DC-DTLZ's default b


def _found(pattern: str, text: str, full: bool = False) -> re.Match[str]:
    """The match of `pattern`, which the tables must hold."""
    m = re.fullmatch(pattern, text, re.S) if full else re.search(pattern, text)
    if m is None:
        raise ValueError(f"the catalogue sources no longer hold {pattern!r}")
    return m


def _source(path: str) -> str:
    text = (ROOT / path).read_text()
    return re.sub(r"//[^\n]*", "", text)


def _block(text: str, start: str) -> str:
    """The text between `start` and the `}};` that closes it."""
    begin = text.index(start) + len(start)
    return text[begin:text.index("}};", begin)]


def _split(text: str) -> list[str]:
    """Top-level comma-separated items; (), {} and <> nest."""
    items: list[str] = []
    current: list[str] = []
    depth = 0
    for ch in text:
        if ch in "({<":
            depth += 1
        elif ch in ")}>":
            depth -= 1
        if ch == "," and depth == 0:
            items.append("".join(current).strip())
            current = []
        else:
            current.append(ch)
    if "".join(current).strip():
        items.append("".join(current).strip())
    return items


def _call(item: str) -> tuple[str, list[str]]:
    """A row written as `helper<...>(args)` or `{args}`: the helper ("" for braces) and args."""
    if item.startswith("{"):
        return "", _split(item[1:-1])
    m = re.fullmatch(r"(\w+)(?:<[^()]*>)?\((.*)\)", item, re.S)
    if m is None:
        raise ValueError(f"a catalogue row of an unknown form: {item!r}")
    return m.group(1), _split(m.group(2))


def _string(arg: str) -> str:
    m = re.fullmatch(r'"([^"]*)"', arg)
    if m is None:
        raise ValueError(f"not a string: {arg!r}")
    return m.group(1)


def _size(header: str) -> int:
    m = re.search(r"CATALOGUE_SIZE = (\d+);", _source(header))
    if m is None:
        raise ValueError(f"no CATALOGUE_SIZE in {header}")
    return int(m.group(1))


def _single_keys() -> dict[str, tuple[str, ...]]:
    """Shape -> its keys, from `keys(Shape)`."""
    body = _source("src/assemble/problem/config.cpp")
    body = body[body.index("std::vector<std::string_view> keys(Shape s)"):]
    body = body[:body.index("default:")]
    out: dict[str, tuple[str, ...]] = {}
    for cases, keys in re.findall(r"((?:case Shape::\w+:\s*)+)return \{([^}]*)\};", body):
        for shape in re.findall(r"Shape::(\w+)", cases):
            out[shape] = tuple(re.findall(r'"(\w+)"', keys))
    return out


def _single_optional() -> set[str]:
    """The shapes whose keys may be left out of the object form."""
    text = _source("src/assemble/problem/config.cpp")
    m = re.search(r"values\(rest, keys\(shape\), ([^;]*)\);", text)
    if m is None:
        raise ValueError("no call of values(...) in problem_config.cpp")
    return set(re.findall(r"Shape::(\w+)", m.group(1)))


def single_rows() -> list[Row]:
    """The rows of the single-objective catalogue, in its order (the type positions)."""
    keys = _single_keys()
    optional_shapes = _single_optional()
    rows = []
    for item in _split(_block(_source("src/problems/catalogue.cpp"), "ROWS = {{")):
        helper, args = _call(item)
        if helper == "dimensions":
            tag, shape, fewest, usual = _string(args[0]), "dimensions", int(args[1]), int(args[2])
        elif helper in ("keyless", "with_tolerance"):
            tag, fewest, usual = _string(args[0]), 0, 0
            shape = "keyless" if helper == "keyless" else "tolerance"
        elif helper == "":
            tag, shape = _string(args[0]), args[1].removeprefix("Shape::")
            fewest, usual = int(args[2]), int(args[3])
        else:
            raise ValueError(f"a catalogue row of an unknown form: {item!r}")
        # A shape with optional keys still needs the counts that size it.
        required = {"trap": {"blocks", "k"}}.get(shape, set())
        row_keys = tuple(Key(k, shape in optional_shapes and k not in required, "")
                         for k in keys.get(shape, ()))
        rows.append(Row(tag, shape, row_keys, False, fewest=fewest, usual=usual))
    expected = _size("src/problems/catalogue.hpp")
    if len(rows) != expected:
        raise ValueError(f"read {len(rows)} single-objective rows, the catalogue has {expected}")
    return rows


def _multi_keys() -> dict[str, tuple[Key, ...]]:
    """Params -> its keys, from `fields(Params)`."""
    text = _source("src/assemble/problem/config_multi.cpp")
    body = text[text.index("std::span<const Field> fields(Params k)"):]
    body = body[:body.index("default:")]
    tables = {}
    for name, entries in re.findall(r"static constexpr Field (\w+)\[\] = \{(.*?)\};", body, re.S):
        tables[name] = tuple(Key(k, form != "count", form)
                             for k, form in re.findall(r'\{"(\w+)", Form::(\w+)\}', entries))
    out = {}
    for params, table in re.findall(r"case Params::(\w+):\s*return (\w+);", body):
        out[params] = tables[table]
    return out


def _dc_variants() -> list[tuple[int, float]]:
    """The DC-DTLZ problems' default (extra variables, b), in their order."""
    block = _block(_source("src/multi/problems/dcdtlz.hpp"), "VARIANTS = {{")
    return [(int(extra), float(b)) for extra, b in
            re.findall(r'\{"[^"]*", Base::\w+, Kind::\w+, (\d+), ([\d.]+)\}', block)]


def multi_rows() -> list[Row]:
    """The rows of the multi-objective catalogue, in its order (the type positions)."""
    keys = _multi_keys()
    dc = _dc_variants()
    source = _source("src/multi/problems/catalogue.cpp")
    wfg_size = int(_found(r"Params::wfg, 0, ALL_COUNTS, Listing::scalable, 0, (\d+),",
                          source).group(1))
    rows = []
    for item in _split(_block(source, "ROWS = {{")):
        helper, args = _call(item)
        fields: dict[str, Any] = {}
        if helper == "on_variables":
            tag, label, family = _string(args[0]), _string(args[1]), args[2]
            params, fields = "variables", {"objectives": 2, "fewest": int(args[3]),
                                           "usual": int(args[4])}
        elif helper == "scalable":
            tag, label, family = _string(args[0]), _string(args[1]), args[2]
            params = args[3].removeprefix("Params::")
            make = _found(r"make_(\w+)<(.*)>", args[4], True)
            kind, targs = make.group(1), [a.strip() for a in make.group(2).split(",")]
            if kind in ("sized", "scaled", "radial"):
                fields = {"variables_extra": int(targs[1]),
                          "variables_times": int(targs[2]) if len(targs) > 2 else 1}
            elif kind == "dc":
                extra, b = dc[int(targs[0])]
                fields = {"variables_extra": extra, "dc_b": b}
            else:
                raise ValueError(f"a scalable row of an unknown maker: {item!r}")
        elif helper == "wfg_row":
            tag, label, family, params = _string(args[0]), _string(args[1]), "wfg", "wfg"
            fields = {"usual": wfg_size}
        elif helper == "fixed":
            tag, label, family, params = _string(args[0]), "", args[1], "none"
            fields = {"objectives": int(args[2])}
        elif helper == "das_row":
            tag, label, family, params = _string(args[0]), _string(args[1]), "das", "das"
            diversity = float(_found(r"make_das<[\w:]+, ([\d.]+)>", args[3], True).group(1))
            das_size = int(_found(r"Params::das, static_cast<std::uint8_t>\(m\), only\(m\), "
                                  r"Listing::first, m,\s*(\d+),", source).group(1))
            rest = _found(r"\{Diversity, ([\d.]+), ([\d.]+)\}", source)
            fields = {"objectives": int(args[2]), "fewest": int(args[2]), "usual": das_size,
                      "difficulty": (diversity, float(rest.group(1)), float(rest.group(2)))}
        elif helper == "":
            tag, label, family = _string(args[0]), _string(args[1]), args[2]
            params = args[3].removeprefix("Params::")
            fields = {"objectives": int(args[4]), "fewest": int(args[7]), "usual": int(args[8])}
        else:
            raise ValueError(f"a catalogue row of an unknown form: {item!r}")
        rows.append(Row(tag, params, keys.get(params, ()), True, family=family, label=label,
                        **fields))
    expected = _size("src/multi/problems/catalogue.hpp")
    if len(rows) != expected:
        raise ValueError(f"read {len(rows)} multi-objective rows, the catalogue has {expected}")
    return rows
