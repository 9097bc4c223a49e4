"""Settings kept in a file and edited by hand: what a reader of them refuses says where in
the JSON, what it found there and what it takes, and a file written and read back is the
same text."""

import datetime
import json

import numpy as np
import pytest

import brenvald as bv

from methods_table import RECORDS
from support import KINDS


def square_sum(x):
    return float(np.sum(np.asarray(x, dtype=float) ** 2))


def settings():
    return bv.Run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3), algorithm=bv.Ga(population_size=6),
                  stop=bv.Stop(generations=3))


def edited(change):
    record = json.loads(settings().to_json())
    change(record)
    return json.dumps(record)


def notes(error):
    return getattr(error, "__notes__", [])


# Each case: the file's change, the error, and the note on it.
READ = {
    "misspelt at the top": (lambda d: d.__setitem__("stopp", d.pop("stop")), TypeError,
                            "in the record read, at `stopp`: Run has no setting 'stopp'; the "
                            "nearest by spelling is 'stop'; Run takes 'genome', 'algorithm', "
                            "'objectives', 'stop'"),
    "misspelt inside": (lambda d: d["algorithm"].__setitem__("populaton_size", 6), TypeError,
                        "in the record read, at `algorithm.populaton_size`: Ga has no setting "
                        "'populaton_size'; the nearest by spelling is 'population_size'"),
    "misspelt in the stop": (lambda d: d["stop"].__setitem__("generation", d["stop"].pop(
        "generations")), TypeError, "in the record read, at `stop.generation`: Stop has no "
        "setting 'generation'; the nearest by spelling is 'generations'"),
    "at the wrong level": (lambda d: d["algorithm"].__setitem__("generations", 3), TypeError,
                           "in the record read, at `algorithm.generations`: Ga has no setting "
                           "'generations'; 'generations' is a setting of Continuation, Stop"),
    "a number as text": (lambda d: d["stop"].__setitem__("generations", "100"), TypeError,
                         "in the record read, at `stop.generations`: found \"100\""),
    "1e3 for a count": (lambda d: d["algorithm"].__setitem__("population_size", 1e3), TypeError,
                        "in the record read, at `algorithm.population_size`: found 1000.0"),
    "true for a count": (lambda d: d["stop"].__setitem__("generations", True), TypeError,
                         "in the record read, at `stop.generations`: found true"),
    "null for a count": (lambda d: d["algorithm"].__setitem__("population_size", None),
                         TypeError, "in the record read, at `algorithm.population_size`: "
                         "found null"),
    "a huge count": (lambda d: d["stop"].__setitem__("generations", 10 ** 40), ValueError,
                     f"in the record read, at `stop.generations`: found {10 ** 40}"),
    "three for a pair": (lambda d: d["genome"].__setitem__("bounds", [[-1, 0, 1]] * 3),
                         ValueError, "in the record read, at `genome.bounds`: found "
                         "[[-1, 0, 1], [-1, 0, 1], [-1, 0, 1]]"),
    "NaN for a target": (lambda d: d["stop"].__setitem__("target", float("nan")), ValueError,
                         "in the record read, at `stop.target`: found NaN"),
    "a field left out": (lambda d: d.pop("algorithm"), TypeError,
                         "in the record read, at the top: Run needs 'algorithm', which the "
                         "record leaves out"),
}


@pytest.mark.parametrize("case", READ, ids=list(READ))
def test_a_refusal_of_a_file_read_names_its_place_and_what_was_found(case):
    change, kind, note = READ[case]
    with pytest.raises(kind) as e:
        bv.Run.from_json(edited(change))
    assert any(n.startswith(note) for n in notes(e.value)), notes(e.value)


def test_null_is_refused_where_a_default_would_be_taken():
    # A setting left out takes the default; null is no setting the package writes.
    with pytest.raises(TypeError) as e:
        bv.Run.from_json(edited(lambda d: d["algorithm"].__setitem__("population_size", None)))
    assert "Ga.population_size: got null: leave the key out for the default" in str(e.value)


