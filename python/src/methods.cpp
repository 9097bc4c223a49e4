// What the package reads of the methods rather than restating it: the registry's
// table, the points the gradient methods take forward differences at, and the
// check of the genomes given to open a run.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>
#include <nanobind/stl/vector.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithm/gradient.hpp"
#include "assemble/initial.hpp"
#include "config/entry.hpp"
#include "errors.hpp"
#include "genome/real.hpp"
#include "module_items.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
namespace registry = brenvald::config::registry;

nb::str method_text(std::string_view s) { return nb::str(s.data(), s.size()); }

std::string_view objectives_name(registry::Objectives o) {
    return o == registry::Objectives::several ? "several" : "single";
}

std::string_view constraints_name(registry::Constraints c) {
    constexpr std::string_view names[] = {"violation", "values", "dropped", "inner"};
    return names[static_cast<std::size_t>(c)];
}

std::string_view gradients_name(registry::Gradients g) {
    constexpr std::string_view names[] = {"none", "chosen", "told", "inner"};
    return names[static_cast<std::size_t>(g)];
}

// The kinds' flags by name, in flag order.
nb::tuple kind_names(std::uint32_t kinds) {
    constexpr std::pair<std::uint32_t, std::string_view> flags[] = {
        {registry::REAL, "real"},         {registry::BINARY, "binary"},
        {registry::INTEGER, "integer"},   {registry::PERMUTATION, "permutation"},
        {registry::ADAPTIVE, "adaptive"}, {registry::TREES, "trees"},
        {registry::REAL_DE, "real_de"},   {registry::NETWORKS, "networks"},
    };
    nb::list out;
    for (const auto& [flag, name] : flags) {
        if (kinds & flag) out.append(method_text(name));
    }
    return nb::tuple(out);
}

// Every row of the registry, in its order, as a dict of its facts.
nb::tuple methods() {
    nb::list out;
    for (const registry::Entry& e : registry::table()) {
        nb::dict row;
        row["name"] = method_text(e.name);
        row["class_name"] = method_text(e.class_name);
        row["objectives"] = method_text(objectives_name(e.objectives));
        row["kinds"] = kind_names(e.kinds);
        row["constraints"] = method_text(constraints_name(e.constraints));
        row["gradients"] = method_text(gradients_name(e.gradients));
        out.append(row);
    }
    return nb::tuple(out);
}

// For each free gene of `bounds`, its index and the offset of its forward
// difference point from `center`: the stencil the gradient methods place.
std::vector<std::pair<std::size_t, double>> forward_points(
    const std::vector<double>& center, const std::vector<std::pair<double, double>>& bounds) {
    namespace gradient = brenvald::gradient;
    std::vector<brenvald::genome::real::Range> ranges;
    ranges.reserve(bounds.size());
    for (const auto& [lo, hi] : bounds) ranges.push_back({lo, hi});
    auto genome = brenvald::genome::real::Real::make(std::move(ranges));
    if (!genome) errors::raise(std::move(genome.error()));
    auto stencil =
        gradient::Stencil::make(*genome, gradient::Gradients(gradient::source::Forward{}));
    if (!stencil) errors::raise(std::move(stencil.error()));
    if (auto placed = stencil->set_center(center); !placed)
        errors::raise(std::move(placed.error()));
    std::vector<std::pair<std::size_t, double>> out;
    out.reserve(stencil->free().size());
    for (std::size_t j = 0; j < stencil->free().size(); ++j) {
        out.emplace_back(stencil->free()[j], stencil->offsets()[j].first);
    }
    return out;
}

}  // namespace

void register_methods(Registry& reg) {
    // The package's helpers, left out of __all__.
    reg.module.def("_methods", methods,
                   "Every registered algorithm's facts, in the registry's order: name, "
                   "class_name, objectives, kinds, constraints and gradients.");
    reg.module.def("_forward_points", forward_points, nb::arg("center"), nb::arg("bounds"),
                   "(gene, offset) of each free gene's forward-difference point from `center`, "
                   "placed inside `bounds` as the gradient methods place it.");
    reg.module.def("_start_problem", brenvald::assemble::builders::start_problem, nb::arg("genome"),
                   nb::arg("rows"),
                   "(row, reason) of the first of `rows` (a JSON list of given genomes) that "
                   "doesn't fit the genome record `genome` (JSON), in the run's words; None "
                   "when all fit or when the run's reader is to judge them.");
}

}  // namespace binding
