/*
 * Turns a JSON description of a fixed-topology network into a runnable one and runs it on weights
 * the caller supplies. Text goes through read_network to a NetworkConfig, Network::build makes an
 * nn::Mlp or nn::Elman from it and keeps that in kind_, and later calls dispatch on that variant.
 * The network stores no weights: forward and with_policy compare the count with parameters(), then
 * bind the weights for the length of one call. Failures to read, build or bind come back as
 * messages in the return value.
 */
#include "assemble/network/networks.hpp"

#include "assemble/errors.hpp"
#include "config/io.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::networks {

namespace json = brenvald::json;
namespace nn = brenvald::nn;

// Ties the JSON keys to the config fields for both kinds of network. The three Elman sizes are
// read through json::Usize, while the Mlp's layers are read by their own field type.
constexpr auto alternatives_of(auto) {
    using brenvald::config::alternative;
    return brenvald::config::tagged_union<NetworkConfig>(
        "NetworkConfig",
        alternative<MlpConfig>("mlp", json::field<&MlpConfig::layers>("layers"),
                               json::field<&MlpConfig::activation>("activation"),
                               json::field<&MlpConfig::output_activation>("output_activation"),
                               json::field<&MlpConfig::bias>("bias")),
        alternative<ElmanConfig>("elman", json::field<&ElmanConfig::inputs, json::Usize>("inputs"),
                                 json::field<&ElmanConfig::hidden, json::Usize>("hidden"),
                                 json::field<&ElmanConfig::outputs, json::Usize>("outputs"),
                                 json::field<&ElmanConfig::activation>("activation"),
                                 json::field<&ElmanConfig::output_activation>("output_activation"),
                                 json::field<&ElmanConfig::bias>("bias")));
}

using brenvald::config::describe;

json::Status read(const json::Cursor& c, NetworkConfig& out) {
    return json::read_described(c, out);
}

// The message carries the path of the failing value. The error text goes through
// json::plain_type_names first, unlike in read_task of the tasks, which passes it on as it is.
std::expected<NetworkConfig, std::string> read_network(std::string_view text) {
    auto r = json::from_text<NetworkConfig>(text);
    if (!r)
        return std::unexpected(
            brenvald::text::fill("invalid network `{}`: {}", r.error().path,
                                 json::plain_type_names(r.error().text())));
    return std::move(*r);
}

namespace {

// The names select the activations in the same order.
nn::Activation activation_of(ActivationName a) { return static_cast<nn::Activation>(a); }

}  // namespace

// A fresh Network holds a default Mlp, the first alternative, and both branches replace it before
// returning. Bias and output activation aren't arguments of make, so they are set on the result
// before it moves into kind_; nothing here changes them afterwards.
std::expected<Network, Message> Network::build(const NetworkConfig& description) {
    Network n;
    if (const auto* m = std::get_if<MlpConfig>(&description)) {
        auto mlp = nn::Mlp::make(m->layers, activation_of(m->activation));
        if (!mlp) return std::unexpected(errors::message(std::move(mlp.error())));
        mlp->bias = m->bias;
        mlp->output_activation = activation_of(m->output_activation);
        n.kind_ = std::move(*mlp);
    } else {
        const auto& e = std::get<ElmanConfig>(description);
        auto elman = nn::Elman::make(e.inputs, e.hidden, e.outputs, activation_of(e.activation));
        if (!elman) return std::unexpected(errors::message(std::move(elman.error())));
        elman->bias = e.bias;
        elman->output_activation = activation_of(e.output_activation);
        n.kind_ = std::move(*elman);
    }
    return n;
}

// A count the library can't give becomes SIZE_MAX. No span of doubles can be that long, so forward
// and with_policy then refuse whatever weights they get by the ordinary length check.
std::size_t Network::parameters() const {
    return std::visit([](const auto& d) { return d.parameters().value_or(SIZE_MAX); }, kind_);
}

std::size_t Network::inputs() const {
    if (const auto* m = std::get_if<nn::Mlp>(&kind_)) return m->inputs();
    return std::get<nn::Elman>(kind_).inputs;
}

std::size_t Network::outputs() const {
    if (const auto* m = std::get_if<nn::Mlp>(&kind_)) return m->outputs();
    return std::get<nn::Elman>(kind_).outputs;
}

Message weight_count_message(std::size_t expected, std::size_t given) {
    return brenvald::text::fill("the network has {} weights, not {}", expected, given);
}

std::optional<Message> Network::forward(std::span<const double> weights,
                                        std::span<const double> inputs,
                                        std::span<double> outputs) const {
    const std::size_t I = this->inputs(), O = this->outputs();
    // Counts whole rows that fit on both sides. With I = 4 and O = 1, 10 inputs and 3 outputs give
    // min(2, 3) = 2 rows: the last 2 inputs are not read and the last output is not written.
    const std::size_t rows = std::min(inputs.size() / I, outputs.size() / O);
    if (weights.size() != parameters()) return weight_count_message(parameters(), weights.size());
    return std::visit(
        [&](const auto& d) -> std::optional<Message> {
            // Bound once, outside the loop: an Elman context lives in the bound network, so
            // binding again for each row would lose what the earlier rows left in it.
            auto bound = d.with(weights);
            if (!bound) return errors::message(std::move(bound.error()));
            for (std::size_t r = 0; r < rows; ++r) {
                bound->forward(inputs.subspan(r * I, I), outputs.subspan(r * O, O));
            }
            return std::nullopt;
        },
        kind_);
}

std::optional<Message> Network::with_policy(std::span<const double> weights,
                                            brenvald::FnRef<void(Policy&)> f) const {
    if (weights.size() != parameters()) return weight_count_message(parameters(), weights.size());
    return std::visit(
        [&](const auto& d) -> std::optional<Message> {
            auto bound = d.with(weights);
            if (!bound) return errors::message(std::move(bound.error()));
            // The policy is a local that ends with this call, so `f` must finish with it before
            // returning and must not keep a reference to it.
            f(*bound);
            return std::nullopt;
        },
        kind_);
}

std::string FixedDriver::repr() const {
    return brenvald::text::fill("<policy of an {} of {} weights>",
                                network_.is_mlp() ? "Mlp" : "Elman", network_.parameters());
}

}  // namespace brenvald::assemble::networks
