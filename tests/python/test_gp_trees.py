import json
import pickle
import subprocess
import sys
import textwrap

import pytest

import brenvald as bv
from brenvald import gp

UNIFORM = '{"type":"uniform","low":-1,"high":1}'
FUNCTIONS = ("add, sub, mul, div, aq, neg, inv, square, cube, sin, cos, exp, log, sqrt, tanh, "
             "abs, pdiv, plog, psqrt")


@pytest.fixture(scope="module")
def sets():
    return {
        "s0": bv.regression_primitives(["add"], ["x"]),
        "s1": bv.regression_primitives(["add"], ["x"], UNIFORM),
        "s2": bv.regression_primitives(["add", "sin"], ["x", "y"]),
        "sn": bv.regression_primitives(["add"], ["x"], '{"type":"normal","mean":0,"deviation":1}'),
        "si": bv.regression_primitives(["add"], ["x"], '{"type":"integers","low":0,"high":3}'),
    }


def description(primitives, max_depth=8, max_size=1000, init="ramped_half_and_half",
                depths=(2, 4)):
    return json.dumps({
        "type": "gp", "primitives": json.loads(primitives._json()), "max_depth": max_depth,
        "max_size": max_size, "init": {"type": init, "depths": list(depths)},
    })


def test_set_properties_and_json(sets):
    s1, s2 = sets["s1"], sets["s2"]
    assert s2.functions == ["add", "sin"]
    assert s2.terminals == ["x", "y"]
    assert s2.types == ["real"]
    assert s2.root_type == "real"
    assert s2.constants is None
    assert s1._json() == (
        '{"types":["real"],"primitives":[{"name":"add","value":{"Math":"Add"},"args":[0,0],'
        '"returns":0},{"name":"x","value":{"Math":{"Variable":0}},"args":[],"returns":0}],'
        '"constants":[[0,{"Uniform":{"low":-1.0,"high":1.0}}]],"root":0}')
    assert repr(s1) == ("PrimitiveSet(functions=[add], terminals=[x], "
                        "constants=Constants.uniform(-1.0, 1.0))")
    assert repr(s2) == "PrimitiveSet(functions=[add, sin], terminals=[x, y])"
    assert s1.constants == "Constants.uniform(-1.0, 1.0)"
    with pytest.raises(TypeError):
        bv.PrimitiveSet()
    assert bv.PrimitiveSet.__module__ == "brenvald._brenvald"
    assert bv.PrimitiveSet.__doc__ == ("A primitive set of `bv.gp`: functions, terminals and "
                                       "constants of brenvald's built-in\nprimitives.")


@pytest.mark.parametrize("constants, text", [
    ('{"type":"integers","low":-5,"high":5}', "Constants.integers(-5, 5)"),
    ('{"type":"uniform","low":0.00001,"high":1}', "Constants.uniform(1e-5, 1.0)"),
    ('{"type":"choice","values":[0.5,1,2]}', "Constants.choice([0.5, 1.0, 2.0])"),
    ('["normal",0,1e16]', "Constants.normal(0.0, 1e16)"),
])
def test_constants_texts(constants, text):
    s = bv.regression_primitives(["add"], ["x"], constants)
    assert s.constants == text
    assert repr(s).endswith(f", constants={text})")


def test_set_hash_equality_and_pickling(sets):
    s0, s1, s2 = sets["s0"], sets["s1"], sets["s2"]
    assert hash(s0) == hash(s1) == 4295493316479878324
    assert s0 != s1
    assert hash(s2) == 8997258743125991854
    for s in (s0, s1, s2):
        back = pickle.loads(pickle.dumps(s))
        assert back == s and hash(back) == hash(s)
        assert bv.PrimitiveSet._from_json(s._json()) == s
    assert (s1 == 3) is False
    assert (s1 != 3) is True
    with pytest.raises(TypeError):
        s1 < s1  # noqa: B015
    # An extra member is dropped by the next writing.
    text = json.loads(s1._json())
    text["remark"] = 1
    text["primitives"][0]["remark"] = [1]
    assert bv.PrimitiveSet._from_json(json.dumps(text))._json() == s1._json()


