// The GaussianProcess class: a C API heap type, so that the class and its
// methods carry exact text signatures. An instance holds one fitted model
// and never changes.
#include "gaussian_process.hpp"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arguments.hpp"
#include "attach.hpp"
#include "errors.hpp"
#include "exceptions.hpp"
#include "assemble/errors.hpp"
#include "interrupt.hpp"
#include "genome/real.hpp"
#include "math.hpp"
#include "native/gp_description.hpp"
#include "parallel.hpp"
#include "text/fill.hpp"

namespace binding::gaussian_process {

namespace {

namespace gp = brenvald::model::gp;
using brenvald::genome::real::Reals;

// Memory layout of an instance. PyObject_HEAD has to stay first, because each method gets a
// PyObject* and casts it to Object*. The instance owns `model` through a raw pointer: `make` fills
// it in and `dealloc` deletes it.
struct Object {
    PyObject_HEAD
    gp::GaussianProcess* model;
    // Kept beside the model so that the methods can check the width of their points before any
    // value reaches the model.
    std::size_t genes;
};

// The reference borrows from `self` and lasts only as long as it does. It is const, and no method
// here changes the model after `make`, so a prediction can read it while detached.
const gp::GaussianProcess& model_of(PyObject* self) {
    return *reinterpret_cast<Object*>(self)->model;
}
std::size_t genes_of(PyObject* self) { return reinterpret_cast<Object*>(self)->genes; }

// Set by register_gaussian_process and read by `wrap`, so registration has to come before the
// first wrapped model.
PyTypeObject* gp_type = nullptr;

// The one place where instances are born, used both by the constructor and by `wrap`, so no
// instance gets out without a model.
nb::object make(PyTypeObject* type, gp::GaussianProcess model, std::size_t genes) {
    auto owned = std::make_unique<gp::GaussianProcess>(std::move(model));
    // The model is already on the heap under a unique_ptr here, so a failed allocation frees it as
    // the exception leaves.
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) throw nb::python_error();
    // Ownership moves only once the instance exists; from here on `dealloc` frees the model.
    reinterpret_cast<Object*>(self)->model = owned.release();
    reinterpret_cast<Object*>(self)->genes = genes;
    return nb::steal(self);
}

// scikit-learn's GaussianProcessRegressor habits, each refused or noted with
// where its meaning goes here: its keywords of the constructor and of predict,
// and the names of its fitted model.
const char* const PEER_KEYWORDS[] = {"kernel", "alpha", "normalize_y", "optimizer",
                                     "n_restarts_optimizer", "random_state", "copy_X_train"};

// The first of scikit-learn's constructor keywords among `kwargs`, or nullptr.
const char* peer_keyword(PyObject* kwargs) {
    // CPython passes a null `kwargs` when the call has no keyword arguments.
    if (kwargs == nullptr) return nullptr;
    // The order of the list decides, not that of the call: with alpha=1, kernel=k the answer is
    // "kernel".
    for (const char* key : PEER_KEYWORDS) {
        const int found = PyDict_Contains(kwargs, nb::str(key).ptr());
        if (found < 0) throw nb::python_error();
        if (found == 1) return key;
    }
    return nullptr;
}

// Matches the name exactly and gives nullptr for any other, which leaves the AttributeError
// without a note.
const char* peer_attribute_note(std::string_view name) {
    if (name == "fit") {
        return "the model is fitted as it is made, GaussianProcess(description, points, "
               "values), with the points and values as the X and y of scikit-learn's "
               "fit(X, y); a new fit is a new GaussianProcess";
    }
    if (name == "log_marginal_likelihood_value_") {
        return "the log marginal likelihood of the values is `log_marginal_likelihood`";
    }
    if (name == "kernel_") {
        return "the fitted kernel's values are `hyperparameters` (the mean, the length scales, "
               "the signal and noise variances), and its name `kernel`";
    }
    return nullptr;
}

// Does the ordinary lookup first, so names that exist pay nothing for the notes. Only an
// AttributeError is looked at further; any other exception passes through unchanged.
PyObject* get_attribute(PyObject* self, PyObject* name) {
    PyObject* found = PyObject_GenericGetAttr(self, name);
    if (found != nullptr || !PyErr_ExceptionMatches(PyExc_AttributeError)) return found;
    // Takes the pending exception out of the interpreter, since the calls below must not run with
    // one set; it is put back at the end.
    nb::object error = exceptions::fetch();
    const char* note = nullptr;
    if (PyUnicode_Check(name)) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(name, &size);
        if (text == nullptr) {
            PyErr_Clear();  // a name of lone surrogates: no note, the AttributeError stands
        } else {
            // The view borrows the UTF-8 text cached inside `name`, which outlives this call. The
            // size is passed along, so a name with an embedded zero is compared whole.
            note = peer_attribute_note(std::string_view(text, static_cast<std::size_t>(size)));
        }
    }
    if (note != nullptr) {
        try {
            error.attr("add_note")(nb::str(note));
        } catch (nb::python_error& e) {
            // A failure to add the note replaces the AttributeError as the exception the caller
            // sees.
            e.restore();
            return nullptr;
        }
    }
    exceptions::restore(std::move(error));
    return nullptr;
}

