// The classes PrimitiveSet, Tree and Node, and the functions that make sets
// and trees from Python: user_primitives, the gp_* tools and
// regression_primitives.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "assemble/tree/trees.hpp"
#include "errors.hpp"
#include "interrupt.hpp"
#include "gp/representation.hpp"
#include "gp/text.hpp"
#include "hash.hpp"
#include "json/read.hpp"
#include "module_items.hpp"
#include "tree_types.hpp"
#include "rng.hpp"
#include "text/fill.hpp"

namespace binding {

namespace {

using brenvald::assemble::trees::Gp;
using brenvald::assemble::trees::Set;
using brenvald::assemble::trees::Tree;
using brenvald::text::fill;
namespace gp = brenvald::gp;

// One entry of `Tree.nodes`. The strings are copies, so a Node stays valid after the tree and its
// set are gone.
struct PyNode {
    // Filled for constants and empty otherwise; Python sees the empty optional as None.
    std::optional<double> value;
    std::string name;
    std::string type;
    std::string kind;
    std::size_t arity = 0;
};

// Unwraps a result or raises its error as a ValueError. It relies on `value_error` leaving by an
// exception, since the following line dereferences the result without another test.
template <class T>
T checked(brenvald::assemble::trees::Checked<T> r) {
    if (!r) value_error(r.error());
    return std::move(*r);
}

// The length comes back with the buffer, so a string with an embedded NUL is copied whole. The
// copy matters because the buffer belongs to the Python str. A null pointer means Python has
// already set an error, for instance for a lone surrogate that has no UTF-8 form.
std::string utf8(nb::handle s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.ptr(), &n);
    if (!p) throw nb::python_error();
    return std::string(p, static_cast<std::size_t>(n));
}

std::string text_argument(nb::handle value, const char* argument) {
    return utf8(str_argument(value, argument));
}

// ---- Conversions of sequences ---------------------------------------------------------

// The items of a sequence argument (a str is not one). A sized argument is
// read whole; one without a length stops after `limit` + 1 items, so an
// endless iterator cannot exhaust memory.
template <class F>
void each_item(nb::handle value, const char* argument, std::size_t limit, F&& f) {
    PyObject* v = value.ptr();
    // Both types are iterable, so without this test the argument "add" would be read as the three
    // items "a", "d" and "d".
    if (PyUnicode_Check(v) || PyBytes_Check(v)) {
        raise_argument_error(PyExc_TypeError, argument,
                             fill("expected a sequence, got {}", python_type_name(value)));
    }
    nb::object iter = nb::steal(PyObject_GetIter(v));
    if (!iter.is_valid()) {
        // Only a TypeError, Python's answer for an object that can't be iterated, is reworded to
        // name the argument. An exception of another type raised by the object's own `__iter__`
        // passes through unchanged.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        raise_argument_error(PyExc_TypeError, argument,
                             fill("expected a sequence, got {}", python_type_name(value)));
    }
    // Only the presence of `__len__` counts. The length itself is never read, and a sized argument
    // is still walked to the end of its iterator.
    const bool sized = PyObject_HasAttrString(v, "__len__") != 0;
    std::size_t k = 0;
    while (PyObject* raw = PyIter_Next(iter.ptr())) {
        nb::object item = nb::steal(raw);
        // The callback sees a handle that is valid for this one pass, as `item` drops its
        // reference at the end of the loop body. Callbacks must copy what they need.
        f(item, k++);
        // With `limit` = 2, an unsized iterator delivers items 0, 1 and 2; `k` is then 3 and
        // reading stops without an error. The one item too many lets a later count check tell an
        // overfull argument from one that is exactly full.
        if (!sized && k > limit) return;
    }
    // PyIter_Next returns null both at the end and on failure, so only the error indicator tells a
    // finished iterator from one that raised.
    if (PyErr_Occurred()) throw nb::python_error();
}

std::vector<std::string> str_items(nb::handle value, const char* argument, std::size_t limit) {
    std::vector<std::string> out;
    each_item(value, argument, limit, [&](nb::handle item, std::size_t) {
        // Items are tested, not converted: a number in a list of names is an error and doesn't
        // become its text.
        if (!PyUnicode_Check(item.ptr())) {
            raise_argument_error(PyExc_TypeError, argument,
                                 fill("expected a sequence of str, got an item of {}",
                                      python_type_name(item)));
        }
        out.push_back(utf8(item));
    });
    return out;
}