@pytest.mark.parametrize("text, start", [
    ('{"types":["real"],"primitives":[],"constants":[[0,{"Uniform":{"low":0,"high":1}}]]}',
     "invalid primitive set: missing field `root`"),
    ('{"types":["a"],"types":["a"],"primitives":[],"constants":[],"root":0}',
     "invalid primitive set: duplicate field `types`"),
    ('{"types":[],"primitives":[],"constants":[],"root":0}',
     "invalid primitive set: invalid setting `primitives`: a set needs 1 to 2^16 types, got 0"),
    ('{"types":["a"],"primitives":[],"constants":[[0,{"Choice":[]}]],"root":0}',
     "invalid primitive set: invalid setting `constants`: the values must be finite, and at "
     "least one, got []"),
    ('{"types":["a"],"primitives":[],"constants":[[0,"Uniform"]],"root":0}',
     "invalid primitive set: invalid type: unit variant, expected struct variant"),
    ('{"types":["a"],"primitives":[],"constants":[[0,{"uniform":{"low":0,"high":1}}]],"root":0}',
     "invalid primitive set: unknown variant `uniform`, expected one of `Uniform`, `Integers`, "
     "`Choice`, `Normal`"),
    ('{"types":["a"],"primitives":[],"constants":[[0,{"Integers":{"low":1.5,"high":2}}]],'
     '"root":0}', "invalid primitive set: invalid type: floating point `1.5`, expected i64"),
    ('{"types":["a"],"primitives":[],"constants":[],"root":65536}',
     "invalid primitive set: invalid value: integer `65536`, expected u16"),
    ('{"types":["a"],"primitives":[{"name":"x","value":{"User":0},"returns":0}],'
     '"constants":[],"root":0}', "invalid primitive set: missing field `args`"),
    ('{"types":["a"],"primitives":[{"name":"x","value":{"Logic":"Input"},"args":[],'
     '"returns":0}],"constants":[],"root":0}',
     "invalid primitive set: invalid type: unit variant, expected newtype variant"),
    ('{"types":["a"],"primitives":[{"name":"x","value":{"Math":{"Variable":65536}},"args":[],'
     '"returns":0}],"constants":[],"root":0}',
     "invalid primitive set: invalid value: integer `65536`, expected u16"),
    ('{"types":["a"],"primitives":[{"name":"x","value":{"User":-1},"args":[],"returns":0}],'
     '"constants":[],"root":0}', "invalid primitive set: invalid value: integer `-1`, expected u32"),
    ('{"types":["a"],"primitives":[{"name":"x","value":{"Float":1},"args":[],"returns":0}],'
     '"constants":[],"root":0}',
     "invalid primitive set: unknown variant `Float`, expected one of `Math`, `Logic`, `User`"),
    ('[["a"],[],[[0,{"Normal":[0,1]}]],0] x', "invalid primitive set: trailing characters"),
])
def test_set_reader_messages(text, start):
    with pytest.raises(ValueError) as e:
        bv.PrimitiveSet._from_json(text)
    assert str(e.value).startswith(start), str(e.value)


def test_set_op_forms_round_trip():
    ops = ['{"Math":"ProtectedSqrt"}', '{"Math":{"Variable":7}}', '{"Logic":"If"}',
           '{"Logic":{"Input":3}}', '{"User":4294967295}']
    for op in ops:
        text = ('{"types":["a"],"primitives":[{"name":"p","value":' + op
                + ',"args":[],"returns":0}],"constants":[],"root":0}')
        assert bv.PrimitiveSet._from_json(text)._json() == text
    # A unit operation may also stand as a one-key object with null.
    text = ('{"types":["a"],"primitives":[{"name":"p","value":{"Logic":{"And":null}},'
            '"args":[],"returns":0}],"constants":[],"root":0}')
    assert '{"Logic":"And"}' in bv.PrimitiveSet._from_json(text)._json()


def test_tree_class(sets):
    s1 = sets["s1"]
    t = s1.parse("add(x, 0.5)")
    assert t._json() == ('{"nodes":[{"Primitive":0},{"Primitive":1},'
                         '{"Constant":{"ty":0,"value":0.5}}]}')
    assert repr(t) == "Tree('add(x, 0.5)')"
    assert str(t) == t.display() == "add(x, 0.5)"
    assert t.depth == 1 and len(t) == 3
    assert hash(t) == -494764950378310047
    nodes = t.nodes()
    assert isinstance(nodes, tuple)
    assert [repr(n) for n in nodes] == [
        "Node(kind='function', name='add', arity=2, type='real')",
        "Node(kind='terminal', name='x', arity=0, type='real')",
        "Node(kind='constant', name='0.5', arity=0, type='real')",
    ]
    assert nodes[2].value == 0.5 and nodes[0].value is None
    assert type(nodes[0]).__module__ == "brenvald.gp"
    assert bv.Tree.__module__ == "brenvald._brenvald"
    assert t.primitives == s1 and t.primitives is not t.primitives
    with pytest.raises(TypeError):
        bv.Tree()
    with pytest.raises(TypeError):
        bv.Node()
    back = pickle.loads(pickle.dumps(t))
    assert back == t and hash(back) == hash(t)
    assert bv.Tree._from_json(t.primitives._json(), t._json()) == t
    assert (t == 3) is False and (t != 3) is True
    with pytest.raises(TypeError):
        t < t  # noqa: B015
    single = s1.parse("0.5")
    assert single.depth == 0 and len(single) == 1
    assert [(n.kind, n.arity, n.value) for n in single.nodes()] == [("constant", 0, 0.5)]