@pytest.mark.parametrize("key", [1, True])
def test_a_key_that_is_no_text_is_refused_with_its_place(key):
    # As a YAML reader gives `1:` or `yes:`.
    record = json.loads(settings().to_json())
    record["stop"][key] = 2
    with pytest.raises(TypeError) as e:
        bv.Run.from_dict(record)
    assert f"Stop: a key of its record must be text, got {type(key).__name__} {key!r}" \
        in str(e.value)
    assert f"in the record read, at `stop`: the key {key!r} ({type(key).__name__})" \
        in notes(e.value)


@pytest.mark.parametrize("value", [datetime.datetime(2026, 1, 1), datetime.date(2026, 1, 1),
                                   datetime.time(0, 5)])
def test_a_date_of_a_toml_file_says_what_a_setting_is(value):
    record = json.loads(settings().to_json())
    record["stop"]["seconds"] = value
    with pytest.raises(TypeError) as e:
        bv.run(record, square_sum)
    assert str(e.value) == (f"stop.seconds: a setting cannot be {type(value).__name__}: a "
                            "setting is a number, a text, true or false, a list or a dict, as "
                            "JSON writes them (a time is given in seconds)")


TEXT = settings().to_json()
HABITS = {
    "a byte-order mark": ("\ufeff" + TEXT, "the text begins with a byte-order mark (U+FEFF), "
                          "which JSON text does not hold: read the file with "
                          "encoding=\"utf-8-sig\""),
    "a line comment": ("// my run\n" + TEXT,
                       "at line 1 column 1 the text holds a comment, which JSON does not allow"),
    "a block comment": (TEXT[:-1] + "/* x */}", f"at line 1 column {len(TEXT)} the text holds "
                        "a comment, which JSON does not allow"),
    "a trailing comma": (TEXT[:-1] + ",}", f"at line 1 column {len(TEXT)} the text holds a "
                         "trailing comma, which JSON does not allow"),
    "a single quote": (TEXT.replace('"minimize"', "'minimize'"), "the text holds a text in "
                       "single quotes, where JSON takes double quotes"),
}


@pytest.mark.parametrize("reader", ["from_json", "run"])
@pytest.mark.parametrize("case", HABITS, ids=list(HABITS))
def test_what_another_format_allows_is_named(case, reader):
    text, note = HABITS[case]
    with pytest.raises(ValueError) as e:
        if reader == "run":
            bv.run(text, square_sum)
        else:
            bv.Run.from_json(text)
    assert any(note in n for n in notes(e.value)), notes(e.value)


def test_nan_in_a_text_run_reads_is_named():
    text = TEXT.replace('"generations":3', '"generations":3,"target":NaN')
    with pytest.raises(ValueError) as e:
        bv.run(text, square_sum)
    column = text.index("NaN") + 1
    assert notes(e.value) == [f"at line 1 column {column} the text holds NaN or Infinity, "
                              "which are no JSON numbers: the settings take finite numbers"]


def test_a_byte_order_mark_in_a_problems_text_is_named():
    problem = "\ufeff" + bv.problems.multi.Zdt1(variables=4).to_json()
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=[(0, 1)] * 4), algorithm=bv.Nsga2(population_size=8),
               objectives=["minimize"] * 2, stop=bv.Stop(generations=1), problem=problem)
    assert any("byte-order mark" in n for n in notes(e.value))


DEEP = "[" * 100_000 + "]" * 100_000


@pytest.mark.parametrize("reader", [
    lambda: bv.Run.from_json(DEEP),
    lambda: bv.run(DEEP, square_sum),
    lambda: bv.run(genome=bv.Real(bounds=[(0, 1)] * 4), algorithm=bv.Nsga2(population_size=8),
                   objectives=["minimize"] * 2, stop=bv.Stop(generations=1), problem=DEEP),
], ids=["from_json", "run", "problem"])
def test_a_text_nested_too_deep_is_refused_as_a_value_error(reader):
    # Python's own reader gives up by recursion; the refusal is the settings'.
    with pytest.raises(ValueError):
        reader()