// A type number: an int that fits 64 bits unsigned, else the conversion's error.
std::uint64_t number(nb::handle value, const char* argument) {
    return count_argument(value.ptr(), argument);
}

// Returns a borrowed reference with no check of type or bounds, so `expect_tuple` has to pass on
// the same item first.
nb::handle tuple_item(nb::handle t, Py_ssize_t i) { return PyTuple_GET_ITEM(t.ptr(), i); }

// The size must match exactly, and a list of the right length is refused too, because `tuple_item`
// reads the tuple's slots directly.
void expect_tuple(nb::handle item, Py_ssize_t size, const char* argument, const char* what) {
    if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != size) {
        raise_argument_error(PyExc_TypeError, argument,
                             fill("expected {} tuples, got {}", what, python_type_name(item)));
    }
}

// ---- Objects ---------------------------------------------------------------------------

nb::object tree_object(SharedSet set, Tree tree) {
    // Pairs the two without checking them against each other. The tree's node and type indices are
    // later looked up in this set, so the caller must pass a tree that was parsed, validated or
    // generated for it.
    return nb::cast(PyTree{std::move(set), std::move(tree)});
}

// Makes a new Set at each call. Reading the same text twice gives two equal sets at different
// addresses, which is why sets are compared by value and not by pointer alone.
SharedSet read_set(const std::string& text) {
    auto set = gp::primitives::set_from_text(text);
    if (!set) value_error(fill("invalid primitive set: {}", set.error().text()));
    return std::make_shared<const Set>(std::move(*set));
}

// The reference points into the Python object, so it is good only while the caller keeps that
// object alive.
const PyTree& tree_argument(nb::handle value, const char* argument) {
    if (!nb::isinstance<PyTree>(value)) {
        raise_argument_error(PyExc_TypeError, argument,
                             fill("expected Tree, got {}", python_type_name(value)));
    }
    return nb::cast<const PyTree&>(value);
}

// PyTuple_Pack takes its own reference to the item, so `a` may be dropped normally. `__reduce__`
// needs its call arguments as a tuple even when there is just one.
nb::object tuple_of(nb::object a) {
    nb::object t = nb::steal(PyTuple_Pack(1, a.ptr()));
    if (!t.is_valid()) throw nb::python_error();
    return t;
}

// `!=` through the comparison protocol, negated by truth.
bool not_equal(nb::handle self, nb::handle other) {
    // This call treats an object as equal to itself without running `__eq__`. It returns 1, 0 or
    // -1, and -1 means that the comparison raised, so it must not be taken for a truth value.
    const int r = PyObject_RichCompareBool(self.ptr(), other.ptr(), Py_EQ);
    if (r < 0) throw nb::python_error();
    return r == 0;
}

// A primitive with argument types is a function and one without is a terminal. For `add` with two
// arguments `empty()` is false, so it is kept when `functions` is true; for `x` with none it is
// true, so it is kept when `functions` is false.
std::vector<std::string> names_of(const Set& s, bool functions) {
    std::vector<std::string> out;
    for (const auto& p : s.signatures())
        if (p.args.empty() != functions) out.push_back(p.name);
    return out;
}

// ---- Static readers, as plain functions bound to their class so that pickling
// finds them as attributes of the class ----------------------------------------------------

nb::object set_from_json(PyObject* text) {
    std::string t = text_argument(text, "text");
    return set_object(read_set(t));
}

// The C entry points in this file share one shape. A null return tells the interpreter that an
// exception is set, so `parse_arguments` must have set one when it fails. The work itself runs
// inside `guarded`, since a C++ exception must not unwind into the interpreter's C code.
PyObject* set_from_json_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"text", nullptr};
    PyObject* text = nullptr;
    if (!parse_arguments(args, kwargs, "O:_from_json", keywords,
                                     &text)) {
        return nullptr;
    }
    return guarded([&] { return set_from_json(text); });
}

