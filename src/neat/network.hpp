#pragma once
// The NEAT genome: typed nodes and weighted connections, its two evaluators
// (feed-forward in a topological order, recurrent one synchronous step per
// call), its JSON and compact forms, equality and hash.
//
// Node ids: inputs 0..I-1, the bias I, outputs I+1..I+O, hidden above.
// Genomes made here or by NEAT's operators keep the nodes sorted by id, the
// input, bias and output nodes first, and the connections by innovation.
// The readers check none of that; invariant_fault does, for networks from
// outside.
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/read.hpp"
#include "nn/nn.hpp"
#include "serial/encoding.hpp"

namespace brenvald::hash {
class SipHasher13;
}

namespace brenvald::neat::network {

using nn::Activation;

// The index is the saved variant index.
enum class NodeKind : std::uint8_t { Input, Bias, Output, Hidden };

struct NodeGene {
    std::uint32_t id = 0;
    NodeKind kind = NodeKind::Input;
    // Input and bias nodes carry Identity, which no evaluator applies.
    Activation activation = Activation::Identity;
};

struct ConnectionGene {
    std::uint32_t innovation = 0;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    double weight = 0.0;
    bool enabled = true;  // a disabled connection carries no signal
};

class FeedForward;
class Recurrent;

struct Network {
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    std::vector<NodeGene> nodes;
    std::vector<ConnectionGene> connections;

    // The input, bias and output nodes; no connections.
    static Network minimal(std::uint32_t inputs, std::uint32_t outputs, Activation activation);
    // SteepSigmoid outputs, each fed by every input and the bias: weights
    // output by output, the inputs' then the bias's; `weights` holds
    // outputs × (inputs + 1) values (a Bug otherwise).
    static Network fully_connected(std::uint32_t inputs, std::uint32_t outputs,
                                   std::span<const double> weights);

    // InvalidGenome "the network has no node {}" (endpoints of the enabled
    // connections, the bias, the outputs, the inputs' places), or for
    // feed_forward "the enabled connections form a cycle: not a
    // feed-forward network".
    Result<FeedForward> feed_forward() const;
    Result<Recurrent> recurrent() const;

    // Field by field, weights by their bits.
    friend bool operator==(const Network& a, const Network& b);
};

// The first invariant a network read from outside breaks, if any: node ids
// strictly increasing with the inputs, the bias and the outputs first in
// their places and hidden nodes after them; innovation numbers strictly
// increasing; every connection's ends present, none ending at an input or
// the bias, and no (from, to) pair given twice.
std::optional<std::string> invariant_fault(const Network& network);

// The genome's value sequence, each value at its own width (u8, u32 or
// u64): counts, then each node's id, kind and activation, then each
// connection's fields (the weight's bits). One order for every hash.
template <class F>
void for_each_value(const Network& network, F&& f) {
    f(network.inputs);
    f(network.outputs);
    f(std::uint64_t{network.nodes.size()});
    for (const NodeGene& n : network.nodes) {
        f(n.id);
        f(static_cast<std::uint64_t>(n.kind));
        f(static_cast<std::uint64_t>(n.activation));
    }
    f(std::uint64_t{network.connections.size()});
    for (const ConnectionGene& c : network.connections) {
        f(c.innovation);
        f(c.from);
        f(c.to);
        f(std::bit_cast<std::uint64_t>(c.weight));
        f(std::uint8_t{c.enabled ? std::uint8_t{1} : std::uint8_t{0}});
    }
}

void feed(hash::SipHasher13& h, const Network& network);
// SipHash-1-3 with a zero key over that sequence.
std::uint64_t sip_hash(const Network& network);

// JSON: {"inputs","outputs","nodes":[{"id","kind","activation"}],
// "connections":[{"innovation","from","to","weight","enabled"}]}; every key
// required, unknown keys ignored, a record also as the array of its values.
// A non-finite weight is written as null, which the reader refuses.
json::Status read(const json::Cursor& c, Network& out);
void write(json::Writer& w, const Network& network);
std::string to_json(const Network& network);
// Whether every weight is finite, so that the JSON text reads back.
bool json_round_trips(const Network& network);

// Compact encoding: varint counts and ids, variant indices, 8-byte weights.
void encode(serial::Writer& w, const Network& network);
serial::Decoded<Network> decode_network(serial::Reader& r);

// One computed node: its index in the node list, its range of links and its
// activation.
struct Step {
    std::uint32_t node = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    Activation activation = Activation::Identity;
};

// The program shared by both evaluators: ids resolved to node indices once.
struct Program {
    std::vector<Step> steps;
    std::vector<std::uint32_t> sources;  // links: source node index ...
    std::vector<double> weights;         // ... and weight, grouped by step
    std::vector<std::uint32_t> outputs;  // node index of each output, in order
    std::size_t inputs = 0;
    std::uint32_t bias = 0;
};

// Every node computed once per call, in a topological order.
class FeedForward {
  public:
    explicit FeedForward(Program program, std::size_t nodes)
        : program_(std::move(program)), values_(nodes, 0.0) {}

    std::size_t inputs() const { return program_.inputs; }
    std::size_t outputs() const { return program_.outputs.size(); }
    // `input` holds inputs() values and `output` outputs() places (a Bug otherwise).
    void activate(std::span<const double> input, std::span<double> output);

  private:
    Program program_;
    std::vector<double> values_;
};

// One synchronous step per call: every sum reads the previous call's values.
class Recurrent {
  public:
    explicit Recurrent(Program program, std::size_t nodes)
        : program_(std::move(program)), values_(nodes, 0.0), next_(nodes, 0.0) {}

    std::size_t inputs() const { return program_.inputs; }
    std::size_t outputs() const { return program_.outputs.size(); }
    void activate(std::span<const double> input, std::span<double> output);
    // Every node back to 0, as when built.
    void reset();

  private:
    Program program_;
    std::vector<double> values_;
    std::vector<double> next_;
};

}  // namespace brenvald::neat::network