def test_tree_equality_with_sets(sets):
    s0, s1 = sets["s0"], sets["s1"]
    a = s0.parse("add(x, x)")
    b = bv.PrimitiveSet._from_json(s0._json()).parse("add(x, x)")
    assert a == b  # equal sets, not shared
    c = s1.parse("add(x, x)")
    assert a != c and hash(a) == hash(c)


@pytest.mark.parametrize("text, shown", [
    ("1", "1.0"), ("0.00001", "1e-5"), ("-0.0", "-0.0"), ("0.0001", "0.0001"), ("-1", "-1.0"),
])
def test_constant_texts(sets, text, shown):
    assert str(sets["s1"].parse(text)) == shown


def test_constant_signs_and_large_values(sets):
    s1, sn = sets["s1"], sets["sn"]
    assert str(sn.parse("1e16")) == "1e16"
    assert str(sn.parse("+7")) == "7.0"
    zero, negative = s1.parse("0.0"), s1.parse("-0.0")
    assert zero != negative
    assert hash(zero) == -1389855074419916814
    assert hash(negative) == 2359032730167282840


def test_spacing_is_free(sets):
    s2 = sets["s2"]
    assert s2.parse(" add ( x ,y ) ").display() == "add(x, y)"
    assert s2.parse("\u3000add(\u00a0x,\ty)\u2028").display() == "add(x, y)"


@pytest.mark.parametrize("name, text, message", [
    ("s0", "", 'invalid genome: at byte 0 of "": expected a name or a number'),
    ("s0", "   ", 'invalid genome: at byte 3 of "   ": expected a name or a number'),
    ("s0", "add(x", 'invalid genome: at byte 5 of "add(x": expected `,`'),
    ("s0", "add(x, x", 'invalid genome: at byte 8 of "add(x, x": expected `)`'),
    ("s2", "add(x, y) z", 'invalid genome: at byte 10 of "add(x, y) z": expected the end of the tree'),
    ("s0", "add x", 'invalid genome: at byte 4 of "add x": expected `(`'),
    ("s0", "x()", 'invalid genome: at byte 1 of "x()": expected the end of the tree'),
    ("s0", "foo", 'invalid genome: at byte 0 of "foo": `foo` isn\'t a primitive of the set'),
    ("s0", "add(x, 0.5)", 'invalid genome: at byte 7 of "add(x, 0.5)": the constant 0.5 where '
     '`real`, which has no constants, is expected'),
    ("si", "add(x, 2.50)", 'invalid genome: at byte 7 of "add(x, 2.50)": the constant 2.50 isn\'t '
     'one of the constants of `real`'),
    ("sn", "nan", 'invalid genome: at byte 0 of "nan": the constant nan isn\'t one of the '
     'constants of `real`'),
    ("sn", "inf", 'invalid genome: at byte 0 of "inf": the constant inf isn\'t one of the '
     'constants of `real`'),
    ("s1", "add(x, 2)", 'invalid genome: at byte 7 of "add(x, 2)": the constant 2 isn\'t one of '
     'the constants of `real`'),
    ("s0", 'a"\n', 'invalid genome: at byte 0 of "a\\"\\n": `a"` isn\'t a primitive of the set'),
])
def test_parse_errors(sets, name, text, message):
    with pytest.raises(ValueError) as e:
        sets[name].parse(text)
    assert str(e.value) == message


def test_parse_type_errors(sets):
    u = bv.user_primitives(["float", "bool"], [("lt", [0, 0], 1), ("neg", [0], 0), ("x", [], 0)],
                           [], 1)
    with pytest.raises(ValueError) as e:
        u.parse("neg(x)")
    assert str(e.value) == ('invalid genome: at byte 0 of "neg(x)": `neg` returns `float` where '
                            '`bool` is expected')
    assert u.parse("lt(neg(x), x)").display() == "lt(neg(x), x)"
    with pytest.raises(TypeError) as e:
        sets["s0"].parse(5)
    assert "while processing 'text'" in e.value.__notes__