nb::object tree_from_json(PyObject* set_arg, PyObject* tree_arg) {
    std::string set_text = text_argument(set_arg, "set");
    std::string tree_text = text_argument(tree_arg, "tree");
    // The set is read before the tree because the tree's text holds only nodes, which mean nothing
    // without the set they index.
    SharedSet set = read_set(set_text);
    auto tree = brenvald::json::from_text<Tree>(tree_text);
    if (!tree) value_error(fill("invalid tree: {}", tree.error().text()));
    // No Gp description is passed here, so the representation used for the check is made from the
    // set alone. Validating before the tree is wrapped keeps nodes that don't fit the set from
    // reaching `display` or `nodes`, which index into it.
    Gp rep = checked(brenvald::assemble::trees::structural_gp(*set));
    if (auto s = rep.validate(*tree); !s) value_error(s.error().text());
    return tree_object(std::move(set), std::move(*tree));
}

PyObject* tree_from_json_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"set", "tree", nullptr};
    PyObject* set = nullptr;
    PyObject* tree = nullptr;
    if (!parse_arguments(args, kwargs, "OO:_from_json", keywords,
                                     &set, &tree)) {
        return nullptr;
    }
    return guarded([&] { return tree_from_json(set, tree); });
}

// PyCFunction_NewEx keeps a pointer to this definition and doesn't copy it, so it must live as
// long as the function: hence a namespace-scope object. The cast goes through `void (*)()` because
// an entry with keywords takes three arguments while PyCFunction takes two; the METH flags tell
// the interpreter how to call it.
PyMethodDef set_from_json_def = {
    "_from_json",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(set_from_json_entry)),
    METH_VARARGS | METH_KEYWORDS,
    "_from_json(text)\n--\n\nThe set of its JSON description, as `_json` gives it."};

PyMethodDef tree_from_json_def = {
    "_from_json",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(tree_from_json_entry)),
    METH_VARARGS | METH_KEYWORDS,
    "_from_json(set, tree)\n--\n\nThe tree of its JSON descriptions, as `_json` gives them."};

// A function whose `self` is the class: looked up on the class (or an
// instance) it is this same object, and it pickles as an attribute of the class.
void add_class_function(nb::handle cls, PyMethodDef* def) {
    // The class's `__module__` has to be set before this call, as it is read here and stored as
    // the function's own module.
    nb::object module_name = cls.attr("__module__");
    // With the class as `self`, Python pickles the function as a `getattr` on the class by name. A
    // plain module-level function would instead be looked up by that name in its module.
    nb::object f = nb::steal(PyCFunction_NewEx(def, cls.ptr(), module_name.ptr()));
    if (!f.is_valid()) throw nb::python_error();
    // Setting the attribute takes a reference of its own, so the one held by `f` can go at the end
    // of the scope.
    if (PyObject_SetAttrString(cls.ptr(), def->ml_name, f.ptr()) != 0) throw nb::python_error();
}

// ---- Module functions --------------------------------------------------------------------

