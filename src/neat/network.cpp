/*
 * Builds, compares, checks, hashes and stores NEAT networks, and turns them into programs that can
 * be run. In a well-formed network the nodes are sorted by id, with inputs, bias and outputs in
 * fixed places before the hidden nodes, and the connections are sorted by innovation number. To
 * run one, ids are resolved to list indices, enabled edges are grouped by target, and each output
 * or hidden node becomes a step. The feed-forward evaluator takes the steps in topological order
 * over one array of values; the recurrent one computes them all from the previous values and keeps
 * its state between calls.
 */
#include "neat/network.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <numeric>
#include <queue>
#include <tuple>

#include "hash.hpp"
#include "text/fill.hpp"

namespace brenvald::neat::network {

namespace {
constexpr std::uint64_t U32_MAX = 0xFFFFFFFFu;
}  // namespace

constexpr auto describe(json::Tag<NodeKind>) {
    return json::names<NodeKind>("Input", "Bias", "Output", "Hidden");
}

constexpr auto describe(json::Tag<NodeGene>) {
    return json::record("struct NodeGene", json::field<&NodeGene::id>("id"),
                        json::field<&NodeGene::kind>("kind"),
                        json::field<&NodeGene::activation>("activation"))
        .ignoring_unknown();
}

constexpr auto describe(json::Tag<ConnectionGene>) {
    return json::record("struct ConnectionGene",
                        json::field<&ConnectionGene::innovation>("innovation"),
                        json::field<&ConnectionGene::from>("from"),
                        json::field<&ConnectionGene::to>("to"),
                        json::field<&ConnectionGene::weight>("weight"),
                        json::field<&ConnectionGene::enabled>("enabled"))
        .ignoring_unknown();
}

constexpr auto describe(json::Tag<Network>) {
    return json::record("struct Network", json::field<&Network::inputs>("inputs"),
                        json::field<&Network::outputs>("outputs"),
                        json::field<&Network::nodes>("nodes"),
                        json::field<&Network::connections>("connections"))
        .ignoring_unknown();
}

// Each node's id equals its place in the list. Two inputs and one output give inputs 0 and 1, bias
// 2 and output 3, with no connections.
Network Network::minimal(std::uint32_t inputs, std::uint32_t outputs, Activation activation) {
    Network n;
    n.inputs = inputs;
    n.outputs = outputs;
    // Widening the first operand keeps the sum from wrapping in 32 bits.
    n.nodes.reserve(std::size_t{inputs} + outputs + 1);
    for (std::uint32_t i = 0; i < inputs; ++i) {
        n.nodes.push_back({i, NodeKind::Input, Activation::Identity});
    }
    n.nodes.push_back({inputs, NodeKind::Bias, Activation::Identity});
    for (std::uint32_t k = 0; k < outputs; ++k) {
        n.nodes.push_back({inputs + 1 + k, NodeKind::Output, activation});
    }
    return n;
}

// The weights are laid out output by output, each with its inputs first and the bias last. With
// two inputs and two outputs there are six; weights[5] belongs to the connection from the bias,
// node 2, to the second output, node 4, and its innovation number is 5.
Network Network::fully_connected(std::uint32_t inputs, std::uint32_t outputs,
                                 std::span<const double> weights) {
    expect(weights.size() == std::uint64_t{outputs} * (std::uint64_t{inputs} + 1),
           "a weight for each input and the bias, for each output");
    Network n = minimal(inputs, outputs, Activation::SteepSigmoid);
    n.connections.reserve(weights.size());
    std::uint32_t innovation = 0;
    for (std::uint32_t k = 0; k < outputs; ++k) {
        // The bound is inclusive because the bias has the id just after the last input.
        for (std::uint32_t j = 0; j <= inputs; ++j, ++innovation) {
            n.connections.push_back({innovation, j, inputs + 1 + k, weights[innovation], true});
        }
    }
    return n;
}

// Networks are equal only if their genes match in list order. Weights are compared by their bits,
// so 0.0 and -0.0 differ, while a NaN equals one with the same bits.
bool operator==(const Network& a, const Network& b) {
    if (a.inputs != b.inputs || a.outputs != b.outputs) return false;
    if (a.nodes.size() != b.nodes.size()) return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const NodeGene &x = a.nodes[i], &y = b.nodes[i];
        if (x.id != y.id || x.kind != y.kind || x.activation != y.activation) return false;
    }
    if (a.connections.size() != b.connections.size()) return false;
    for (std::size_t i = 0; i < a.connections.size(); ++i) {
        const ConnectionGene &x = a.connections[i], &y = b.connections[i];
        if (x.innovation != y.innovation || x.from != y.from || x.to != y.to ||
            std::bit_cast<std::uint64_t>(x.weight) != std::bit_cast<std::uint64_t>(y.weight) ||
            x.enabled != y.enabled) {
            return false;
        }
    }
    return true;
}