def test_tree_from_json(sets):
    s1 = sets["s1"]
    u = bv.user_primitives(["float", "bool"], [("lt", [0, 0], 1), ("neg", [0], 0), ("x", [], 0)],
                           [], 1)
    assert repr(u) == "PrimitiveSet(types=[float, bool], functions=[lt, neg], terminals=[x])"
    cases = [
        (s1._json(), '{"nodes":[]}', "invalid genome: a tree has at least 1 node"),
        (u._json(), '{"nodes":[{"Primitive":2}]}',
         "invalid genome: node 0 returns `float` where `bool` is expected"),
        (s1._json(), '{"nodes":[{"Primitive":9}]}',
         "invalid genome: node 0 is primitive 9, which isn't in the set"),
        (s1._json(), '{"nodes":[{"Constant":{"ty":0,"value":2}}]}',
         "invalid genome: node 0 is the constant 2.0, which isn't a constant of its type"),
        (s1._json(), '{"nodes":[{"Primitive":1},{"Primitive":1}]}',
         "invalid genome: nodes after the end of the tree, from 1"),
        (s1._json(), '{"nodes":[{"Primitive":0},{"Primitive":1}]}',
         "invalid genome: 1 arguments are missing"),
    ]
    for set_text, tree_text, message in cases:
        with pytest.raises(ValueError) as e:
            bv.Tree._from_json(set_text, tree_text)
        assert str(e.value) == message
    for tree_text, start in [
        ('{"nodes":[{"Leaf":0}]}', "invalid tree: unknown variant `Leaf`, expected `Primitive` or "
         "`Constant`"),
        ('{}', "invalid tree: missing field `nodes`"),
        ('[]', "invalid tree: invalid length 0, expected struct Tree with 1 element"),
        ('{"nodes":["Primitive"]}', "invalid tree: invalid type: unit variant, expected newtype"),
        ('{"nodes":[{"Constant":{"value":1}}]}', "invalid tree: missing field `ty`"),
        ('{"nodes":[{"Constant":[0]}]}', "invalid tree: invalid length 1, expected struct variant "
         "Node::Constant with 2 elements"),
        ('5', "invalid tree: invalid type: integer `5`, expected struct Tree"),
    ]:
        with pytest.raises(ValueError) as e:
            bv.Tree._from_json(s1._json(), tree_text)
        assert str(e.value).startswith(start), str(e.value)
    with pytest.raises(ValueError, match="^invalid primitive set: "):
        bv.Tree._from_json("{}", '{"nodes":[{"Primitive":1}]}')
    with pytest.raises(TypeError):
        bv.Tree._from_json(s1._json(), b"{}")
    # Members beside "nodes" are skipped; a constant's members may come in any order.
    t = bv.Tree._from_json(s1._json(), '{"nodes":[{"Constant":{"value":1,"ty":0}}],"x":1}')
    assert str(t) == "1.0"


@pytest.mark.parametrize("call, message", [
    (lambda: bv.user_primitives([], [], [], 0), "invalid setting `primitives`: no type 0"),
    (lambda: bv.user_primitives(["t"], [], [], 0),
     'invalid setting `primitives`: no tree can be made of the types ["t"]: each needs a '
     "terminal, constants, or a function whose arguments can be made"),
    (lambda: bv.user_primitives(["t"], [("f(", [3], 0)], [], 0),
     "invalid setting `primitives`: no type 3"),
    (lambda: bv.user_primitives(["t"], [("x", [], 1)], [], 0),
     "invalid setting `primitives`: no type 1"),
    (lambda: bv.user_primitives(["t"], [("x", [], 0)], [(2, "{}")], 0),
     "invalid setting `primitives`: no type 2"),
    (lambda: bv.user_primitives(["t"], [("x", [], 0)], [], 1),
     "invalid setting `primitives`: no type 1"),
    (lambda: bv.user_primitives(["t"], [("x", [], 0), ("x", [], 0)], [], 0),
     "invalid setting `primitives`: the name `x` is used twice"),
    (lambda: bv.user_primitives(["t", "t"], [("x", [], 0)], [], 0),
     "invalid setting `primitives`: the type name `t` is used twice"),
    (lambda: bv.user_primitives(["t"], [("x", [], 0)], [(0, UNIFORM), (0, UNIFORM)], 0),
     "invalid setting `primitives`: the type `t` is given constants twice"),
    (lambda: bv.user_primitives(["t"], [("1e3", [], 0)], [], 0),
     'invalid setting `primitives`: the name "1e3" reads as a number, which is how constants '
     "are written"),
    (lambda: bv.user_primitives(["t"], [("f(x)", [], 0)], [], 0),
     'invalid setting `primitives`: the name "f(x)" must be non-empty, without whitespace, `(`, '
     "`)` or `,`"),
    (lambda: bv.regression_primitives(["add", "pow"], ["x"]),
     f'invalid setting `functions`: no function "pow"; the functions are {FUNCTIONS}'),
    (lambda: bv.regression_primitives(["Add"], ["x"]),
     f'invalid setting `functions`: no function "Add"; the functions are {FUNCTIONS}'),
    (lambda: bv.regression_primitives(["add", "add"], ["x"]),
     'invalid setting `primitives`: the name "add" is used twice'),
    (lambda: bv.regression_primitives(["sin"], ["sin"]),
     'invalid setting `primitives`: the name "sin" is used twice'),
    (lambda: bv.regression_primitives(["add"], []),
     "invalid setting `primitives`: at least one variable"),
    (lambda: bv.regression_primitives(["add"], ["inf"]),
     'invalid setting `primitives`: the name "inf" reads as a number, which is how constants '
     "are written"),
    (lambda: bv.regression_primitives(["add"], ["x y"]),
     'invalid setting `primitives`: the name "x y" must be non-empty, without whitespace, `(`, '
     "`)` or `,`"),
    (lambda: bv.regression_primitives(["add"], ["x"] * 65537),
     "invalid setting `primitives`: at most 65536 variables"),
])
def test_set_maker_messages(call, message):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value) == message