nb::object user_primitives(PyObject* types_arg, PyObject* functions_arg, PyObject* constants_arg,
                           PyObject* root_arg) {
    // Everything is copied out of the Python objects first, in the order types, functions,
    // constants, root, so with several bad arguments the earliest of these is the one reported.
    // The limits passed along only bound iterators without a length; they raise nothing here.
    std::vector<std::string> types = str_items(types_arg, "types", gp::primitives::MAX_TYPES);
    std::vector<brenvald::assemble::trees::UserPrimitive> functions;
    each_item(functions_arg, "functions", gp::primitives::MAX_PRIMITIVES,
              [&](nb::handle item, std::size_t) {
                  // With types `["float"]`, the item `("add", (0, 0), 0)` becomes a primitive with
                  // `args` = {0, 0} and `returns` = 0, while `("x", (), 0)` has empty `args` and
                  // so is a terminal.
                  expect_tuple(item, 3, "functions", "(name, argument types, return type)");
                  brenvald::assemble::trees::UserPrimitive p;
                  nb::handle name = tuple_item(item, 0);
                  if (!PyUnicode_Check(name.ptr())) {
                      raise_argument_error(PyExc_TypeError, "functions",
                                           fill("expected a str name, got {}",
                                                python_type_name(name)));
                  }
                  p.name = utf8(name);
                  // The item itself must be a tuple, but its argument types may come from any
                  // iterable except a str or bytes. Errors inside it still name the outer
                  // argument, "functions".
                  each_item(tuple_item(item, 1), "functions", gp::primitives::MAX_TYPES,
                            [&](nb::handle a, std::size_t) {
                                // Only the conversion to 64 bits happens here. The positions
                                // aren't compared with the number of types in this function; they
                                // go to `user_set` as given.
                                p.args.push_back(number(a, "functions"));
                            });
                  p.returns = number(tuple_item(item, 2), "functions");
                  functions.push_back(std::move(p));
              });
    std::vector<std::pair<std::uint64_t, std::string>> constants;
    each_item(constants_arg, "constants", gp::primitives::MAX_TYPES,
              [&](nb::handle item, std::size_t) {
                  expect_tuple(item, 2, "constants", "(type, description)");
                  const std::uint64_t t = number(tuple_item(item, 0), "constants");
                  nb::handle d = tuple_item(item, 1);
                  if (!PyUnicode_Check(d.ptr())) {
                      raise_argument_error(PyExc_TypeError, "constants",
                                           fill("expected a str description, got {}",
                                                python_type_name(d)));
                  }
                  // Pairs are appended in the order given and not merged, so two entries for the
                  // same type both reach `user_set`.
                  constants.emplace_back(t, utf8(d));
              });
    const std::uint64_t root = number(root_arg, "root");
    // The vectors are moved, so they must not be read after this call. An error from `user_set`
    // becomes a ValueError and no set object is made.
    Set set = checked(brenvald::assemble::trees::user_set(std::move(types), std::move(functions),
                                                          std::move(constants), root));
    return set_object(std::make_shared<const Set>(std::move(set)));
}

PyObject* user_primitives_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"types", "functions", "constants", "root", nullptr};
    PyObject *types = nullptr, *functions = nullptr, *constants = nullptr, *root = nullptr;
    // All four are taken as plain objects, which leaves type checks to `user_primitives`, where
    // the errors can name the argument.
    if (!parse_arguments(args, kwargs, "OOOO:user_primitives", keywords, &types, &functions, &constants,
                                     &root)) {
        return nullptr;
    }
    return guarded([&] { return user_primitives(types, functions, constants, root); });
}

nb::object regression_primitives(PyObject* functions_arg, PyObject* variables_arg,
                                 PyObject* constants_arg) {
    std::vector<std::string> names =
        str_items(functions_arg, "functions", gp::primitives::MAX_PRIMITIVES);
    std::vector<std::string> variables =
        str_items(variables_arg, "variables", gp::primitives::MAX_TYPES);
    std::optional<std::string> description;
    // A null pointer means that the argument was left out. It and an explicit None both give a set
    // without constants.
    if (constants_arg && constants_arg != Py_None) {
        description = text_argument(constants_arg, "constants");
    }
    // Function names are resolved before the constants are parsed, so when both are wrong the
    // error is about the functions.
    auto functions = checked(brenvald::assemble::trees::regression_functions(names));
    std::optional<brenvald::assemble::trees::Constants> constants;
    // Without a description the optional stays empty, which is how `regression_set` is told that
    // there are no constants.
    if (description) constants = checked(brenvald::assemble::trees::parse_constants(*description));
    Set set = checked(brenvald::assemble::trees::regression_set(functions, std::move(variables),
                                                                std::move(constants)));
    return set_object(std::make_shared<const Set>(std::move(set)));
}

PyObject* regression_primitives_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"functions", "variables", "constants", nullptr};
    PyObject *functions = nullptr, *variables = nullptr, *constants = nullptr;
    if (!parse_arguments(args, kwargs, "OO|O:regression_primitives", keywords, &functions, &variables,
                                     &constants)) {
        return nullptr;
    }
    return guarded([&] { return regression_primitives(functions, variables, constants); });
}

// The `gp_*` functions hold no representation between calls; each call builds its Gp anew from the
// description.
Gp description_argument(const std::string& description) {
    return checked(brenvald::assemble::trees::parse_gp(description));
}

PyObject* gp_check_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", nullptr};
    PyObject* description = nullptr;
    if (!parse_arguments(args, kwargs, "O:gp_check", keywords,
                                     &description)) {
        return nullptr;
    }
    return guarded([&] {
        std::string d = text_argument(description, "description");
        // The Gp is thrown away, since only the error matters: a bad description leaves through
        // the exception in `checked`, and reaching the next line means that it parsed.
        description_argument(d);
        return nb::none();
    });
}

