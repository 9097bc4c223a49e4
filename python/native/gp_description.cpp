/*
 * Reads the JSON text of a model description into a struct and carries its settings over to a
 * model builder. The describe functions tie JSON keys to struct members, and the reader uses them
 * when the text is parsed. The builder step takes a struct that is already filled and does no
 * checks of its own.
 */
#include "native/gp_description.hpp"

#include "methods/lbfgsb/algorithm.hpp"
#include "json/read.hpp"

namespace brenvald::assemble::model {

namespace json = brenvald::json;

// The return type is deduced, so this body has to stand before the code that uses it.
constexpr auto describe(json::Tag<GivenHyperparameters>) {
    return json::record("struct GivenHyperparameters",
                        json::field<&GivenHyperparameters::mean>("mean"),
                        json::field<&GivenHyperparameters::length_scales>("length_scales"),
                        json::field<&GivenHyperparameters::signal_variance>("signal_variance"),
                        json::field<&GivenHyperparameters::noise_variance>("noise_variance"));
}

constexpr auto describe(json::Tag<Description>) {
    return json::record("struct Description", json::field<&Description::bounds>("bounds"),
                        json::field<&Description::kernel>("kernel"),
                        json::field<&Description::noise>("noise"),
                        json::field<&Description::starts, json::Usize>("starts"),
                        json::field<&Description::seed>("seed"),
                        json::field<&Description::hyperparameters>("hyperparameters"));
}

std::expected<Description, json::ReadError> parse_description(std::string_view text) {
    return json::from_text<Description>(text);
}

brenvald::model::gp::GaussianProcessBuilder builder_of(const Description& d) {
    namespace gp = brenvald::model::gp;
    gp::GaussianProcessBuilder b;
    // Every kernel name other than matern52 ends up as SquaredExponential, so a new name needs its
    // own case here.
    b.kernel = d.kernel == brenvald::config::KernelName::matern52 ? gp::Kernel::Matern52
                                                                  : gp::Kernel::SquaredExponential;
    if (const auto* f = std::get_if<brenvald::config::noise::Fixed>(&d.noise)) {
        b.noise = gp::noise::Fixed{f->variance};
    } else {
        // std::get throws if the noise is neither Fixed nor Learned.
        b.noise = gp::noise::Learned{std::get<brenvald::config::noise::Learned>(d.noise).min};
    }
    b.starts = d.starts;
    b.seed = d.seed;
    b.minimize = &brenvald::algorithm::lbfgsb::Lbfgsb::minimize_with;
    if (d.hyperparameters) {
        const GivenHyperparameters& h = *d.hyperparameters;
        // Filled by position: the two variances are both doubles, so swapping them would still
        // compile.
        b.hyperparameters = gp::Hyperparameters{h.mean, h.length_scales, h.signal_variance,
                                                h.noise_variance};
    }
    return b;
}

}  // namespace brenvald::assemble::model