def test_set_makers():
    s = bv.regression_primitives([], ["x"])
    assert s.functions == [] and s.terminals == ["x"]
    u = bv.user_primitives(["float", "unused"], [("x", [], 0)], [(0, UNIFORM)], 0)
    assert u.constants == "Constants.uniform(-1.0, 1.0)"
    only = bv.user_primitives(["float"], [], [(0, UNIFORM)], 0)
    assert repr(only) == "PrimitiveSet(functions=[], terminals=[], constants=Constants.uniform(-1.0, 1.0))"
    # Generators and tuples are sequences too.
    g = bv.user_primitives((t for t in ["a"]), iter([("x", (), 0)]), (), 0)
    assert g.terminals == ["x"]
    assert bv.user_primitives(types=["a"], functions=[("x", [], 0)], constants=[], root=0) == g


@pytest.mark.parametrize("call, error, argument", [
    (lambda: bv.regression_primitives("add", ["x"]), TypeError, "functions"),
    (lambda: bv.regression_primitives(["add"], "x"), TypeError, "variables"),
    (lambda: bv.regression_primitives(["add"], [1]), TypeError, "variables"),
    (lambda: bv.regression_primitives(["add"], ["x"], 5), TypeError, "constants"),
    (lambda: bv.user_primitives("t", [], [], 0), TypeError, "types"),
    (lambda: bv.user_primitives(["t"], [["x", [], 0]], [], 0), TypeError, "functions"),
    (lambda: bv.user_primitives(["t"], [("x", "ab", 0)], [], 0), TypeError, "functions"),
    (lambda: bv.user_primitives(["t"], [("x", [-1], 0)], [], 0), OverflowError, "functions"),
    (lambda: bv.user_primitives(["t"], [("x", [], 0)], [(0, 5)], 0), TypeError, "constants"),
    (lambda: bv.user_primitives(["t"], [("x", [], 0)], [], -1), OverflowError, "root"),
    (lambda: bv.user_primitives(["t"], [("x", [], 0)], [], 0.5), TypeError, "root"),
])
def test_set_maker_conversions(call, error, argument):
    with pytest.raises(error) as e:
        call()
    assert f"while processing '{argument}'" in e.value.__notes__


def test_endless_arguments_stop():
    def endless():
        while True:
            yield "t"

    with pytest.raises(ValueError) as e:
        bv.user_primitives(endless(), [], [], 0)
    assert str(e.value) == "invalid setting `primitives`: a set needs 1 to 2^16 types, got 65537"
    with pytest.raises(ValueError) as e:
        bv.regression_primitives(["add"], endless())
    assert str(e.value) == "invalid setting `primitives`: at most 65536 variables"


@pytest.mark.parametrize("text, message", [
    ('{"type":"uniform","low":1,"high":0}',
     "the range must be non-empty and finite, got 1.0..=0.0"),
    ('{"type":"uniform","low":-1e308,"high":1e308}',
     "the range must be non-empty and finite, got -1e308..=1e308"),
    ('{"type":"choice","values":[]}', "the values must be finite, and at least one, got []"),
    ('{"type":"normal","mean":0,"deviation":0}',
     "the mean must be finite and the deviation positive and finite, got 0 and 0"),
    ('{"type":"normal","mean":0.5,"deviation":-1}',
     "the mean must be finite and the deviation positive and finite, got 0.5 and -1"),
    ('{"type":"integers","low":0,"high":9007199254740993}',
     "the range must be non-empty and within ±2^53, got 0..=9007199254740993"),
])
def test_constant_setting_messages(text, message):
    with pytest.raises(ValueError) as e:
        bv.regression_primitives(["add"], ["x"], text)
    assert str(e.value) == "invalid setting `constants`: " + message