PyObject* gp_parse_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", "text", nullptr};
    PyObject *description = nullptr, *text = nullptr;
    if (!parse_arguments(args, kwargs, "OO:gp_parse", keywords,
                                     &description, &text)) {
        return nullptr;
    }
    return guarded([&] {
        std::string d = text_argument(description, "description");
        std::string t = text_argument(text, "text");
        Gp rep = description_argument(d);
        // The parser knows the primitives but gets no limits from the Gp, so a text it accepts may
        // still be refused by `validate` below.
        auto tree = gp::primitives::Parser(rep.primitives(), t).parse();
        if (!tree) value_error(tree.error().text());
        if (auto s = rep.validate(*tree); !s) value_error(s.error().text());
        // `rep` ends with this call, so the tree gets its own copy of the set.
        return tree_object(std::make_shared<const Set>(rep.primitives()), std::move(*tree));
    });
}

PyObject* gp_validate_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", "tree", nullptr};
    PyObject *description = nullptr, *tree = nullptr;
    if (!parse_arguments(args, kwargs, "OO:gp_validate", keywords,
                                     &description, &tree)) {
        return nullptr;
    }
    return guarded([&] {
        std::string d = text_argument(description, "description");
        // The type check comes before the description is parsed, so an object that isn't a Tree
        // gives a TypeError even if the description is wrong too.
        const PyTree& t = tree_argument(tree, "tree");
        Gp rep = description_argument(d);
        // Sets are compared by value, because the one just built from the description is never the
        // same object as the tree's. This must come before `validate`: nodes store indices, and an
        // index that means `mul` in one set may mean `x` in another.
        if (!(*t.set == rep.primitives())) {
            value_error("the tree is of another primitive set than the Gp's");
        }
        if (auto s = rep.validate(t.tree); !s) value_error(s.error().text());
        return nb::none();
    });
}

PyObject* gp_random_genome_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", "seed", nullptr};
    PyObject *description = nullptr, *seed = nullptr;
    if (!parse_arguments(args, kwargs, "OO:gp_random_genome", keywords, &description, &seed)) {
        return nullptr;
    }
    return guarded([&] {
        std::string d = text_argument(description, "description");
        const std::uint64_t s = count_argument(seed, "seed");
        Gp rep = description_argument(d);
        // The generator starts from the seed at each call, so no random state carries over from
        // earlier calls.
        auto rng = brenvald::rng::StreamRng::seed_from_u64(s);
        Tree tree = rep.random_genome(rng);
        return tree_object(std::make_shared<const Set>(rep.primitives()), std::move(tree));
    });
}

PyObject* gp_ramped_half_and_half_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", "count", "seed", nullptr};
    PyObject *description = nullptr, *count = nullptr, *seed = nullptr;
    if (!parse_arguments(args, kwargs, "OOO:gp_ramped_half_and_half", keywords, &description, &count, &seed)) {
        return nullptr;
    }
    return guarded([&] {
        std::string d = text_argument(description, "description");
        const std::uint64_t n = count_argument(count, "count");
        const std::uint64_t s = count_argument(seed, "seed");
        Gp rep = description_argument(d);
        // One copy of the set serves the whole list. The trees then hold the same pointer, and
        // comparing their sets ends at the pointer test in `same_set`.
        auto set = std::make_shared<const Set>(rep.primitives());
        brenvald::assemble::trees::Checked<std::vector<Tree>> made;
        // The callback works on native data alone, and `cancel` is handed down so that a long
        // generation can stop early. The result goes out through `made`, and Python objects are
        // built only after the call has returned.
        run_interruptible([&](const Cancel& cancel) {
            made = brenvald::assemble::trees::ramped_half_and_half(rep, n, s, cancel);
        });
        std::vector<Tree> list = checked(std::move(made));
        nb::list out;
        // Each tree is moved out of the vector, so `list` holds only emptied trees afterwards; the
        // order is kept.
        for (Tree& t : list) out.append(tree_object(set, std::move(t)));
        return nb::object(std::move(out));
    });
}