// Returns the first fault found, nodes before connections, or nothing if the rules hold. Cycles
// and self-connections are no fault here, as the recurrent evaluator accepts them; feed_forward
// refuses them itself when enabled.
std::optional<std::string> invariant_fault(const Network& network) {
    const std::uint64_t fixed = std::uint64_t{network.inputs} + network.outputs + 1;
    if (network.nodes.size() < fixed) {
        return text::fill("{} node genes are fewer than the {} inputs, the bias and the {} outputs",
                          network.nodes.size(), network.inputs, network.outputs);
    }
    for (std::size_t i = 0; i < network.nodes.size(); ++i) {
        const NodeGene& n = network.nodes[i];
        if (i < network.inputs) {
            if (n.id != i || n.kind != NodeKind::Input) {
                return text::fill("the node gene at {} is not the input {}", i, i);
            }
        } else if (i == network.inputs) {
            if (n.id != i || n.kind != NodeKind::Bias) {
                return text::fill("the node gene at {} is not the bias {}", i, i);
            }
        } else if (i < fixed) {
            if (n.id != i || n.kind != NodeKind::Output) {
                return text::fill("the node gene at {} is not the output {}", i, i);
            }
        } else {
            if (n.kind != NodeKind::Hidden) {
                return text::fill("the node gene at {} is not a hidden node", i);
            }
            // Lookups are binary searches: ids strictly increasing.
            const std::uint32_t before = network.nodes[i - 1].id;
            // The index i is at least 1 here, because the bias is always among the fixed nodes.
            // The first hidden node is compared with the last fixed one, so with two inputs and
            // one output hidden ids start at 4 or above.
            if (n.id == before) return text::fill("the node id {} is given twice", n.id);
            if (n.id < before) {
                return text::fill("the node genes are not in order of id: {} after {}", n.id,
                                  before);
            }
        }
    }
    // The first gene, in list order, that repeats an earlier gene's (from, to)
    // pair: the evaluators would add both weights.
    std::size_t repeat = network.connections.size();
    // A repeat equal to the number of connections means none was found, as the loop below never
    // reaches that index.
    std::uint32_t repeated = 0;
    {
        std::vector<std::size_t> order(network.connections.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        const auto pair = [&](std::size_t i) {
            return std::pair{network.connections[i].from, network.connections[i].to};
        };
        // The index breaks ties, so genes sharing a pair stand next to each other with the
        // earliest in the list first.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return std::tuple{pair(a), a} < std::tuple{pair(b), b};
        });
        for (std::size_t k = 1; k < order.size(); ++k) {
            // Only the second gene of each run counts, and the lowest such index wins. For pairs
            // A, B, B, A, A the sorted order is 0, 3, 4, 1, 2: gene 3 is the candidate for A and
            // gene 2 for B, so gene 2 is reported as repeating gene 1. Disabled genes take part as
            // well.
            if (pair(order[k]) == pair(order[k - 1]) && order[k] < repeat &&
                (k < 2 || pair(order[k - 2]) != pair(order[k]))) {
                repeat = order[k];
                repeated = network.connections[order[k - 1]].innovation;
            }
        }
    }
    // The binary search is valid because the loop over the nodes has already shown the ids to be
    // increasing.
    const auto present = [&](std::uint32_t id) {
        const auto it = std::lower_bound(
            network.nodes.begin(), network.nodes.end(), id,
            [](const NodeGene& n, std::uint32_t v) { return n.id < v; });
        return it != network.nodes.end() && it->id == id;
    };
    for (std::size_t i = 0; i < network.connections.size(); ++i) {
        const ConnectionGene& c = network.connections[i];
        if (i > 0) {
            const std::uint32_t before = network.connections[i - 1].innovation;
            if (c.innovation == before) {
                return text::fill("the innovation number {} is given twice", c.innovation);
            }
            if (c.innovation < before) {
                return text::fill(
                    "the connection genes are not in order of innovation number: {} after {}",
                    c.innovation, before);
            }
        }
        for (const std::uint32_t end : {c.from, c.to}) {
            if (!present(end)) {
                return text::fill("the connection gene {} names the missing node {}",
                                  c.innovation, end);
            }
        }
        // Inputs and the bias take their values from outside: both evaluators
        // drop what a connection would bring them.
        if (c.to < network.inputs) {
            return text::fill("the connection gene {} leads into the input {}", c.innovation,
                              c.to);
        }
        if (c.to == network.inputs) {
            return text::fill("the connection gene {} leads into the bias {}", c.innovation,
                              c.to);
        }
        // The repeat is reported only when the loop gets to that gene, so faults of earlier genes,
        // and other faults of this one, come first.
        if (i == repeat) {
            return text::fill("the connection genes {} and {} both lead from node {} to node {}",
                              repeated, c.innovation, c.from, c.to);
        }
    }
    return std::nullopt;
}