@pytest.mark.parametrize("text", [
    '{"type":"integers","low":0.5,"high":1}',
    '{"type":"uniform","low":0,"high":1,"step":2}',
    '{"type":"Uniform","low":0,"high":1}',
    '{"low":0,"high":1}',
    '{"type":"normal","mean":0}',
    '{"type":"uniform","low":0,"high":1} x',
    '["uniform",-1]',
    '["uniform",-1,1,2]',
])
def test_constant_setting_reader(text):
    with pytest.raises(ValueError) as e:
        bv.regression_primitives(["add"], ["x"], text)
    assert str(e.value).startswith("invalid setting `constants`: ")


@pytest.mark.parametrize("text, shown", [
    ('{"high":1,"type":"uniform","low":0}', "Constants.uniform(0.0, 1.0)"),
    ('["uniform",-1,1]', "Constants.uniform(-1.0, 1.0)"),
    ('{"type":"uniform","low":2,"high":2}', "Constants.uniform(2.0, 2.0)"),
    ('["choice",[0.5,1,2]]', "Constants.choice([0.5, 1.0, 2.0])"),
    ('{"type":"integers","low":-9007199254740992,"high":9007199254740992}',
     "Constants.integers(-9007199254740992, 9007199254740992)"),
])
def test_constant_setting_accepted(text, shown):
    assert bv.regression_primitives(["add"], ["x"], text).constants == shown


def test_settings_classes(sets):
    s1 = sets["s1"]
    d = gp.Gp(s1, max_depth=8, max_size=100, init=gp.RampedHalfAndHalf((2, 4)))
    assert json.loads(d._json()) == {
        "type": "gp", "primitives": json.loads(s1._json()), "max_depth": 8, "max_size": 100,
        "init": {"type": "ramped_half_and_half", "depths": [2, 4]},
    }
    assert bv.gp_check(d._json()) is None
    k = gp.Constants.uniform(-1, 1)
    assert repr(k) == "Constants.uniform(-1.0, 1.0)"
    assert bv.regression_primitives(["add"], ["x"], k._json()) == s1
    for k, text in [(gp.Constants.integers(-5, 5), "Constants.integers(-5, 5)"),
                    (gp.Constants.choice([0.5, 1, 2]), "Constants.choice([0.5, 1.0, 2.0])"),
                    (gp.Constants.normal(0, 1), "Constants.normal(0.0, 1.0)")]:
        assert bv.regression_primitives(["add"], ["x"], k._json()).constants == text
    assert gp.Node is bv.Node and gp.Tree is bv.Tree and gp.PrimitiveSet is bv.PrimitiveSet
    with pytest.raises(TypeError):
        gp.Gp("x", 1, 1, gp.Full((0, 0)))


@pytest.mark.parametrize("call, error, message", [
    # gplearn's const_range, a pair of numbers, is not read as a range of any kind.
    (lambda: gp.regression_primitives(["add"], ["x"], (-1.0, 1.0)), TypeError,
     "constants is a bv.gp.Constants (or its JSON), not tuple: for constants drawn uniformly "
     "from low to high, as gplearn's const_range, pass Constants.uniform(low, high)"),
    (lambda: gp.user_primitives(["t"], [("x", [], 0)], [(0, [-1, 1])], 0), TypeError,
     "constants is a bv.gp.Constants (or its JSON), not list: for constants drawn uniformly "
     "from low to high, as gplearn's const_range, pass Constants.uniform(low, high)"),
    (lambda: gp.Constants.uniform(float("nan"), 1), ValueError,
     "Constants.uniform: the numbers must be finite, got nan"),
    (lambda: gp.Constants.normal(0, float("inf")), ValueError,
     "Constants.normal: the numbers must be finite, got inf"),
    (lambda: gp.Constants.choice([1, -float("inf")]), ValueError,
     "Constants.choice: the numbers must be finite, got -inf"),
    # DEAP's addTerminal(True, bool): True and False were read as the numbers 1.0 and 0.0.
    (lambda: gp.Constants.choice([True, False]), TypeError,
     "Constants.choice: the values are numbers, not True: the run draws float constants, so a "
     "truth is 1.0 or 0.0, and the functions get those floats"),
    (lambda: gp.Constants.integers(False, 1), TypeError,
     "Constants.integers: the values are numbers, not False: the run draws float constants, "
     "so a truth is 1.0 or 0.0, and the functions get those floats"),
    (lambda: gp.Constants.uniform(0, True), TypeError,
     "Constants.uniform: the values are numbers, not True: the run draws float constants, so "
     "a truth is 1.0 or 0.0, and the functions get those floats"),
    (lambda: gp.Constants.integers(-2 ** 70, 5), ValueError,
     "invalid setting `constants`: the range must be non-empty and within ±2^53, got "
     "-1180591620717411303424..=5"),
    # DEAP's genHalfAndHalf takes min_ and max_; a lone depth is not a range.
    (lambda: gp.RampedHalfAndHalf(5), TypeError,
     "RampedHalfAndHalf.depths: a pair (low, high) of depths, both included, got 5"),
    (lambda: gp.Full((1, 2, 3)), TypeError,
     "Full.depths: a pair (low, high) of depths, both included, got (1, 2, 3)"),
    (lambda: gp.Grow((-1, 2)), ValueError, "Grow.depths: must be 0 or more, got -1 and 2"),
])
def test_settings_refusals_name_the_setting(call, error, message):
    with pytest.raises(error) as e:
        call()
    assert str(e.value) == message