// In each docstring, the first line up to `--` is what Python turns into the text signature shown
// by `help` and `inspect`. It has to agree with the keywords of the matching entry function, which
// does the real parsing.
constexpr Function functions[] = {
    {"user_primitives", user_primitives_entry,
     "user_primitives(types, functions, constants, root)\n--\n\n"
     "A set of the user's own primitives: the types by name, the functions and terminals as\n"
     "`(name, argument types, return type)`, with types by position in `types`, the constants "
     "of\n"
     "types as `(type, JSON description of bv.gp.Constants)`, and the root type."},
    {"gp_check", gp_check_entry,
     "gp_check(description)\n--\n\n"
     "Checks a `bv.gp.Gp`'s description: a ValueError naming the setting if it's wrong."},
    {"gp_ramped_half_and_half", gp_ramped_half_and_half_entry,
     "gp_ramped_half_and_half(description, count, seed)\n--\n\n"
     "The trees of ramped half-and-half from `seed`: the representation's depths divided "
     "evenly among the depths and the full and grow methods, without duplicates."},
    {"gp_random_genome", gp_random_genome_entry,
     "gp_random_genome(description, seed)\n--\n\n"
     "A random tree of the representation's initialization, from `seed`."},
    {"gp_validate", gp_validate_entry,
     "gp_validate(description, tree)\n--\n\n"
     "Checks that `tree` is a tree of the representation: of its set and within its limits."},
    {"gp_parse", gp_parse_entry,
     "gp_parse(description, text)\n--\n\n"
     "The tree written in `text`, checked against the representation's limits."},
};

// Kept apart from the table above because `register_tree_problems` adds it, not `register_trees`.
constexpr Function regression_functions[] = {
    {"regression_primitives", regression_primitives_entry,
     "regression_primitives(functions, variables, constants=None)\n--\n\n"
     "A primitive set of symbolic regression: the functions by name, the variables, and the\n"
     "constants (JSON, as `bv.gp.Constants` describes them) or none."},
};

// ---- Classes -------------------------------------------------------------------------------