def test_a_key_given_twice_is_refused():
    # A JSON reader keeps the last of two; the module refuses the second.
    text = TEXT[:-1] + ',"stop":{"generations":5}}'
    with pytest.raises(ValueError, match="the JSON text gives the key 'stop' twice in one "
                                         "object"):
        bv.Run.from_json(text)
    with pytest.raises(ValueError, match="duplicate field `stop`"):
        bv.run(text, square_sum)


def test_a_whole_number_too_large_is_named_as_written():
    # The reader names it as the float it read.
    big = "1" + "0" * 29
    text = TEXT.replace('"generations":3', f'"generations":{big}')
    with pytest.raises(ValueError) as e:
        bv.run(text, square_sum)
    assert notes(e.value) == [f"at line 1 column {text.index(big) + 1} the text holds the "
                              f"whole number {big}, more than a whole-number setting holds (at "
                              "most 18446744073709551615, 2^64 - 1)"]


ZDT1 = bv.problems.multi.Zdt1(variables=4).to_json()
PROBLEMS = {
    "a misspelt key": (ZDT1.replace("variables", "varables"),
                       "the problem's record is of type 'zdt1' (bv.problems.multi.Zdt1, which "
                       "takes 'variables'): Zdt1.__init__() got an unexpected keyword argument "
                       "'varables'; in the record read, at `varables`: Zdt1 has no setting "
                       "'varables'; the nearest by spelling is 'variables'; Zdt1 takes "
                       "'variables'"),
    "a number as text": (ZDT1.replace("4", '"4"'), "the problem's record is of type 'zdt1' "
                         "(bv.problems.multi.Zdt1, which takes 'variables'): Zdt1.variables: "
                         "must be a whole number, got '4'; in the record read, at `variables`: "
                         "found \"4\""),
    "a misspelt type": (ZDT1.replace("zdt1", "ztd1"), "the problem's record names the type "
                        "'ztd1', which no built-in problem has; the nearest by spelling is "
                        "'zdt1'"),
    "no type": ('{"variables":4}', "the problem's record has no \"type\""),
}


@pytest.mark.parametrize("case", PROBLEMS, ids=list(PROBLEMS))
def test_a_problem_that_matches_no_description_says_why(case):
    text, note = PROBLEMS[case]
    with pytest.raises(ValueError) as e:
        bv.run(genome=bv.Real(bounds=[(0, 1)] * 4), algorithm=bv.Nsga2(population_size=8),
               objectives=["minimize"] * 2, stop=bv.Stop(generations=1), problem=text)
    # The reader's own words stay; the note says what they leave out.
    assert str(e.value) == ("invalid problem `.`: data did not match any variant of untagged "
                            "enum Config")
    assert note in notes(e.value)


def layouts(text):
    """The text as a file edited by hand may hold it."""
    record = json.loads(text)
    return {"tabs and CRLF": json.dumps(record, indent="\t").replace("\n", "\r\n"),
            "spaces": json.dumps(record, indent=2),
            "a byte-order mark, as bytes": ("\ufeff" + text).encode("utf-8")}


RUNS = {
    **{name: (r.genome, r.package_algorithm(), r.senses) for name, r in RECORDS.items()},
    **{f"ga on {kind}": (genome, bv.Ga.from_dict({"type": "ga", **ops}), ["minimize"])
       for kind, (genome, ops, *_) in KINDS.items()},
}


@pytest.mark.parametrize("case", RUNS, ids=list(RUNS))
def test_a_file_laid_out_by_hand_reads_back_to_the_same_text(case):
    genome, algorithm, senses = RUNS[case]
    text = bv.Run(genome=genome, algorithm=algorithm, objectives=senses,
                  stop=bv.Stop(generations=2, evaluations=50, time=3.5)).to_json()
    for layout, laid_out in layouts(text).items():
        assert bv.Run.from_json(laid_out).to_json() == text, layout