def test_gp_check_messages(sets):
    s0 = sets["s0"]
    cases = [
        (description(s0, max_size=0), "invalid setting `Gp.max_size`: a tree has at least 1 node"),
        (description(s0, max_depth=16777217),
         "invalid setting `Gp.max_depth`: must be at most 16777216 (2^24), got 16777217"),
        (description(s0, max_size=16777217),
         "invalid setting `Gp.max_size`: must be at most 16777216 (2^24), got 16777217"),
        (description(s0, depths=(3, 2)),
         "invalid setting `Gp.init`: the depths must be a non-empty range up to max_depth, 8, "
         "got 3..=2"),
        (description(s0, depths=(1, 9)),
         "invalid setting `Gp.init`: the depths must be a non-empty range up to max_depth, 8, "
         "got 1..=9"),
        ('{"type":"real","bounds":[[0,1]]}', "not a Gp"),
    ]
    for text, message in cases:
        with pytest.raises(ValueError) as e:
            bv.gp_check(text)
        assert str(e.value) == message
    with pytest.raises(ValueError, match="^invalid setting `genome`: "):
        bv.gp_check("x")
    bad = json.loads(description(s0))
    bad["primitives"]["root"] = 3
    with pytest.raises(ValueError) as e:
        bv.gp_check(json.dumps(bad))
    assert str(e.value).startswith(
        "invalid setting `genome`: invalid setting `primitives`: the root type Type(3) isn't a "
        "type of the set")
    # A root type that needs a function, at depth 0.
    ab = bv.user_primitives(["A", "B"], [("f", [1], 0), ("b", [], 1)], [], 0)
    with pytest.raises(ValueError) as e:
        bv.gp_check(description(ab, max_depth=0, depths=(0, 0)))
    assert str(e.value) == ("invalid setting `Gp.max_size`: no tree of the root type `A` has "
                            "depth at most 0 and at most 1000 nodes")
    with pytest.raises(ValueError) as e:
        bv.gp_check(description(ab, max_size=1, depths=(0, 1)))
    assert str(e.value) == ("invalid setting `Gp.max_size`: no tree of the root type `A` has "
                            "depth at most 8 and at most 1 nodes")


def test_ramped_half_and_half():
    s = bv.regression_primitives(["add", "mul"], ["x"])
    d = description(s, depths=(2, 4))
    r = bv.gp_ramped_half_and_half(d, 6, 3)
    assert [len(t) for t in r[:3]] == [7, 15, 31]
    assert [t.depth for t in r] [:3] == [2, 3, 4]
    for t, limit in zip(r[3:], [2, 3, 4]):
        assert 1 <= t.depth <= limit
    assert len(set(r)) == 6
    assert all(t.primitives == s for t in r)
    assert bv.gp_ramped_half_and_half(d, 6, 3) == r
    assert bv.gp_ramped_half_and_half(d, 0, 3) == []
    with pytest.raises(ValueError) as e:
        bv.gp_ramped_half_and_half(d, 16777217, 3)
    assert str(e.value) == "invalid setting `count`: must be at most 16777216 (2^24), got 16777217"
    lone = bv.user_primitives(["t"], [("x", [], 0)], [], 0)
    trees = bv.gp_ramped_half_and_half(description(lone, depths=(0, 1)), 5, 1)
    assert [str(t) for t in trees] == ["x"] * 5
    with pytest.raises(OverflowError):
        bv.gp_ramped_half_and_half(d, -1, 3)
    with pytest.raises(TypeError):
        bv.gp_ramped_half_and_half(5, 1, 3)


