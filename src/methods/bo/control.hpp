/*
 * Serves live control by name on an optimiser that the caller passes in; BoSettings keeps no state
 * of its own. The members that touch the optimiser are templates over its genome type, and the
 * conversions they share are static functions in the source file. In set, the text is parsed in
 * full before a setter is called, so an unreadable text leaves the optimiser as it was. Values at
 * points need a model, while the settings can be read and changed without one.
 */
#pragma once
// Live control of Bayesian optimisation: its settings, its model and the
// acquisition and feasibility at given points.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "methods/bo/algorithm.hpp"
#include "assemble/control.hpp"

namespace brenvald::assemble::control {

// "acquisition", "fantasy", "batch" read and changed; "constraints" and
// "initial_points" read only. For the one-at-a-time ask and tell:
// "asynchronous" read and changed, "pending" (the points out) read only,
// "returning" (the index of the pending point the next ask returns) set only.
struct BoSettings {
    template <class R>
    std::expected<Value, std::string> get(const brenvald::algorithm::bo::Bo<R>& bo,
                                          std::string_view name) const {
        if (name == "acquisition") return acquisition_value(bo.acquisition());
        if (name == "fantasy") return fantasy_value(bo.fantasy());
        if (name == "batch") return Value{bo.batch()};
        if (name == "initial_points") return Value{bo.initial_points()};
        if (name == "constraints") {
            // Tests whether there is a count, not whether it is above zero: a count of 0 is given
            // as 0, and null means there is none.
            if (const auto c = bo.constraint_count()) return Value{*c};
            return Value{nullptr};
        }
        if (name == "asynchronous") return Value{bo.asynchronous()};
        if (name == "pending") {
            // An array per pending point with a value per gene. The genes keep the number type of
            // the genome, so the same loop serves Real and Integer. With no points out the answer
            // is an empty array, not an error.
            Value::Array points;
            for (const auto& g : bo.pending_points()) {
                Value::Array genes;
                for (const auto x : g.genes) genes.push_back(Value{x});
                points.push_back(Value{std::move(genes)});
            }
            return Value{std::move(points)};
        }
        // "returning" ends here as well: it can be set but has no value to read.
        return std::unexpected(no_setting(name));
    }

    // Setters that can refuse a value have their result passed through `reported`; after the
    // others, success is returned at once.
    template <class R>
    std::expected<void, std::string> set(brenvald::algorithm::bo::Bo<R>& bo, std::string_view name,
                                         std::string_view text) const {
        if (name == "batch") {
            auto n = parse<std::uint64_t>(name, text);
            if (!n) return std::unexpected(std::move(n.error()));
            return reported(bo.set_batch(*n));
        }
        if (name == "fantasy") {
            auto f = fantasy(text);
            if (!f) return std::unexpected(std::move(f.error()));
            bo.set_fantasy(*f);
            return {};
        }
        if (name == "asynchronous") {
            auto on = parse<bool>(name, text);
            if (!on) return std::unexpected(std::move(on.error()));
            bo.set_asynchronous(*on);
            return {};
        }
        if (name == "returning") {
            auto n = parse<std::uint64_t>(name, text);
            if (!n) return std::unexpected(std::move(n.error()));
            return reported(bo.set_returning(*n));
        }
        if (name == "acquisition") {
            auto a = acquisition(text);
            if (!a) return std::unexpected(std::move(a.error()));
            return reported(bo.set_acquisition(*a));
        }
        // The read-only names "constraints", "initial_points" and "pending" get the same answer
        // here as an unknown name.
        return std::unexpected(no_setting(name));
    }

    template <class R>
    Answer<std::optional<ModelCopy>> model(const brenvald::algorithm::bo::Bo<R>& bo) const {
        // Having no model yet is an empty answer and not an error. The test also guards the
        // dereference of the surrogate on the next line.
        if (!bo.surrogate()) return std::nullopt;
        return ModelCopy{bo.surrogate()->objective, bo.representation().len()};
    }

    // Gives one number per row of `points`, in row order. The first row without a value fails the
    // whole query, and the numbers gathered so far are dropped.
    template <class R>
    std::expected<std::vector<double>, std::string> query(const brenvald::algorithm::bo::Bo<R>& bo,
                                                          Query q, const Rows& points) const {
        const std::size_t n = bo.representation().len();
        // Has to come before the loop, whose row buffer holds exactly n values.
        if (points.cols != n) return std::unexpected(shape(n, points.rows, points.cols));
        std::vector<double> out;
        out.reserve(points.rows);
        // One buffer serves all rows, overwritten by each read.
        std::vector<double> row(n);
        for (std::size_t i = 0; i < points.rows; ++i) {
            points.read(i, row);
            // Any query other than acquisition is answered with the probability of feasibility, so
            // a new Query kind needs its own case.
            const auto v = q == Query::acquisition ? bo.acquisition_at(row)
                                                   : bo.probability_of_feasibility_at(row);
            // The model is missed only when a row is evaluated: with zero rows the loop does not
            // run and the answer is an empty list, even before there is a model.
            if (!v) return std::unexpected(std::string(NO_MODEL));
            out.push_back(*v);
        }
        return out;
    }

    // The 29 spaces before "model" are part of the text callers match on.
    static constexpr std::string_view NO_MODEL =
        "no model yet: the first point after the initial design has its                            "
        " "
        "model";
    // These helpers do not depend on the genome type, so they are defined once in the source file
    // and not in each instance of the templates above.
    static std::string shape(std::size_t n, std::size_t rows, std::size_t cols);
    static Value acquisition_value(const brenvald::algorithm::bo::Acquisition& a);
    static Value fantasy_value(const brenvald::algorithm::bo::Fantasy& f);
    static std::expected<brenvald::algorithm::bo::Acquisition, std::string> acquisition(
        std::string_view text);
    static std::expected<brenvald::algorithm::bo::Fantasy, std::string> fantasy(
        std::string_view text);
};

}  // namespace brenvald::assemble::control