# The module names the tagged record alone; the note names the setting inside it.
INSIDE = {
    "a misspelt key": (lambda d: d["algorithm"].__setitem__("populaton_size", 6),
                       "in the record read, at `algorithm.populaton_size`: Ga has no setting "
                       "'populaton_size'; the nearest by spelling is 'population_size'"),
    "1e3 for a count": (lambda d: d["algorithm"].__setitem__("population_size", 1e3),
                        "in the record read, at `algorithm.population_size`: found 1000.0"),
    "a negative count": (lambda d: d["algorithm"].__setitem__("population_size", -5),
                         "in the record read, at `algorithm.population_size`: found -5"),
    "three for a pair": (lambda d: d["genome"].__setitem__("bounds", [[-1, 0, 1]] * 3),
                         "in the record read, at `genome.bounds`: found"),
}


@pytest.mark.parametrize("case", INSIDE, ids=list(INSIDE))
def test_a_text_run_refuses_inside_a_record_is_named_at_its_setting(case):
    change, note = INSIDE[case]
    with pytest.raises(ValueError) as e:
        bv.run(edited(change), square_sum)
    assert str(e.value).startswith(("invalid setting `algorithm`: ", "invalid setting `genome`: "))
    assert any(n.startswith("as the package reads the text: ") and note in n
               for n in notes(e.value)), notes(e.value)


def de_edited(change):
    record = json.loads(bv.Run(genome=bv.Real(bounds=[(-1.0, 1.0)] * 3),
                               algorithm=bv.De(population_size=6, seed=1),
                               stop=bv.Stop(generations=3)).to_json())
    change(record["algorithm"])
    return json.dumps(record)


KNOWN_BY_KEYS = "is the record of none of the classes that write one there, known by their keys: "

# De's strategy and control are written by their keys alone: the module's words name its own
# enum and no key, the note what each form takes and what the edited record lacks or adds.
UNTAGGED = {
    "a key added": (
        lambda a: a["strategy"].__setitem__("extra", 1),
        "at `algorithm.strategy`: {\"max_p\": 0.5, \"archive\": 1.0, \"extra\": 1} "
        + KNOWN_BY_KEYS + "CurrentToPBest ('p', 'archive'): lacks 'p'; has no 'max_p', "
        "'extra'; CurrentToPBestRandomP ('max_p', 'archive'): has no 'extra'"),
    "a key left out": (
        lambda a: a["strategy"].pop("archive"),
        "at `algorithm.strategy`: {\"max_p\": 0.5} " + KNOWN_BY_KEYS + "CurrentToPBest ('p', "
        "'archive'): lacks 'p', 'archive'; has no 'max_p'; CurrentToPBestRandomP ('max_p', "
        "'archive'): lacks 'archive'"),
    "a type given": (
        lambda a: a["control"].__setitem__("type", "shade"),
        "at `algorithm.control`: {\"memory\": 6, \"type\": \"shade\"} " + KNOWN_BY_KEYS
        + "Fixed ('f', 'cr'): lacks 'f', 'cr'; has no 'memory', 'type'; Dither ('min_f', "
        "'max_f', 'cr'): lacks 'min_f', 'max_f', 'cr'; has no 'memory', 'type'; Jade ('c'): "
        "lacks 'c'; has no 'memory', 'type'; Shade ('memory'): has no 'type'"),
}


@pytest.mark.parametrize("case", UNTAGGED, ids=list(UNTAGGED))
def test_a_record_known_by_its_keys_edited_is_refused_naming_them(case):
    change, note = UNTAGGED[case]
    text = de_edited(change)
    # As text, and as the Run read from it (which keeps the dict for the run to judge).
    for given in (text, bv.Run.from_json(text)):
        with pytest.raises(ValueError) as e:
            bv.run(given, square_sum)
        assert note in notes(e.value), notes(e.value)