void feed(hash::SipHasher13& h, const Network& network) {
    // The writer is picked by the width of the value, so anything that is neither one nor four
    // bytes wide goes through write_u64.
    for_each_value(network, [&h](auto v) {
        if constexpr (sizeof(v) == 1) {
            h.write_u8(v);
        } else if constexpr (sizeof(v) == 4) {
            h.write_u32(v);
        } else {
            h.write_u64(v);
        }
    });
}

// A new hasher is used for each call, so nothing carries over from one network to the next.
std::uint64_t sip_hash(const Network& network) {
    hash::SipHasher13 h;
    feed(h, network);
    return h.finish();
}

// ---- Encodings ----------------------------------------------------------------

json::Status read(const json::Cursor& c, Network& out) { return json::read_described(c, out); }
void write(json::Writer& w, const Network& network) { json::write_described(w, network); }

std::string to_json(const Network& network) {
    json::Writer w;
    write(w, network);
    return w.take();
}

// JSON has no number for NaN or infinity, so a network with such a weight would not read back the
// same. Disabled connections are checked too, since they are written like the others.
bool json_round_trips(const Network& network) {
    for (const ConnectionGene& c : network.connections) {
        if (!std::isfinite(c.weight)) return false;
    }
    return true;
}

// Each list is preceded by its length, and decode_network reads the fields in this same order, so
// the two must change together.
void encode(serial::Writer& w, const Network& network) {
    w.u32(network.inputs);
    w.u32(network.outputs);
    w.index(network.nodes.size());
    for (const NodeGene& n : network.nodes) {
        w.u32(n.id);
        // The kind is stored as its enumerator's value; reordering NodeKind would change the
        // meaning of saved networks.
        w.variant(static_cast<std::uint32_t>(n.kind));
        nn::encode(w, n.activation);
    }
    w.index(network.connections.size());
    for (const ConnectionGene& c : network.connections) {
        w.u32(c.innovation);
        w.u32(c.from);
        w.u32(c.to);
        w.f64(c.weight);
        w.boolean(c.enabled);
    }
}

// Rebuilds the lists as they were written and stops at the first read error. It does not call
// invariant_fault, so the order of ids and the ends of connections are not examined here.
serial::Decoded<Network> decode_network(serial::Reader& r) {
// Declares var and returns from the function if the read failed. It expands to several statements,
// so it cannot serve as the body of an if or a loop without braces.
#define BRENVALD_TAKE(var, expr)                          \
    auto var = (expr);                                    \
    if (!var) return std::unexpected(var.error());
    Network n;
    BRENVALD_TAKE(inputs, r.u32());
    BRENVALD_TAKE(outputs, r.u32());
    n.inputs = *inputs;
    n.outputs = *outputs;
    BRENVALD_TAKE(node_count, r.index());
    // The count comes from the input, so the room set aside is what reservation grants rather than
    // the count itself. push_back grows the list if more is needed.
    n.nodes.reserve(r.reservation(*node_count, 3));
    for (std::size_t i = 0; i < *node_count; ++i) {
        BRENVALD_TAKE(id, r.u32());
        // There are four node kinds, and this bound is what keeps the cast below on one of them.
        BRENVALD_TAKE(kind, r.variant(4));
        BRENVALD_TAKE(activation, nn::decode_activation(r));
        n.nodes.push_back({*id, static_cast<NodeKind>(*kind), *activation});
    }
    BRENVALD_TAKE(connection_count, r.index());
    n.connections.reserve(r.reservation(*connection_count, 12));
    for (std::size_t i = 0; i < *connection_count; ++i) {
        BRENVALD_TAKE(innovation, r.u32());
        BRENVALD_TAKE(from, r.u32());
        BRENVALD_TAKE(to, r.u32());
        BRENVALD_TAKE(weight, r.f64());
        BRENVALD_TAKE(enabled, r.boolean());
        n.connections.push_back({*innovation, *from, *to, *weight, *enabled});
    }
#undef BRENVALD_TAKE
    return n;
}