void register_classes(Registry& reg) {
    auto ps = nb::class_<PyPrimitiveSet>(
        reg.module, "PrimitiveSet",
        "A primitive set of `bv.gp`: functions, terminals and constants of brenvald's built-in\n"
        "primitives.");
    // Must stay ahead of `add_class_function`, which reads this value.
    ps.attr("__module__") = "brenvald._brenvald";
    add_class_function(ps, &set_from_json_def);
    ps.def(
          "_json", [](const PyPrimitiveSet& s) { return gp::primitives::set_to_text(*s.set); },
          "The set as JSON, for a run's description.")
        .def(
            "parse",
            [](const PyPrimitiveSet& s, nb::handle text) {
                std::string t = text_argument(text, "text");
                // A set has no depth or size limits of its own, so the text is checked only by the
                // parser here; `gp_parse` adds a Gp's limits.
                auto tree = gp::primitives::Parser(*s.set, t).parse();
                if (!tree) value_error(tree.error().text());
                // The tree shares this object's set and makes no copy of it.
                return tree_object(s.set, std::move(*tree));
            },
            nb::arg("text"), "The tree written as `display` writes it, e.g. `add(mul(x, x), 0.5)`.")
        .def("__reduce__",
             [](nb::handle self) {
                 // Pickles as a call of the class's `_from_json` with the JSON text as its single
                 // argument. Taking the function from the type gives the object that
                 // `add_class_function` attached, which pickle can find again by name.
                 const auto& s = nb::cast<const PyPrimitiveSet&>(self);
                 nb::object f = nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())))
                                    .attr("_from_json");
                 return nb::make_tuple(f, tuple_of(nb::str(gp::primitives::set_to_text(*s.set)
                                                               .c_str())));
             })
        .def_prop_ro(
            "functions", [](const PyPrimitiveSet& s) { return names_of(*s.set, true); },
            "The names of the functions, in order.")
        .def_prop_ro(
            "terminals", [](const PyPrimitiveSet& s) { return names_of(*s.set, false); },
            "The names of the terminals (variables or inputs), in order.")
        .def_prop_ro(
            "types", [](const PyPrimitiveSet& s) { return s.set->types(); },
            "The names of the types, in order.")
        .def_prop_ro(
            "root_type", [](const PyPrimitiveSet& s) { return s.set->types()[s.set->root()]; },
            "The name of the type that trees return.")
        .def_prop_ro(
            "constants",
            [](const PyPrimitiveSet& s) {
                return brenvald::assemble::trees::root_constants_text(*s.set);
            },
            "The ephemeral random constants of the root type, as text, or None.")
        .def("__eq__",
             [](const PyPrimitiveSet& s, nb::handle other) {
                 // Answers False for other kinds of object instead of NotImplemented, so Python
                 // takes it as final and doesn't ask the other operand.
                 if (!nb::isinstance<PyPrimitiveSet>(other)) return false;
                 return same_set(s.set, nb::cast<const PyPrimitiveSet&>(other).set);
             })
        .def("__ne__", [](nb::handle self, nb::handle other) { return not_equal(self, other); })
        .def("__hash__",
             [](const PyPrimitiveSet& s) {
                 // Sets that are equal but separate objects must hash alike, so the hash has to
                 // come from the contents and not from the pointer.
                 return brenvald::hash::python_hash(brenvald::assemble::trees::set_hash(*s.set));
             })
        .def("__repr__",
             [](const PyPrimitiveSet& s) { return brenvald::assemble::trees::set_repr(*s.set); });
    reg.added("PrimitiveSet");

    auto tr = nb::class_<PyTree>(reg.module, "Tree",
                                 "A tree of `bv.gp`: its nodes and its primitive set.");
    tr.attr("__module__") = "brenvald._brenvald";
    add_class_function(tr, &tree_from_json_def);
    // Shared by `display`, `__str__` and `__repr__`, so the three can't drift apart. The set is
    // needed because nodes store indices, not names.
    auto display = [](const PyTree& t) { return gp::tree::display(t.tree, *t.set); };
    tr.def(
          "_json", [](const PyTree& t) { return brenvald::json::to_text(t.tree); },
          "The tree's nodes as JSON, for a run's description.")
        .def_prop_ro(
            "depth", [](const PyTree& t) { return t.tree.depth(*t.set); },
            "The depth: 0 for a single node.")
        .def_prop_ro(
            "primitives", [](const PyTree& t) { return set_object(t.set); }, "The primitive set.")
        .def("display", display, "The tree as text, e.g. `add(mul(x, x), 0.5)`.")
        .def(
            "nodes",
            [](const PyTree& t) {
                const Set& s = *t.set;
                // The tuple is made at its full size with null slots. If building a node throws,
                // dropping `out` releases the slots filled so far.
                nb::object out = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(t.tree.size())));
                if (!out.is_valid()) throw nb::python_error();
                for (std::size_t i = 0; i < t.tree.size(); ++i) {
                    const auto& n = t.tree.nodes[i];
                    PyNode node;
                    // A constant carries its own value and type, and its name is the value written
                    // as text. For `add(x, 0.5)` the result has three entries: `add`, a function
                    // of arity 2; `x`, a terminal of arity 0; and the constant 0.5, also of arity
                    // 0.
                    if (n.constant) {
                        node = PyNode{n.value, gp::primitives::float_text(n.value),
                                      s.types()[n.ty], "constant", 0};
                    } else {
                        // For the other nodes `index` picks the signature in the set, which gives
                        // the name, the return type and the arity. Having no arguments is what
                        // makes it a terminal.
                        const auto& p = s.primitive(n.index);
                        node = PyNode{std::nullopt, p.name, s.types()[p.returns],
                                      p.args.empty() ? "terminal" : "function", p.args.size()};
                    }
                    // The tuple slot takes over the reference, so it is released from the nanobind
                    // object.
                    PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i),
                                     nb::cast(std::move(node)).release().ptr());
                }
                return out;
            },
            "The nodes in prefix order: each function followed by its children's subtrees, in "
            "order.")
        .def("__reduce__",
             [](nb::handle self) {
                 const auto& t = nb::cast<const PyTree&>(self);
                 nb::object f = nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())))
                                    .attr("_from_json");
                 // The node JSON doesn't hold the set, so both texts travel, in the order that
                 // `_from_json(set, tree)` expects. Each unpickled tree therefore gets a set of
                 // its own, equal to the original but not shared with other trees.
                 std::string set = gp::primitives::set_to_text(*t.set);
                 std::string tree = brenvald::json::to_text(t.tree);
                 return nb::make_tuple(f, nb::make_tuple(nb::str(set.data(), set.size()),
                                                         nb::str(tree.data(), tree.size())));
             })
        .def("evaluate", tree_evaluate, nb::arg("x"), nb::arg("functions") = nb::none(),
             "The tree's values at points, on all of them at once: `x` holds a point per row, a "
             "value\n"
             "per variable (or input) in the order of the set's terminals, or for one variable a "
             "1-D\n"
             "array of its values. Numbers for regression's primitives, bools for the Boolean "
             "ones.\n"
             "\n"
             "With `functions`, a tree of the user's own primitives: each function's callable, "
             "by\n"
             "name, called once per node, its children's values before it; the terminals' values "
             "from\n"
             "`x`, a mapping by name or an array as above, a column per terminal.")
        .def("__len__", [](const PyTree& t) { return t.tree.size(); })
        .def("__str__", display)
        .def("__repr__",
             [display](const PyTree& t) {
                 std::string text = display(t);
                 // Going through a Python str lets Python do the quoting and escaping, giving for
                 // example `Tree('add(x, 0.5)')`. The temporary from `nb::repr` lives until the
                 // full return expression ends, so its `c_str()` is valid while `fill` reads it.
                 nb::str s(text.data(), text.size());
                 return fill("Tree({})", nb::repr(s).c_str());
             })
        .def("__hash__",
             [](const PyTree& t) { return brenvald::hash::python_hash(gp::tree::hash(t.tree)); })
        .def("__eq__",
             [](const PyTree& t, nb::handle other) {
                 if (!nb::isinstance<PyTree>(other)) return false;
                 const auto& o = nb::cast<const PyTree&>(other);
                 // Both halves are needed, since equal indices over different sets are different
                 // trees. `__hash__` covers the nodes alone: such trees share a hash and are told
                 // apart here, while equal trees still hash alike.
                 return t.tree == o.tree && same_set(t.set, o.set);
             })
        .def("__ne__", [](nb::handle self, nb::handle other) { return not_equal(self, other); });
    reg.added("Tree");

    // Bound without a constructor, so Python code can't create a Node; they come from
    // `Tree.nodes`.
    auto node = nb::class_<PyNode>(
        reg.module, "Node",
        "A node of a tree, as `Tree.nodes` gives it: its kind (\"function\", \"terminal\" or "
        "\"constant\"),\n"
        "its name (a constant's value as the tree's text writes it), its number of children, its "
        "type\n"
        "and a constant's value (None for a function or terminal).");
    node.attr("__module__") = "brenvald.gp";
    // The fields are read-only. A Node is a copy, so nothing done with it could reach back into
    // the tree.
    node.def_ro("kind", &PyNode::kind)
        .def_ro("name", &PyNode::name)
        .def_ro("arity", &PyNode::arity)
        .def_ro("type", &PyNode::type)
        .def_ro("value", &PyNode::value)
        .def("__repr__", [](const PyNode& n) {
            // `value` is left out of the text because for a constant `name` already shows it. A
            // variable prints as `Node(kind='terminal', name='x', arity=0, type='float')` if its
            // type is named `float`.
            return fill("Node(kind='{}', name='{}', arity={}, type='{}')", n.kind, n.name, n.arity,
                        n.type);
        });
    reg.added("Node");
}

}  // namespace

// The pointer test is a shortcut for trees that share a set and spares the full comparison. Past
// it both pointers are dereferenced, so neither may be null unless both are.
bool same_set(const SharedSet& a, const SharedSet& b) { return a == b || *a == *b; }

// Wraps the set in a new Python object at each call. Reading `tree.primitives` twice gives two
// objects that are equal but not identical, both over the same native set.
nb::object set_object(SharedSet set) { return nb::cast(PyPrimitiveSet{std::move(set)}); }

void register_trees(Registry& reg) {
    // nanobind can cast only types that it has been told of, so PyPrimitiveSet and PyTree must be
    // registered before a function that returns one is called.
    register_classes(reg);
    reg.functions(functions);
}

void register_tree_problems(Registry& reg) {
    // `regression_primitives` returns a PrimitiveSet object, so `register_trees` must also have
    // run by the time Python calls it.
    register_tree_problem_classes(reg);
    reg.functions(regression_functions);
}

}  // namespace binding