def test_ramped_half_and_half_repeats_in_another_process():
    code = textwrap.dedent("""
        import json, brenvald as bv
        s = bv.regression_primitives(["add", "sin"], ["x"], '{"type":"normal","mean":0,"deviation":1}')
        d = json.dumps({"type": "gp", "primitives": json.loads(s._json()), "max_depth": 6,
                        "max_size": 200, "init": {"type": "grow", "depths": [1, 5]}})
        print([str(t) for t in bv.gp_ramped_half_and_half(d, 50, 11)])
        print(str(bv.gp_random_genome(d, 7)))
    """)
    runs = [subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                           check=True).stdout for _ in range(2)]
    assert runs[0] == runs[1]
    assert len(runs[0]) > 100


def test_random_parse_validate(sets):
    s0 = sets["s0"]
    d = description(s0, init="ramped_half_and_half", depths=(1, 4))
    assert bv.gp_random_genome(d, 7) == bv.gp_random_genome(d, 7)
    kinds = {len(bv.gp_random_genome(d, seed)) for seed in range(40)}
    assert len(kinds) > 3
    d1 = description(s0, max_depth=1, max_size=100, init="full", depths=(1, 1))
    with pytest.raises(ValueError) as e:
        bv.gp_parse(d1, "add(add(x, x), x)")
    assert str(e.value) == "invalid genome: depth 2, above max_depth, 1"
    d2 = description(s0, max_depth=8, max_size=3, init="full", depths=(1, 1))
    with pytest.raises(ValueError) as e:
        bv.gp_parse(d2, "add(add(x, x), x)")
    assert str(e.value) == "invalid genome: 5 nodes, above max_size, 3"
    with pytest.raises(ValueError) as e:
        bv.gp_parse(d2, "add(x, y)")
    assert str(e.value) == ('invalid genome: at byte 7 of "add(x, y)": `y` isn\'t a primitive '
                            "of the set")
    t = bv.gp_parse(d, "add(x, x)")
    assert t.primitives == s0
    assert bv.gp_validate(d, t) is None
    other = bv.user_primitives(["real", "b"], [("add", [0, 0], 0), ("x", [], 0), ("y", [], 1)], [], 0)
    other_root = bv.user_primitives(["real", "b"], [("add", [0, 0], 0), ("x", [], 0), ("y", [], 1)],
                                    [], 1)
    dd = description(other)
    with pytest.raises(ValueError) as e:
        bv.gp_validate(dd, other_root.parse("y"))
    assert str(e.value) == "the tree is of another primitive set than the Gp's"
    with pytest.raises(ValueError) as e:
        bv.gp_validate(description(s0, max_depth=1, depths=(1, 1)), s0.parse("add(add(x, x), x)"))
    assert str(e.value) == "invalid genome: depth 2, above max_depth, 1"
    with pytest.raises(TypeError) as e:
        bv.gp_validate("not even json", 5)
    assert "while processing 'tree'" in e.value.__notes__


def test_deep_trees_without_recursion():
    # A chain as deep as it is long goes through parsing, printing, JSON, pickling and checks.
    s = bv.regression_primitives(["neg"], ["x"])
    n = 1 << 20
    text = "neg(" * n + "x" + ")" * n
    t = s.parse(text)
    assert t.depth == n and len(t) == n + 1
    assert t.display() == text
    assert pickle.loads(pickle.dumps(t)) == t
    d = description(s, max_depth=1 << 24, max_size=1 << 24, init="full", depths=(n, n))
    assert bv.gp_validate(d, t) is None
    g = bv.gp_random_genome(d, 1)
    assert g == t


def test_a_long_ramped_half_and_half_stops_at_ctrl_c(stops_at_ctrl_c):
    # The signal comes from another Python thread, which runs only while the
    # generation leaves the interpreter free. Minutes uninterrupted.
    stops_at_ctrl_c("""
        import json
        import brenvald as bv

        # One tree only: every later one is redrawn 100 times, and memory stays small.
        s = bv.user_primitives(["t"], [("x", [], 0)], [], 0)
        d = json.dumps({"type": "gp", "primitives": json.loads(s._json()), "max_depth": 4,
                        "max_size": 10, "init": {"type": "full", "depths": [0, 4]}})
    """, "bv.gp_ramped_half_and_half(d, 16777216, 1)", delay=1.0)


def test_exceptions_of_user_code_pass_through():
    raised = KeyboardInterrupt()

    class Types(list):
        def __iter__(self):
            raise raised

    with pytest.raises(KeyboardInterrupt) as e:
        bv.user_primitives(Types(["t"]), [("x", [], 0)], [], 0)
    assert e.value is raised

    class Index:
        def __index__(self):
            raise ValueError("mine")

    with pytest.raises(ValueError, match="^mine$"):
        bv.user_primitives(["t"], [("x", [], 0)], [], Index())