// ---- Evaluators ---------------------------------------------------------------

namespace {

// Source and target are indices into the node list, not node ids.
struct Edge {
    std::uint32_t source;
    std::uint32_t target;
    double weight;
};

// The node list's index of `id`. A binary search that stays in bounds even
// over a list that is not sorted (it then may not find the id).
std::optional<std::uint32_t> search(const std::vector<NodeGene>& nodes, std::uint64_t id) {
    // The id, if present in a sorted list, lies within [lo, hi). Each round shrinks that range, so
    // the loop ends whatever the order of the list.
    std::size_t lo = 0, hi = nodes.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (nodes[mid].id < id) {
            lo = mid + 1;
        } else if (nodes[mid].id > id) {
            hi = mid;
        } else {
            return static_cast<std::uint32_t>(mid);
        }
    }
    return std::nullopt;
}

// Node lookups by id: a table indexed by id when the ids are sorted and not
// too sparse (it then finds what the search finds), else the search.
class Lookup {
  public:
    explicit Lookup(const std::vector<NodeGene>& nodes) : nodes_(nodes) {
        bool sorted = true;
        for (std::size_t i = 1; i < nodes.size() && sorted; ++i) sorted = nodes[i - 1].id < nodes[i].id;
        if (!sorted || nodes.empty()) return;
        // Computed in 64 bits, since the largest 32-bit id plus one would wrap to 0.
        const std::uint64_t span = std::uint64_t{nodes.back().id} + 1;
        // Ties the table's size to the number of nodes rather than to the largest id. Ten nodes
        // allow a span of up to 16 * 10 + 4096 = 4256; with an id of 5000 among them, the search
        // is used.
        if (span > 16 * nodes.size() + 4096) return;
        table_.assign(span, NONE);
        for (std::size_t i = 0; i < nodes.size(); ++i) table_[nodes[i].id] = static_cast<std::uint32_t>(i);
    }

    std::optional<std::uint32_t> operator()(std::uint64_t id) const {
        // An empty table is the sign that the constructor chose the search.
        if (table_.empty()) return search(nodes_, id);
        // The id is 64 bits wide and may lie past the table, so the bound is tested before
        // indexing.
        if (id >= table_.size() || table_[id] == NONE) return std::nullopt;
        return table_[id];
    }

  private:
    // It cannot be mistaken for an index: resolve refuses more than U32_MAX nodes, so the largest
    // index is one less.
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    // Held by reference, so the node list must outlive the lookup and stay unchanged.
    const std::vector<NodeGene>& nodes_;
    std::vector<std::uint32_t> table_;
};

std::string no_node(std::uint64_t id) { return text::fill("the network has no node {}", id); }

// The checks and lookups both evaluators share.
struct Resolved {
    std::vector<Edge> edges;  // enabled connections, in connection order
    Program program;
};

// The reason of the refusal, if any; `out` is complete only without one.
std::optional<std::string> resolve(const Network& net, Resolved& out) {
    // Indices and edge offsets are stored in 32 bits further on, so larger lists are refused
    // before anything is narrowed.
    if (net.nodes.size() > U32_MAX || net.connections.size() > U32_MAX) {
        return "the network has more than 4294967295 genes";
    }
    const Lookup find(net.nodes);
    out.edges.reserve(net.connections.size());
    for (const ConnectionGene& c : net.connections) {
        // Disabled connections are dropped before their ends are looked up, so one that names a
        // missing node does not stop the network from running.
        if (!c.enabled) continue;
        const auto from = find(c.from);
        if (!from) return no_node(c.from);
        const auto to = find(c.to);
        if (!to) return no_node(c.to);
        out.edges.push_back({*from, *to, c.weight});
    }
    const auto bias = find(net.inputs);
    if (!bias) return no_node(net.inputs);
    out.program.bias = *bias;
    out.program.outputs.reserve(net.outputs);
    for (std::uint64_t k = 0; k < net.outputs; ++k) {
        // Computed in 64 bits, so an id past the 32-bit range is reported as missing instead of
        // wrapping round to another node.
        const std::uint64_t id = std::uint64_t{net.inputs} + 1 + k;
        const auto at = find(id);
        if (!at) return no_node(id);
        out.program.outputs.push_back(*at);
    }
    // Inputs are written to the first places: those must be the inputs.
    for (std::uint32_t i = 0; i < net.inputs; ++i) {
        if (i >= net.nodes.size() || net.nodes[i].id != i || net.nodes[i].kind != NodeKind::Input) {
            return no_node(i);
        }
    }
    out.program.inputs = net.inputs;
    return std::nullopt;
}

