// das_dennis(objectives, divisions): the simplex-lattice reference points.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "attach.hpp"
#include "exceptions.hpp"
#include "interrupt.hpp"
#include "module_items.hpp"
#include "multi/problems/fronts.hpp"
#include "text/fill.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
namespace text = brenvald::text;
using u128 = unsigned __int128;

// A lattice of exactly this many rows still passes, as the test is `>`. With 6 objectives it holds
// 6 * 2^24 doubles, about 805 MB.
constexpr std::uint64_t max_points = std::uint64_t{1} << 24;

// Decimal digits of C(top, k) for small k, exact however large: only for the
// message when the count overflows 128 bits.
std::string binomial_digits(u128 top, std::uint64_t k) {
    std::vector<std::uint32_t> limbs{1};  // little-endian, base 2^32
    auto multiply = [&](u128 f) {
        // A factor of 128 bits is four 32-bit parts, so the product needs at most four limbs more
        // and the carry below never runs past the end.
        std::vector<std::uint32_t> out(limbs.size() + 4, 0);
        for (int p = 0; p < 4; ++p) {
            const std::uint64_t part = static_cast<std::uint32_t>(f >> (32 * p));
            std::uint64_t carry = 0;
            std::size_t i = 0;
            for (; i < limbs.size(); ++i) {
                // At most (2^32 - 1)^2 + 2 * (2^32 - 1) = 2^64 - 1, so the sum can't overflow.
                const std::uint64_t t = std::uint64_t{limbs[i]} * part + out[i + p] + carry;
                out[i + p] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
            for (i += p; carry; ++i) {
                const std::uint64_t t = std::uint64_t{out[i]} + carry;
                out[i] = static_cast<std::uint32_t>(t);
                carry = t >> 32;
            }
        }
        while (out.size() > 1 && out.back() == 0) out.pop_back();
        limbs = std::move(out);
    };
    // Divides in place from the top limb down and gives the remainder: the binomial loop drops it,
    // the digit loop takes it as the next decimal digit.
    auto divide = [&](std::uint32_t d) {
        std::uint64_t rest = 0;
        for (std::size_t i = limbs.size(); i-- > 0;) {
            const std::uint64_t t = (rest << 32) | limbs[i];
            limbs[i] = static_cast<std::uint32_t>(t / d);
            rest = t % d;
        }
        while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
        return static_cast<std::uint32_t>(rest);
    };
    // After step j the limbs hold C(top, j + 1), a whole number, so no division here leaves a
    // remainder. C(5, 2): 1 * 5 / 1 = 5, then 5 * 4 / 2 = 10.
    for (std::uint64_t j = 0; j < k; ++j) {
        multiply(top - j);
        divide(static_cast<std::uint32_t>(j + 1));
    }
    std::string digits;
    while (limbs.size() > 1 || limbs[0] != 0) digits.push_back(static_cast<char>('0' + divide(10)));
    if (digits.empty()) digits = "0";
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// C(h + m - 1, m - 1) as a running product that multiplies first and divides
// after; nothing when it overflows 128 bits.
std::optional<u128> lattice_size(std::uint64_t m, std::uint64_t h) {
    // Widened before the sum, so an h near 2^64 can't wrap. For m = 3 and h = 4 the top is 6, and
    // the loop gives 6, then 6 * 5 / 2 = 15.
    const u128 top = u128{h} + m - 1;
    u128 count = 1;
    for (std::uint64_t j = 0; j + 1 < m; ++j) {
        const u128 f = top - j;
        // Tested before multiplying; f is at least h + 1, so never zero. A product that overflows
        // counts as too large even where its quotient would fit, which is still far above
        // max_points.
        if (count > ~u128{0} / f) return std::nullopt;
        count = count * f / (j + 1);
    }
    return count;
}

std::string digits(u128 x) {
    std::string s;
    do {
        s.push_back(static_cast<char>('0' + static_cast<int>(x % 10)));
        x /= 10;
    } while (x);
    std::reverse(s.begin(), s.end());
    return s;
}

// From this many values on the lattice may take long: it is filled on a worker
// that a signal can stop.
constexpr std::uint64_t interruptible_from = std::uint64_t{1} << 22;

// The lattice's rows in order, first coordinate slowest; stops early when cancelled.
void lattice(std::uint64_t m, std::uint64_t h, std::vector<double>& values, const Cancel* cancel) {
    auto stop = [&] { return cancel != nullptr && cancelled(*cancel); };
    if (h > 0 && m == 2) {
        const double hd = static_cast<double>(h);
        for (std::uint64_t i = 0; i <= h; ++i) {
            // Each first coordinate has just one row here, so the flag is looked at every 65536
            // rows and not at each.
            if (i % 65536 == 0 && stop()) return;
            values.push_back(static_cast<double>(i) / hd);
            // The subtraction is done on integers, so this coordinate is rounded once; 1 - i / h
            // would round twice.
            values.push_back(static_cast<double>(h - i) / hd);
        }
    } else if (h > 0) {
        // A block of rows per first coordinate, so that a cancel is seen between blocks.
        std::vector<std::size_t> counts(m, 0);
        // The blocks shrink as c grows: m = 3 and h = 2 gives 3, 2 and 1 rows, 6 in all, as
        // lattice_size counts.
        for (std::uint64_t c = 0; c <= h; ++c) {
            if (stop()) return;
            counts[0] = c;
            brenvald::multi::problems::fill(counts, 1, h - c, h, values);
        }
    }
}

nb::object das_dennis(std::uint64_t m, std::uint64_t h) {
    if (m < 2 || m > 6) {
        PyErr_SetString(PyExc_ValueError,
                        text::fill("das_dennis takes 2 to 6 objectives, not {}", m).c_str());
        throw nb::python_error();
    }
    // Zero divisions keep this at 0, and the result is an empty array of shape (0, m), with no
    // division by h.
    std::uint64_t rows = 0;
    if (h > 0) {
        auto count = lattice_size(m, h);
        if (!count || *count > max_points) {
            const std::string shown =
                count ? digits(*count) : binomial_digits(u128{h} + m - 1, m - 1);
            PyErr_SetString(
                PyExc_ValueError,
                text::fill("das_dennis({}, {}) would have {} points, more than 2^24", m, h, shown)
                    .c_str());
            throw nb::python_error();
        }
        rows = static_cast<std::uint64_t>(*count);
    }
    // On the heap, since the array reads this buffer after the call has returned.
    auto values = std::make_unique<std::vector<double>>();
    auto make = [&](const Cancel* cancel) {
        // Never empty, so the array always has a data address.
        values->reserve(std::max<std::uint64_t>(rows * m, 1));
        lattice(m, h, *values, cancel);
    };
    // The product is at most 6 * 2^24 and can't overflow. The limit counts values, not rows: two
    // objectives reach it at 2^21 rows.
    if (rows * m >= interruptible_from) {
        run_interruptible([&](const Cancel& cancel) { make(&cancel); });
    } else {
        Detached unlocked;
        make(nullptr);
    }
    double* data = values->data();
    nb::capsule owner(values.get(),
                      [](void* p) noexcept { delete static_cast<std::vector<double>*>(p); });
    // Let go only once the capsule exists: had making it thrown, the pointer would still free the
    // vector.
    values.release();
    return nb::ndarray<nb::numpy, double, nb::ndim<2>>(data, {rows, m}, owner).cast();
}

// pymoo's names of the two arguments, which its reference directions take: said on the
// refusal of a call that gives one.
void note_peer_names(PyObject* kwargs) {
    if (kwargs == nullptr || !PyErr_ExceptionMatches(PyExc_TypeError)) return;
    const bool partitions = PyDict_GetItemString(kwargs, "n_partitions") != nullptr;
    if (!partitions && PyDict_GetItemString(kwargs, "n_dim") == nullptr) return;
    // The note is added by a call on the exception itself, so it is taken out of the indicator
    // first and put back after.
    nb::object e = exceptions::fetch();
    e.attr("add_note")(nb::str("pymoo's get_reference_directions(\"das-dennis\", n_dim, "
                               "n_partitions=p) is das_dennis(n_dim, p): its n_dim is "
                               "objectives, its n_partitions divisions"));
    exceptions::restore(std::move(e));
}

PyObject* das_dennis_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"objectives", "divisions", nullptr};
    PyObject *objectives = nullptr, *divisions = nullptr;
    if (!parse_arguments(args, kwargs, "OO:das_dennis", keywords, &objectives, &divisions)) {
        note_peer_names(kwargs);
        return nullptr;
    }
    return guarded([&] {
        const std::uint64_t m = count_argument(objectives, "objectives");
        const std::uint64_t h = count_argument(divisions, "divisions");
        return das_dennis(m, h);
    });
}

// CPython reads the docstring's first line, up to the `--` line, as the signature that
// `inspect.signature` shows.
constexpr Function das_dennis_functions[] = {
    {"das_dennis", das_dennis_entry,
     "das_dennis(objectives, divisions)\n--\n\n"
     "The Das-Dennis simplex-lattice points for `objectives` objectives (2 to 6), a point per "
     "row:\n"
     "every point whose coordinates are multiples of 1/`divisions` summing to 1."},
};

}  // namespace

void register_das_dennis(Registry& reg) { reg.functions(das_dennis_functions); }

}  // namespace binding
