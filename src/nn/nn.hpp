#pragma once
// The small neural-network kit: the activation functions of every network,
// and two fixed-topology networks whose weights are a flat list of reals (a
// multilayer perceptron and an Elman network). A description is checked once
// and holds only sizes, flags and activations; `with` binds it to a weight
// list, giving a network that is also a controller of the pole tasks.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "error.hpp"
#include "json/read.hpp"
#include "problems/control.hpp"
#include "serial/encoding.hpp"

namespace brenvald::nn {

// The index is the saved variant index.
enum class Activation : std::uint8_t { Identity, Tanh, Sigmoid, Relu, SteepSigmoid };

double activate(Activation a, double x) noexcept;

inline constexpr std::uint64_t MAX_SIZE = 16777216;  // 2^24, layers and weights alike

// The weight count or the limit's error (also for an overflow).
Result<std::uint64_t> check_parameters(std::optional<std::uint64_t> count);

class MlpNetwork;
class ElmanNetwork;

struct Mlp {
    std::vector<std::size_t> layers;
    bool bias = true;
    Activation activation = Activation::Identity;
    Activation output_activation = Activation::Identity;

    static Result<Mlp> make(std::span<const std::uint64_t> layers, Activation activation);
    std::optional<std::uint64_t> parameters() const;
    std::size_t inputs() const { return layers.front(); }
    std::size_t outputs() const { return layers.back(); }
    Result<MlpNetwork> with(std::span<const double> weights) const;
};

struct Elman {
    std::size_t inputs = 0;
    std::size_t hidden = 0;
    std::size_t outputs = 0;
    Activation activation = Activation::Identity;
    Activation output_activation = Activation::Identity;
    bool bias = true;

    static Result<Elman> make(std::uint64_t inputs, std::uint64_t hidden, std::uint64_t outputs,
                              Activation activation);
    std::optional<std::uint64_t> parameters() const;
    Result<ElmanNetwork> with(std::span<const double> weights) const;
};

// A description bound to its weights; both are borrowed and must outlive it.
class MlpNetwork final : public problems::control::Policy {
  public:
    MlpNetwork(const Mlp& mlp, std::span<const double> weights);
    // Sizes must be the network's: a mismatch is a Bug.
    void forward(std::span<const double> input, std::span<double> output);
    void act(std::span<const double> observation, std::span<double> action) override {
        forward(observation, action);
    }
    void reset() override {}

  private:
    const Mlp* mlp_;
    std::span<const double> weights_;
    std::vector<double> scratch_[2];
};

class ElmanNetwork final : public problems::control::Policy {
  public:
    ElmanNetwork(const Elman& elman, std::span<const double> weights);
    void forward(std::span<const double> input, std::span<double> output);
    void act(std::span<const double> observation, std::span<double> action) override {
        forward(observation, action);
    }
    void reset() override;

  private:
    const Elman* elman_;
    std::span<const double> weights_;
    std::vector<double> context_;
    std::vector<double> scratch_;
};

// JSON: "Identity", ..., or a one-member object of such a name and null.
json::Status read(const json::Cursor& c, Activation& out);
void write(json::Writer& w, Activation a);
// Compact encoding: the variant index.
void encode(serial::Writer& w, Activation a);
serial::Decoded<Activation> decode_activation(serial::Reader& r);

}  // namespace brenvald::nn
