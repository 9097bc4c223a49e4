/*
 * Translates acquisition and fantasy settings between the library's types and the values and texts
 * of live control. Reading goes from text to the config record by its parser, then to the library
 * type by the run builder's own conversion. Writing goes straight from the library type to a
 * Value, with names spelled as in the tables of record.cpp, so a renamed tag has to change in both
 * places.
 */
#include "methods/bo/control.hpp"

#include "methods/bo/builder.hpp"
#include "methods/bo/record.hpp"

namespace brenvald::assemble::control {

namespace bo = brenvald::algorithm::bo;

// Only words the message; query makes the comparison. With 3 genes and a 2 by 5 input it names 3
// and (2, 5).
std::string BoSettings::shape(std::size_t n, std::size_t rows, std::size_t cols) {
    return brenvald::text::fill(
        "points is a point per row, a value per gene of the genome's {}, not of shape              "
        "({}, {})",
        n, rows, cols);
}

// The object starts with its "type", followed by the parameter if the function has one: a beta of
// 2 gives "type" as "upper_confidence_bound" and "beta" as 2.
Value BoSettings::acquisition_value(const bo::Acquisition& a) {
    Value::Object o;
    if (std::holds_alternative<bo::ExpectedImprovement>(a)) {
        o.emplace_back("type", Value{std::string("expected_improvement")});
    } else if (std::holds_alternative<bo::LogExpectedImprovement>(a)) {
        o.emplace_back("type", Value{std::string("log_expected_improvement")});
    } else if (const auto* p = std::get_if<bo::ProbabilityOfImprovement>(&a)) {
        o.emplace_back("type", Value{std::string("probability_of_improvement")});
        // GCC 12 sees the moved Value's vector alternatives as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
        o.emplace_back("xi", Value{p->xi});
#pragma GCC diagnostic pop
    } else {
        // Reached by elimination. Another alternative would land here and make the std::get below
        // throw, so it needs a branch above.
        o.emplace_back("type", Value{std::string("upper_confidence_bound")});
        o.emplace_back("beta", Value{std::get<bo::UpperConfidenceBound>(a).beta});
    }
    return Value{std::move(o)};
}

Value BoSettings::fantasy_value(const bo::Fantasy& f) {
    if (const auto* l = std::get_if<bo::Liar>(&f)) {
        switch (*l) {
            case bo::Liar::Min:
                return Value{std::string("liar-min")};
            case bo::Liar::Mean:
                return Value{std::string("liar-mean")};
            case bo::Liar::Max:
                return Value{std::string("liar-max")};
        }
    }
    // Believer holds no Liar, so it skips the switch and ends here.
    return Value{std::string("believer")};
}

// An unreadable text is returned as an error that names the setting. The parameters are not
// range-checked here; set passes on what set_acquisition reports.
std::expected<bo::Acquisition, std::string> BoSettings::acquisition(std::string_view text) {
    auto a = brenvald::config::parse_acquisition(text);
    if (!a) return std::unexpected(unreadable("acquisition", a.error()));
    return builders::acquisition_of(*a);
}

std::expected<bo::Fantasy, std::string> BoSettings::fantasy(std::string_view text) {
    auto f = brenvald::config::parse_fantasy(text);
    if (!f) return std::unexpected(unreadable("fantasy", f.error()));
    return builders::fantasy_of(*f);
}

}  // namespace brenvald::assemble::control