// Parses, checks and fits all in tp_new; there is no tp_init, so Python code never holds an
// unfitted instance.
PyObject* new_instance(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"description", "points", "values", nullptr};
    PyObject* description = nullptr;
    PyObject* points = nullptr;
    PyObject* values = nullptr;
    const char* peer = nullptr;
    try {
        // Looked for ahead of parse_arguments, which knows only the three keywords, so that the
        // longer explanation wins. This runs outside `guarded`, so the C++ exception is turned
        // back into a Python one here: it must not unwind into the interpreter.
        peer = peer_keyword(kwargs);
    } catch (nb::python_error& e) {
        e.restore();
        return nullptr;
    }
    if (peer != nullptr) {
        const std::string message =
            std::string("GaussianProcess(description, points, values) is fitted as it is made, "
                        "not scikit-learn's GaussianProcessRegressor(") +
            peer +
            "=...) and then fit(X, y): `description` is JSON of the kernel (\"matern52\", "
            "Matern with nu=2.5, or \"squared_exponential\", RBF), the noise ({\"type\": "
            "\"fixed\", \"variance\": v}, v a share of the values' variance, or {\"type\": "
            "\"learned\", \"min\": m}), the starts of the fit and their seed, and `points` "
            "and `values` are X and y";
        PyErr_SetString(PyExc_TypeError, message.c_str());
        return nullptr;
    }
    if (!parse_arguments(args, kwargs, "OOO:GaussianProcess", keywords, &description, &points,
                         &values)) {
        return nullptr;
    }
    return guarded([&]() -> nb::object {
        const Word text = word(str_argument(description, "description"));
        const ArrayArgument points_arg = float64_array(points, "points", 2, Naming::message);
        const ArrayArgument values_arg = float64_array(values, "values", 1, Naming::message);

        auto read = brenvald::assemble::model::parse_description(text.text);
        // value_error throws, so `read` is dereferenced below only when it holds a description.
        if (!read) value_error(brenvald::text::fill("invalid model: {}", read.error().text()));
        std::vector<brenvald::genome::real::Range> ranges;
        ranges.reserve(read->bounds.size());
        for (const auto& [lo, hi] : read->bounds) ranges.push_back({lo, hi});
        // The ranges go through the genome type, which may refuse them; its length and bounds, not
        // the description's raw list, are what the rest of the fit uses.
        auto rep = brenvald::genome::real::Real::make(ranges);
        if (!rep) value_error(errors::message(std::move(rep.error()), "Real"));
        const std::size_t genes = rep->len();

        // The arrays are read after the last conversion and copied before the
        // lock is released.
        const ArrayData p = read_array(points_arg);
        const ArrayData v = read_array(values_arg);
        // Checked before the copy, whose inner loop reads exactly `genes` values from each row.
        if (p.cols() != genes) {
            value_error(brenvald::text::fill(
                "points is a point per row, a value per gene of the genome's {}, not of shape "
                "({}, {})",
                genes, p.rows(), p.cols()));
        }
        // From here the fit works on its own vectors, so it needs neither the NumPy arrays nor the
        // interpreter.
        std::vector<Reals> rows;
        rows.reserve(p.rows());
        for (std::size_t i = 0; i < p.rows(); ++i) {
            std::vector<double> g(genes);
            for (std::size_t j = 0; j < genes; ++j) g[j] = p.at(i, j);
            rows.emplace_back(std::move(g));
        }
        std::vector<double> ys(v.rows());
        for (std::size_t i = 0; i < v.rows(); ++i) ys[i] = v.at(i);

        gp::GaussianProcessBuilder builder = brenvald::assemble::model::builder_of(*read);
        builder.bounds = rep->bounds();
        // A fit can run for minutes: off the interpreter's thread, so that
        // Ctrl-C ends it.
        std::optional<brenvald::Result<gp::GaussianProcess>> fitted;
        // The lambda works on this frame's locals by reference. The cancel flag exists only inside
        // the call, so the builder is given its address here, and `fitted` is an optional because
        // its result is made in there too.
        run_interruptible([&](const Cancel& cancel) {
            builder.cancel = &cancel;
            fitted = builder.fit(rows, ys);
        });
        if (!*fitted) value_error(errors::message(std::move(fitted->error())));
        // Reached only with a fitted model: the first dereference opens the optional, the second
        // the Result.
        return make(type, std::move(**fitted), genes);
    });
}