// Built in place: moving the error in trips a false uninitialised warning.
template <class T>
Result<T> refused(std::string reason) {
    return Result<T>(std::unexpect, error::InvalidGenome{std::move(reason)});
}

// Inputs and the bias get no step, so the values that activate writes for them are not
// overwritten.
bool computed(NodeKind k) { return k == NodeKind::Output || k == NodeKind::Hidden; }

// The edges into each node, in edge order: node v's are [start[v], start[v + 1]).
struct Incoming {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> sources;
    std::vector<double> weights;
};
// The targets of the edges out of each node, in edge order.
struct Outgoing {
    std::vector<std::uint32_t> start;
    std::vector<std::uint32_t> targets;
};

// Counting sorts of the edges by target (and by source when `out` is given),
// in one pass each.
void group(const std::vector<Edge>& edges, std::size_t nodes, Incoming& in, Outgoing* out) {
    in.start.assign(nodes + 1, 0);
    if (out) out->start.assign(nodes + 1, 0);
    for (const Edge& e : edges) {
        // Each count goes one place past its node, so that the running sum below turns counts into
        // starts. With three nodes and the edges 0 to 2 and 1 to 2, start becomes 0, 0, 0, 2, and
        // node 2 owns the range [0, 2).
        ++in.start[e.target + 1];
        if (out) ++out->start[e.source + 1];
    }
    for (std::size_t i = 0; i < nodes; ++i) {
        in.start[i + 1] += in.start[i];
        if (out) out->start[i + 1] += out->start[i];
    }
    in.sources.resize(edges.size());
    in.weights.resize(edges.size());
    // These copies hold the next free slot of each node and advance as edges are placed, while
    // start keeps the boundaries for later readers.
    std::vector<std::uint32_t> in_at(in.start.begin(), in.start.end() - 1), out_at;
    if (out) {
        out->targets.resize(edges.size());
        out_at.assign(out->start.begin(), out->start.end() - 1);
    }
    // Placing edges in list order keeps connection order within each group. Weighted sums are
    // therefore added up in the same order every time, which matters for floating-point results.
    for (const Edge& e : edges) {
        const std::uint32_t k = in_at[e.target]++;
        in.sources[k] = e.source;
        in.weights[k] = e.weight;
        if (out) out->targets[out_at[e.source]++] = e.target;
    }
}

// Copies the node's incoming edges to the end of the program and records their range there. A node
// without incoming edges gets an empty range, and so its activation of 0.
void add_step(Program& p, const Network& net, std::uint32_t node, const Incoming& in) {
    const auto start = static_cast<std::uint32_t>(p.sources.size());
    const std::uint32_t from = in.start[node], to = in.start[node + 1];
    p.sources.insert(p.sources.end(), in.sources.begin() + from, in.sources.begin() + to);
    p.weights.insert(p.weights.end(), in.weights.begin() + from, in.weights.begin() + to);
    p.steps.push_back(
        {node, start, static_cast<std::uint32_t>(p.sources.size()), net.nodes[node].activation});
}

// The network resolved, its enabled connections grouped by target (and by
// source where `out` is given); or the reason of the refusal.
std::optional<std::string> prepare(const Network& net, Resolved& resolved, Incoming& in,
                                   Outgoing* out) {
    if (auto e = resolve(net, resolved)) return e;
    group(resolved.edges, net.nodes.size(), in, out);
    return std::nullopt;
}

// The resolved program, a step for each computed node taken in `order`.
Program with_steps(const Network& net, Resolved& resolved, const Incoming& in,
                   std::span<const std::uint32_t> order) {
    Program& p = resolved.program;
    p.sources.reserve(resolved.edges.size());
    p.weights.reserve(resolved.edges.size());
    for (std::uint32_t v : order) {
        if (computed(net.nodes[v].kind)) add_step(p, net, v, in);
    }
    // p refers to a member of resolved, so without the move the program would be copied.
    // resolved.program must not be used afterwards.
    return std::move(p);
}

}  // namespace

