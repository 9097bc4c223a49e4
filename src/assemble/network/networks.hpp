#pragma once
// Fixed-topology networks as the binding describes them (JSON), the built
// network with its forward pass, and the drivers: the native policies behind
// the Python `Policy` objects. Needs no Python.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "methods/neat/record.hpp"
#include "fn_ref.hpp"
#include "json/read.hpp"
#include "nn/nn.hpp"
#include "problems/control.hpp"

namespace brenvald::assemble::networks {

using brenvald::config::ActivationName;
using brenvald::problems::control::Policy;

struct MlpConfig {
    std::vector<std::uint64_t> layers;
    ActivationName activation = ActivationName::identity;
    ActivationName output_activation = ActivationName::identity;
    bool bias = false;
};

struct ElmanConfig {
    std::uint64_t inputs = 0;
    std::uint64_t hidden = 0;
    std::uint64_t outputs = 0;
    ActivationName activation = ActivationName::identity;
    ActivationName output_activation = ActivationName::identity;
    bool bias = false;
};

// Tagged by "type": "mlp" or "elman"; every key required.
struct NetworkConfig : std::variant<MlpConfig, ElmanConfig> {
    using variant::variant;
};
brenvald::json::Status read(const brenvald::json::Cursor& c, NetworkConfig& out);

// The text reading of a description: "invalid network `{}`: {}" on failure.
std::expected<NetworkConfig, std::string> read_network(std::string_view text);

// A fitness or an action that cannot be had: the message the caller raises.
using Message = std::string;

// A built network: immutable, holds no weights.
class Network {
  public:
    static std::expected<Network, Message> build(const NetworkConfig& description);

    std::size_t parameters() const;
    std::size_t inputs() const;
    std::size_t outputs() const;
    bool is_mlp() const { return kind_.index() == 0; }

    // Rows of `inputs` through the network into `outputs` (both sized by the
    // caller); an Elman network carries its context from row to row.
    std::optional<Message> forward(std::span<const double> weights, std::span<const double> inputs,
                                   std::span<double> outputs) const;
    // Lends `f` the network bound to `weights` as a control policy.
    std::optional<Message> with_policy(std::span<const double> weights,
                                       brenvald::FnRef<void(Policy&)> f) const;

  private:
    std::variant<brenvald::nn::Mlp, brenvald::nn::Elman> kind_;
};

// "the network has {} weights, not {}".
Message weight_count_message(std::size_t expected, std::size_t given);

// The native policy behind a Python `Policy`: a network with its weights here;
// other kinds of network add their own drivers.
class Driver {
  public:
    virtual ~Driver() = default;
    virtual std::size_t inputs() const = 0;
    virtual std::size_t outputs() const = 0;
    // A deep copy, taken before a task call detaches.
    virtual std::unique_ptr<Driver> clone() const = 0;
    virtual std::string repr() const = 0;
    // Lends `f` a policy made from the driver; the message when none can be made.
    virtual std::optional<Message> act(brenvald::FnRef<void(Policy&)> f) = 0;
};

class FixedDriver final : public Driver {
  public:
    FixedDriver(Network network, std::vector<double> weights)
        : network_(std::move(network)), weights_(std::move(weights)) {}

    std::size_t inputs() const override { return network_.inputs(); }
    std::size_t outputs() const override { return network_.outputs(); }
    std::unique_ptr<Driver> clone() const override { return std::make_unique<FixedDriver>(*this); }
    std::string repr() const override;
    std::optional<Message> act(brenvald::FnRef<void(Policy&)> f) override {
        return network_.with_policy(weights_, f);
    }

  private:
    Network network_;
    std::vector<double> weights_;
};

}  // namespace brenvald::assemble::networks