// An instance of a heap type holds a reference to its type. The type is read before the memory
// goes and released last, since tp_free is still called through it.
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<Object*>(self)->model;
    type->tp_free(self);
    Py_DECREF(type);
}

nb::object float_vector(const std::vector<double>& v) {
    double* data = nullptr;
    nb::object out = new_float64_vector(v.size(), data);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (!v.empty()) std::memcpy(data, v.data(), v.size() * sizeof(double));
    return out;
}

// Runs work(cancel) detached: on a worker that Ctrl-C stops when it takes
// long (about `cost` multiply-adds), else on this thread.
template <class F>
void detached(double cost, F&& work) {
    // 1 << 22 is 4194304. With a cost of 1010000 a point, four points (4040000) stay on this
    // thread and five (5050000) go to a worker.
    constexpr double long_call = 1 << 22;
    if (cost >= long_call) {
        run_interruptible(std::forward<F>(work));
        return;
    }
    // A flag that stays false, so the same callable serves both paths.
    const Cancel never{false};
    // Detached until the end of the scope, so `work` must not touch Python objects; the callers
    // build their result arrays after this returns.
    Detached detached;
    work(never);
}

// Multiply-adds of a prediction at one point.
double point_cost(const gp::GaussianProcess& model, std::size_t genes) {
    // Worked out in double, so a large count cannot overflow the product. For a count of 1000 and
    // 10 genes it is 1000 * (1000 + 10) = 1010000.
    const auto n = static_cast<double>(model.count());
    return n * (n + static_cast<double>(genes));
}

// With "a point", 3 and 5 it reads: a point has 3 values, not one per gene of the model's 5.
[[noreturn]] void wrong_width(const char* what, std::size_t got, std::size_t genes) {
    value_error(brenvald::text::fill("{} has {} values, not one per gene of the model's {}", what,
                                     got, genes));
}