Result<FeedForward> Network::feed_forward() const {
    Resolved resolved;
    Incoming in;
    Outgoing out;
    if (auto e = prepare(*this, resolved, in, &out)) return refused<FeedForward>(std::move(*e));
    const std::size_t n = nodes.size();
    // Kahn's algorithm, the smallest ready index first: the order depends on
    // the genome alone.
    std::vector<std::uint32_t> degree(n);
    // The degree counts incoming edges whose source is not yet placed. Parallel edges are counted
    // separately and also taken off separately below.
    for (std::size_t i = 0; i < n; ++i) degree[i] = in.start[i + 1] - in.start[i];
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> ready;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (degree[i] == 0) ready.push(i);
    }
    std::vector<std::uint32_t> order;
    order.reserve(n);
    while (!ready.empty()) {
        const std::uint32_t v = ready.top();
        ready.pop();
        order.push_back(v);
        for (std::uint32_t k = out.start[v]; k < out.start[v + 1]; ++k) {
            const std::uint32_t t = out.targets[k];
            if (--degree[t] == 0) ready.push(t);
        }
    }
    // A node on a cycle, or reachable from one, never gets down to degree 0, so it is missing from
    // the order. A self-connection has the same effect.
    if (order.size() < n) {
        return refused<FeedForward>(
            "the enabled connections form a cycle: not a feed-forward network");
    }
    return FeedForward(with_steps(*this, resolved, in, order), n);
}

// No ordering or cycle check is needed, because every step reads the values from before the
// update. List order will do, and the outgoing edges are not built.
Result<Recurrent> Network::recurrent() const {
    Resolved resolved;
    Incoming in;
    if (auto e = prepare(*this, resolved, in, nullptr)) return refused<Recurrent>(std::move(*e));
    const std::size_t n = nodes.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    return Recurrent(with_steps(*this, resolved, in, order), n);
}

namespace {

// Adds from left to right starting at 0.0, which is also the result for a step without edges.
double sum_of(const Program& p, const Step& s, const double* values) {
    double sum = 0.0;
    for (std::uint32_t l = s.start; l < s.end; ++l) sum += p.weights[l] * values[p.sources[l]];
    return sum;
}

}  // namespace

void FeedForward::activate(std::span<const double> input, std::span<double> output) {
    expect(input.size() == program_.inputs, "an input value per input");
    expect(output.size() == program_.outputs.size(), "an output value per output");
    double* v = values_.data();
    // The inputs occupy the first places of the value array, as resolve has checked, so they can
    // be copied in one go.
    std::copy(input.begin(), input.end(), v);
    v[program_.bias] = 1.0;
    // Results are written in place. The topological order guarantees that a computed source has
    // already been updated in this call.
    for (const Step& s : program_.steps) v[s.node] = nn::activate(s.activation, sum_of(program_, s, v));
    for (std::size_t k = 0; k < output.size(); ++k) output[k] = v[program_.outputs[k]];
}

// A signal crosses one connection per call. In a chain from input to hidden to output, the first
// call brings the input to the hidden node, and the second brings it to the output.
void Recurrent::activate(std::span<const double> input, std::span<double> output) {
    expect(input.size() == program_.inputs, "an input value per input");
    expect(output.size() == program_.outputs.size(), "an output value per output");
    double* v = values_.data();
    std::copy(input.begin(), input.end(), v);
    v[program_.bias] = 1.0;
    for (const Step& s : program_.steps) {
        // Results go to next_ so that later steps still read the old values; writing into v here
        // would make the outcome depend on the order of the steps.
        next_[s.node] = nn::activate(s.activation, sum_of(program_, s, v));
    }
    // Only nodes with a step are copied back. Swapping the two arrays instead would lose the
    // inputs and the bias, which are never written to next_.
    for (const Step& s : program_.steps) v[s.node] = next_[s.node];
    for (std::size_t k = 0; k < output.size(); ++k) output[k] = v[program_.outputs[k]];
}

// Clears what earlier calls left behind, so that the next input starts from a state of zeros. The
// bias gets its 1.0 back at the next activate.
void Recurrent::reset() {
    std::fill(values_.begin(), values_.end(), 0.0);
    std::fill(next_.begin(), next_.end(), 0.0);
}

}  // namespace brenvald::neat::network