PyObject* predict(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"points", nullptr};
    PyObject* points = nullptr;
    // Looked for ahead of parse_arguments, which would refuse these keywords without saying what
    // to write instead.
    for (const char* key : {"return_std", "return_cov"}) {
        const int found = kwargs == nullptr ? 0 : PyDict_Contains(kwargs, nb::str(key).ptr());
        // PyDict_Contains has already set the exception, so returning nullptr is enough to raise
        // it.
        if (found < 0) return nullptr;
        if (found == 1) {
            PyErr_SetString(
                PyExc_TypeError,
                brenvald::text::fill(
                    "predict(points) gives the means and the variances, always, with no "
                    "{}=: scikit-learn's predict(X, return_std=True) is means, variances = "
                    "gp.predict(points), then np.sqrt(variances); no covariance is given",
                    key)
                    .c_str());
            return nullptr;
        }
    }
    if (!parse_arguments(args, kwargs, "O:predict", keywords, &points)) return nullptr;
    return guarded([&]() -> nb::object {
        const ArrayArgument arg = float64_array(points, "points", 2, Naming::message);
        const ArrayData p = read_array(arg);
        const std::size_t genes = genes_of(self);
        if (p.cols() != genes) wrong_width("a point", p.cols(), genes);
        // Copied row after row while still attached, so the detached work never reads the caller's
        // array. Point i starts at i * genes: with 3 genes, point 2 takes elements 6 to 8.
        std::vector<double> rows(p.rows() * genes);
        for (std::size_t i = 0; i < p.rows(); ++i) {
            for (std::size_t j = 0; j < genes; ++j) rows[i * genes + j] = p.at(i, j);
        }
        // Rows are independent, so they run on the pool with the same bits.
        std::vector<double> means(p.rows()), variances(p.rows());
        // Fetched before detaching; the caller's reference to `self` keeps the model alive
        // throughout.
        const gp::GaussianProcess& model = model_of(self);
        const std::size_t n = p.rows();
        // The cost is that of the whole batch, so many cheap points can also send the call to a
        // worker.
        detached(static_cast<double>(n) * point_cost(model, genes), [&](const Cancel& cancel) {
            brenvald::parallel::for_each_position(n, [&](std::size_t i) {
                // Tested once per row: after a cancel the rows not yet begun are skipped and keep
                // their initial 0.0.
                if (cancelled(cancel)) return;
                // Row i writes only element i of each vector, so the pool's threads need no lock.
                std::tie(means[i], variances[i]) =
                    model.predict(std::span<const double>(rows).subspan(i * genes, genes));
            });
        });
        return nb::make_tuple(float_vector(means), float_vector(variances));
    });
}

PyObject* predict_with_gradient(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"point", nullptr};
    PyObject* point = nullptr;
    if (!parse_arguments(args, kwargs, "O:predict_with_gradient", keywords, &point)) return nullptr;
    return guarded([&]() -> nb::object {
        const ArrayArgument arg = float64_array(point, "point", 1, Naming::message);
        const ArrayData p = read_array(arg);
        const std::size_t genes = genes_of(self);
        std::vector<double> x(p.rows());
        for (std::size_t i = 0; i < p.rows(); ++i) x[i] = p.at(i);
        // `x` took its length from the array, so it is checked here, before the model sees it.
        if (x.size() != genes) wrong_width("point", x.size(), genes);
        // Sized to the genes beforehand, as the model fills both gradients in place while the mean
        // and variance come back as its return value.
        std::vector<double> gm(genes, 0.0), gv(genes, 0.0);
        const gp::GaussianProcess& model = model_of(self);
        double m = 0.0, v = 0.0;
        // One point is a single call into the model with no rows to skip between, so the cancel
        // flag goes unread.
        detached(point_cost(model, genes), [&](const Cancel&) {
            std::tie(m, v) = model.predict_with_gradient(x, gm, gv);
        });
        return nb::make_tuple(m, v, float_vector(gm), float_vector(gv));
    });
}

// Gives len() through the sq_length slot, and by Python's rules truth as well: a count of zero
// makes the instance false.
Py_ssize_t length(PyObject* self) { return static_cast<Py_ssize_t>(model_of(self).count()); }

PyObject* get_genes(PyObject* self, void*) { return PyLong_FromSize_t(genes_of(self)); }

PyObject* get_kernel(PyObject* self, void*) {
    const std::string_view name = gp::kernel_name(model_of(self).kernel());
    // Passed with its length, since a string_view need not end in a zero.
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyObject* get_jitter(PyObject* self, void*) {
    const gp::GaussianProcess& m = model_of(self);
    // The model's jitter is relative to values divided by value_scale, and a variance grows with
    // the square of the scale: a jitter of 1e-6 at scale 10 reads 1e-4.
    const double s = m.value_scale();
    return PyFloat_FromDouble(m.jitter() * (s * s));
}

PyObject* get_log_marginal_likelihood(PyObject* self, void*) {
    const gp::GaussianProcess& m = model_of(self);
    const double n = static_cast<double>(m.count());
    // Going from scaled values back to the caller's divides the density by the scale once per
    // value, hence n * ln(scale) off its logarithm. For 3 values at scale 10, -2 becomes about -2
    // - 6.908 = -8.908.
    return PyFloat_FromDouble(m.log_likelihood() - n * brenvald::math::ln(m.value_scale()));
}

PyObject* get_hyperparameters(PyObject* self, void*) {
    return guarded([&]() -> nb::object {
        const gp::Hyperparameters h = model_of(self).hyperparameters();
        // A new list at each read, so a caller who edits it leaves the model as it was.
        nb::list scales;
        for (double l : h.length_scales) scales.append(l);
        return nb::make_tuple(h.mean, scales, h.signal_variance, h.noise_variance);
    });
}

// The two methods take a third argument, kwargs, that PyCFunction lacks; METH_KEYWORDS tells
// CPython to pass it, and must stay with the cast. In each doc string the part before the "--"
// line becomes the text signature and the rest the documentation.
PyMethodDef methods[] = {
    {"predict", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(predict)),
     METH_VARARGS | METH_KEYWORDS,
     "predict($self, points)\n--\n\nThe posterior means and variances at `points`, a point per "
     "row."},
    {"predict_with_gradient",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(predict_with_gradient)),
     METH_VARARGS | METH_KEYWORDS,
     "predict_with_gradient($self, point)\n--\n\nThe posterior mean and variance at `point`, "
     "with their gradients."},
    {nullptr, nullptr, 0, nullptr},
};

// With a null setter each attribute is read-only, and assigning to it raises AttributeError.
PyGetSetDef properties[] = {
    {"genes", get_genes, nullptr, "The number of genes.", nullptr},
    {"kernel", get_kernel, nullptr, "The kernel's name.", nullptr},
    {"jitter", get_jitter, nullptr,
     "The diagonal jitter of the factorisation, in the units of the values' variance.", nullptr},
    {"log_marginal_likelihood", get_log_marginal_likelihood, nullptr,
     "The log marginal likelihood of the values.", nullptr},
    {"hyperparameters", get_hyperparameters, nullptr,
     "The hyperparameters: the mean, the length scales, the signal and noise variances.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The first line has to keep the class's name and the "--" line after it, or CPython shows it as
// plain documentation instead of a signature.
const char DOC[] =
    "GaussianProcess(description, points, values)\n--\n\n"
    "A fitted Gaussian process.\n\n"
    "`points` holds a point per row and `values` a value per point, float64 arrays.\n"
    "`description` is JSON text: `bounds` (a [low, high] pair per gene), `kernel`\n"
    "(\"matern52\" or \"squared_exponential\"), `noise` ({\"type\": \"fixed\", \"variance\": v}\n"
    "or {\"type\": \"learned\", \"min\": m}), `starts` (the starts of the likelihood's\n"
    "maximisation, at least 1) and `seed` (their draws), all of them needed; and\n"
    "`hyperparameters` ({\"mean\", \"length_scales\", \"signal_variance\",\n"
    "\"noise_variance\"}) to build the model with those instead of fitting it.";

// CPython reads the slots up to the zero entry, which has to stay last.
PyType_Slot slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(new_instance)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_getattro, reinterpret_cast<void*>(get_attribute)},
    {Py_tp_methods, methods},
    {Py_tp_getset, properties},
    {Py_sq_length, reinterpret_cast<void*>(length)},
    {Py_tp_doc, const_cast<char*>(DOC)},
    {0, nullptr},
};

// Without Py_TPFLAGS_BASETYPE the class cannot be subclassed, so the type `new_instance` receives
// is this one. No garbage collection flag is set either: an instance holds no Python objects
// besides its type.
PyType_Spec type_spec = {
    "brenvald._brenvald.GaussianProcess",
    sizeof(Object),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

}  // namespace

// Skips the parsing and the fit. `genes` has to be the model's own number of genes, because the
// methods check their input against it alone.
nb::object wrap(gp::GaussianProcess model, std::size_t genes) {
    return make(gp_type, std::move(model), genes);
}

}  // namespace binding::gaussian_process

namespace binding {

// Creates the class and keeps its pointer for `wrap`.
void register_gaussian_process(Registry& reg) {
    gaussian_process::gp_type = reg.heap_type(gaussian_process::type_spec, "GaussianProcess");
}

}  // namespace binding
