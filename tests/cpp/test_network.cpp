// The NEAT genome: its constructors, equality and hash, its JSON and compact
// forms, and the feed-forward and recurrent evaluators with their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hash.hpp"
#include "json/read.hpp"
#include "math.hpp"
#include "neat/network.hpp"

namespace test_network {

namespace {

using namespace brenvald;
using namespace brenvald::neat::network;
using nn::Activation;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A failed read is recorded as a non-fatal failure and an empty Network comes back, so the caller
// runs on to its own comparison, which then fails too.
Network parse(const std::string& text) {
    auto r = json::from_text<Network>(text);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().text());
    return r ? *r : Network{};
}

// One input, one output, Identity everywhere, and the given connections.
Network identity_net(std::vector<ConnectionGene> connections, std::vector<NodeGene> hidden = {}) {
    // minimal(1, 1) makes node 0 the input, 1 the bias and 2 the output, so hidden genes take ids
    // from 3 up. The given connections replace the whole list unchecked, which lets a test name
    // missing nodes.
    Network n = Network::minimal(1, 1, Activation::Identity);
    for (const NodeGene& h : hidden) n.nodes.push_back(h);
    n.connections = std::move(connections);
    return n;
}

// The network must build as feed-forward and have exactly one input and one output, because both
// spans cover a single double.
double ff1(const Network& n, double x) {
    auto ff = n.feed_forward();
    EXPECT_TRUE(ff.has_value());
    double out = 0;
    ff->activate(std::span<const double>(&x, 1), std::span<double>(&out, 1));
    return out;
}

TEST(NeatNetwork, MinimalAndFullyConnected) {
    const Network m = Network::minimal(2, 1, Activation::Tanh);
    ASSERT_EQ(m.nodes.size(), 4u);
    // Ids equal positions: inputs first, then the bias, then the outputs. The requested activation
    // goes to the output alone.
    const NodeKind kinds[] = {NodeKind::Input, NodeKind::Input, NodeKind::Bias, NodeKind::Output};
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(m.nodes[i].id, i);
        EXPECT_EQ(m.nodes[i].kind, kinds[i]);
        EXPECT_EQ(m.nodes[i].activation, i == 3 ? Activation::Tanh : Activation::Identity);
    }
    EXPECT_TRUE(m.connections.empty());

    const std::vector<double> w = {1, 2, 3, 4, 5, 6};
    const Network f = Network::fully_connected(2, 2, w);
    // The columns are innovation number, source and target. Genes run target by target with the
    // bias as the last source, so the innovation is (to - 3) * 3 + from: the link from 1 to 4 gets
    // 3 + 1 = 4.
    const std::uint32_t expected[6][3] = {{0, 0, 3}, {1, 1, 3}, {2, 2, 3},
                                          {3, 0, 4}, {4, 1, 4}, {5, 2, 4}};
    ASSERT_EQ(f.connections.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const ConnectionGene& c = f.connections[i];
        EXPECT_EQ(c.innovation, expected[i][0]);
        EXPECT_EQ(c.from, expected[i][1]);
        EXPECT_EQ(c.to, expected[i][2]);
        EXPECT_EQ(c.weight, w[i]);
        EXPECT_TRUE(c.enabled);
    }
    EXPECT_EQ(f.nodes[3].activation, Activation::SteepSigmoid);
    EXPECT_EQ(f.nodes[4].activation, Activation::SteepSigmoid);
    // Two inputs and the bias feeding two outputs need 3 * 2 = 6 weights. Five break a
    // precondition, so this throws Bug instead of returning an error.
    EXPECT_THROW(Network::fully_connected(2, 2, std::vector<double>(5, 1.0)), Bug);
}

TEST(NeatNetwork, EqualityAndHash) {
    const Network a = Network::fully_connected(2, 1, std::vector<double>{0.0, 0.0, 0.0});
    const Network b = Network::fully_connected(2, 1, std::vector<double>{-0.0, 0.0, 0.0});
    // Plain == on doubles takes 0.0 and -0.0 as equal; genome equality must tell them apart, and
    // so must the hash.
    EXPECT_FALSE(a == b);
    // The literal pins the hash itself, not just its agreement between two genomes, so a change in
    // what is hashed or in which order shows up here.
    EXPECT_EQ(hash::python_hash(sip_hash(a)), -3629114455413248573);
    EXPECT_EQ(hash::python_hash(sip_hash(b)), 561359807215698625);
    const Network c = Network::fully_connected(2, 1, std::vector<double>{1.0, 2.0, 3.0});
    EXPECT_EQ(hash::python_hash(sip_hash(c)), 2177278585611516501);
    const Network d = Network::fully_connected(1, 1, std::vector<double>{0.5, -0.25});
    EXPECT_EQ(hash::python_hash(sip_hash(d)), 8932499606726993556);
    const Network n1 = Network::fully_connected(1, 1, std::vector<double>{NaN, 0.0});
    const Network n2 = n1;
    // NaN differs from itself under plain ==, yet a genome that holds one must equal its copy and
    // hash alike, or a hash table could not find it again.
    EXPECT_TRUE(n1 == n2);
    EXPECT_EQ(sip_hash(n1), sip_hash(n2));
    // Order matters.
    Network swapped = c;
    std::swap(swapped.connections[0], swapped.connections[1]);
    EXPECT_FALSE(swapped == c);
}

TEST(NeatNetwork, JsonForms) {
    const Network c = Network::fully_connected(2, 1, std::vector<double>{1.0, 0.5, -3.0});
    const std::string text = to_json(c);
    EXPECT_TRUE(text.starts_with(
        R"({"inputs":2,"outputs":1,"nodes":[{"id":0,"kind":"Input","activation":"Identity"},)"))
        << text;
    EXPECT_TRUE(text.ends_with(R"({"innovation":2,"from":2,"to":3,"weight":-3.0,"enabled":true}]})"))
        << text;
    EXPECT_TRUE(parse(text) == c);
    // Unknown keys are ignored in every record; records may be arrays.
    const Network extra = parse(
        R"({"x":1,"inputs":1,"outputs":1,"nodes":[{"id":0,"kind":"Input","activation":"Identity","y":2},)"
        R"([1,{"Bias":null},"Identity"],{"id":2,"kind":"Output","activation":"SteepSigmoid"}],)"
        R"("connections":[[0,0,2,0.5,true],{"innovation":1,"from":1,"to":2,"weight":-0.25,"enabled":true,"z":[]}]})");
    // Node 1 and the first connection come as arrays, read by position, and the bias kind as a
    // one-member object. All of it must give the genome that the constructor makes.
    EXPECT_TRUE(extra == Network::fully_connected(1, 1, std::vector<double>{0.5, -0.25}));

    struct Case {
        std::string text;
        std::string part;
    };
    // The two bad numbers for `inputs` lie just outside u32: -1, and 4294967296 = 2^32, one past
    // the largest value. The array [0,"Input"] is one field short of a node gene.
    const Case refused[] = {
        {R"({"inputs":1,"outputs":1,"nodes":[]})", "missing field `connections`"},
        {R"({"inputs":1,"outputs":1,"nodes":[],"connections":[],"inputs":2})",
         "duplicate field `inputs`"},
        {R"({"inputs":-1,"outputs":1,"nodes":[],"connections":[]})", "u32"},
        {R"({"inputs":4294967296,"outputs":1,"nodes":[],"connections":[]})", "u32"},
        {R"({"inputs":1,"outputs":1,"nodes":[{"id":0,"kind":"Other","activation":"Identity"}],"connections":[]})",
         "unknown variant `Other`"},
        {R"({"inputs":1,"outputs":1,"nodes":[[0,"Input"]],"connections":[]})", "struct NodeGene"},
        {R"({"inputs":1,"outputs":1,"nodes":[],"connections":[[0,0,2,null,true]]})", "null"},
        {R"({"inputs":1,"outputs":1,"nodes":[],"connections":[]} x)", "trailing"},
    };
    for (const Case& k : refused) {
        auto r = json::from_text<Network>(k.text);
        ASSERT_FALSE(r.has_value()) << k.text;
        EXPECT_NE(r.error().text().find(k.part), std::string::npos) << r.error().text();
    }
    // A non-finite weight is written as null, which does not read back.
    const Network n = Network::fully_connected(1, 1, std::vector<double>{NaN, 0.0});
    EXPECT_FALSE(json_round_trips(n));
    EXPECT_TRUE(json_round_trips(c));
    EXPECT_NE(to_json(n).find("\"weight\":null"), std::string::npos);
    EXPECT_FALSE(json::from_text<Network>(to_json(n)).has_value());
}

TEST(NeatNetwork, CompactForm) {
    // Three inputs and two outputs take (3 + 1) * 2 = 8 weights. NaN and -0.0 among them test that
    // the encoding keeps both, since genome equality tells -0.0 from 0.0 and takes a NaN as equal
    // to its copy.
    Network c = Network::fully_connected(3, 2, std::vector<double>{1, 2, 3, 4, 5, NaN, -0.0, 8});
    c.connections[2].enabled = false;
    c.nodes.push_back({70000, NodeKind::Hidden, Activation::Relu});
    std::vector<std::uint8_t> bytes;
    serial::Writer w(bytes);
    encode(w, c);
    {
        serial::Reader r(bytes);
        auto back = decode_network(r);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == c);
        // Equality alone would not notice leftover bytes; the decoder must also use up exactly
        // what encode wrote.
        EXPECT_TRUE(r.at_end());
    }
    // Every truncation fails.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        serial::Reader r(std::span<const std::uint8_t>(bytes.data(), n));
        EXPECT_FALSE(decode_network(r).has_value()) << n;
    }
    // An enabled byte of 2, a kind index of 4, an activation index of 5.
    auto mutated = [&](std::size_t at, std::uint8_t v) {
        std::vector<std::uint8_t> b = bytes;
        b[at] = v;
        serial::Reader r(b);
        return decode_network(r).has_value();
    };
    // The last byte is the enabled flag of the last connection. A 0 in the same place still
    // decodes, so the 2 is refused for its value.
    EXPECT_FALSE(mutated(bytes.size() - 1, 2));
    EXPECT_TRUE(mutated(bytes.size() - 1, 0));
    // inputs, outputs, node count, then node 0: id, kind, activation.
    EXPECT_FALSE(mutated(4, 4));
    // The three leading numbers and id 0 take one byte each, which puts the kind at offset 4 and
    // the activation at offset 5. Activation indices run from 0 to 4, so 5 is the first one
    // refused.
    EXPECT_FALSE(mutated(5, 5));
}

TEST(NeatEvaluator, Values) {
    // Unconnected SteepSigmoid outputs give 0.5 for every input.
    auto ff = Network::minimal(2, 1, Activation::SteepSigmoid).feed_forward();
    ASSERT_TRUE(ff.has_value());
    for (double x : {-3.0, 0.0, 7.5}) {
        // No connection reaches the output, so its sum is 0 and the result is 1 / (1 + exp(0)) =
        // 0.5 exactly.
        const double in[2] = {x, -x};
        double out = 0;
        ff->activate(in, std::span<double>(&out, 1));
        EXPECT_EQ(out, 0.5);
    }
    const Network fc = Network::fully_connected(1, 1, std::vector<double>{0.5, -0.25});
    // The bias node feeds a constant 1, so the sum is 0.5 * 2 - 0.25 = 0.75, which the steep
    // sigmoid scales by 4.9. The literal in the next check also catches a change in math::exp,
    // which this formula would follow.
    EXPECT_EQ(ff1(fc, 2.0), 1.0 / (1.0 + math::exp(0.75 * -4.9)));
    EXPECT_EQ(ff1(fc, 2.0), 0.9752773002196243);

    // Input 0 -> hidden 5 (w 2), hidden 5 -> output 2 (w 3).
    const Network chain = identity_net({{0, 0, 5, 2.0, true}, {1, 5, 2, 3.0, true}},
                                       {{5, NodeKind::Hidden, Activation::Identity}});
    // 1.5 * 2 * 3 = 9. The hidden node stands after the output in the node list, so one pass gives
    // this only if nodes are evaluated along the connections and not in list order.
    EXPECT_EQ(ff1(chain, 1.5), 9.0);
    auto rec = chain.recurrent();
    ASSERT_TRUE(rec.has_value());
    const double x = 1.5;
    double out[4] = {};
    // Each recurrent step reads the values of the step before. In step 1 the output sees the
    // hidden node's starting 0 while that node becomes 3; from step 2 on it gives 3 * 3 = 9.
    for (double& o : out) rec->activate(std::span<const double>(&x, 1), std::span<double>(&o, 1));
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 9.0);
    EXPECT_EQ(out[2], 9.0);
    rec->reset();
    // Starting at -1 keeps an output that was not written from passing for the expected 0.
    double again = -1;
    rec->activate(std::span<const double>(&x, 1), std::span<double>(&again, 1));
    EXPECT_EQ(again, 0.0);

    // A self-connection on the output: its previous value, step by step.
    auto self = identity_net({{0, 0, 2, 1.0, true}, {1, 2, 2, 0.5, true}}).recurrent();
    ASSERT_TRUE(self.has_value());
    double values[3];
    // The output adds the input to half of its own last value: 1.5, then 1.5 + 0.75 = 2.25, then
    // 1.5 + 1.125 = 2.625.
    for (double& v : values) self->activate(std::span<const double>(&x, 1), std::span<double>(&v, 1));
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 2.25);
    EXPECT_EQ(values[2], 2.625);

    // Size preconditions are Bugs.
    double two[2] = {};
    EXPECT_THROW(ff->activate(std::span<const double>(two, 1), std::span<double>(two, 1)), Bug);
    EXPECT_THROW(ff->activate(std::span<const double>(two, 2), std::span<double>(two, 2)), Bug);
}

TEST(NeatEvaluator, Refusals) {
    const std::string cycle =
        "invalid genome: the enabled connections form a cycle: not a feed-forward network";
    const std::vector<NodeGene> two_hidden = {{3, NodeKind::Hidden, Activation::Identity},
                                              {4, NodeKind::Hidden, Activation::Identity}};
    // Nodes 3 and 4 feed each other, so no order puts each one before its reader. The recurrent
    // evaluator accepts the same genome because it reads the previous step.
    Network loop = identity_net(
        {{0, 0, 3, 1.0, true}, {1, 3, 4, 1.0, true}, {2, 4, 3, 1.0, true}, {3, 4, 2, 1.0, true}},
        two_hidden);
    struct Case {
        Network network;
        std::string ff;   // feed-forward's refusal, "" when it builds
        std::string rec;  // recurrent's
    };
    Network broken = loop;
    broken.connections[2].enabled = false;
    Network dangling = identity_net({{0, 0, 99, 1.0, true}});
    // The evaluators pass over a disabled gene, so its missing target does not stop them.
    // invariant_fault is stricter and reports such a gene.
    Network dangling_off = identity_net({{0, 0, 99, 1.0, false}});
    // Both ends are missing here, and the source is the one reported.
    Network from_missing = identity_net({{0, 98, 99, 1.0, true}});
    Network no_bias = Network::minimal(2, 1, Activation::Identity);
    no_bias.nodes.erase(no_bias.nodes.begin() + 2);
    Network no_output = Network::minimal(2, 2, Activation::Identity);
    no_output.nodes.pop_back();
    // A node that feeds itself is a cycle of length one for feed-forward, but plain memory for
    // recurrent.
    Network self_out = identity_net({{0, 2, 2, 1.0, true}});
    // Fewer nodes than inputs: the bias and the output exist, the inputs' places do not.
    Network short_list;
    short_list.inputs = 4;
    short_list.outputs = 1;
    short_list.nodes = {{4, NodeKind::Bias, Activation::Identity},
                        {5, NodeKind::Output, Activation::Identity}};
    Network misplaced = Network::minimal(2, 1, Activation::Identity);
    // Node 1 keeps its place and id, but as a hidden node it does not count as input 1.
    misplaced.nodes[1].kind = NodeKind::Hidden;
    const std::string no = "invalid genome: the network has no node ";
    const Case cases[] = {
        {loop, cycle, ""},
        {broken, "", ""},
        {dangling, no + "99", no + "99"},
        {dangling_off, "", ""},
        {from_missing, no + "98", no + "98"},
        {no_bias, no + "2", no + "2"},
        {no_output, no + "4", no + "4"},
        {self_out, cycle, ""},
        {short_list, no + "0", no + "0"},
        {misplaced, no + "1", no + "1"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        auto ff = k.network.feed_forward();
        auto rec = k.network.recurrent();
        // An empty string stands for success, so one comparison covers both a network that builds
        // and the full text of a refusal.
        EXPECT_EQ(ff ? std::string() : ff.error().text(), k.ff) << i;
        EXPECT_EQ(rec ? std::string() : rec.error().text(), k.rec) << i;
    }
}

// What a run never makes: each breach named, the first in gene order.
TEST(NeatNetwork, InvariantFault) {
    // The edits below rely on these places: nodes 0 and 1 are inputs, 2 the bias, 3 the output,
    // with hidden 7 at place 4 and hidden 9 at place 5. The genes at places 3 and 4 have
    // innovation numbers 5 and 6, the second disabled. Gaps in both numberings are allowed.
    const Network base = [] {
        Network n = Network::fully_connected(2, 1, std::vector<double>(3, 1.0));
        n.nodes.push_back({7, NodeKind::Hidden, Activation::Tanh});
        n.nodes.push_back({9, NodeKind::Hidden, Activation::Tanh});
        n.connections.push_back({5, 0, 7, 0.5, true});
        n.connections.push_back({6, 7, 3, 0.5, false});
        return n;
    }();
    using Edit = std::function<void(Network&)>;
    struct Case {
        const char* name;
        Edit edit;
        std::string expected;
    };
    // Erasing four nodes leaves 2, below the 2 + 1 + 1 = 4 fixed ones. Those are checked by place,
    // later nodes by kind and rising id. Disabled genes obey the same rules as enabled ones. A
    // hidden node's loop and links both ways between two nodes are no fault.
    const Case cases[] = {
        {"as made", [](Network&) {}, ""},
        {"too few nodes", [](Network& n) { n.nodes.erase(n.nodes.begin(), n.nodes.begin() + 4); },
         "2 node genes are fewer than the 2 inputs, the bias and the 1 outputs"},
        {"an input misplaced", [](Network& n) { n.nodes[1].kind = NodeKind::Hidden; },
         "the node gene at 1 is not the input 1"},
        {"an input renumbered", [](Network& n) { n.nodes[0].id = 7; },
         "the node gene at 0 is not the input 0"},
        {"every node an input",
         [](Network& n) {
             for (auto& g : n.nodes) g.kind = NodeKind::Input;
         },
         "the node gene at 2 is not the bias 2"},
        {"an output as hidden", [](Network& n) { n.nodes[3].kind = NodeKind::Hidden; },
         "the node gene at 3 is not the output 3"},
        {"every node twice",
         [](Network& n) { n.nodes.insert(n.nodes.end(), n.nodes.begin(), n.nodes.end()); },
         "the node gene at 6 is not a hidden node"},
        {"a hidden node twice", [](Network& n) { n.nodes[5].id = 7; },
         "the node id 7 is given twice"},
        {"hidden nodes out of order", [](Network& n) { std::swap(n.nodes[4], n.nodes[5]); },
         "the node genes are not in order of id: 7 after 9"},
        {"a hidden id among the fixed ones", [](Network& n) { n.nodes[4].id = 1; },
         "the node genes are not in order of id: 1 after 3"},
        {"an innovation twice", [](Network& n) { n.connections[1].innovation = 0; },
         "the innovation number 0 is given twice"},
        {"innovations out of order",
         [](Network& n) { std::swap(n.connections[3], n.connections[4]); },
         "the connection genes are not in order of innovation number: 5 after 6"},
        {"a missing source", [](Network& n) { n.connections[3].from = 8; },
         "the connection gene 5 names the missing node 8"},
        {"a disabled link to a missing node", [](Network& n) { n.connections[4].to = 4; },
         "the connection gene 6 names the missing node 4"},
        {"a link into an input", [](Network& n) { n.connections[3].to = 1; },
         "the connection gene 5 leads into the input 1"},
        {"a link into the bias", [](Network& n) { n.connections[3].to = 2; },
         "the connection gene 5 leads into the bias 2"},
        {"a disabled link into an input", [](Network& n) { n.connections[4].to = 0; },
         "the connection gene 6 leads into the input 0"},
        {"a pair twice", [](Network& n) { n.connections[4] = {6, 0, 3, 0.5, false}; },
         "the connection genes 0 and 6 both lead from node 0 to node 3"},
        {"a pair three times",
         [](Network& n) {
             // Genes 0, 5 and 6 now all lead from 0 to 3. The report names the first use and the
             // first repeat, so 6 is not mentioned.
             n.connections[3] = {5, 0, 3, 0.5, true};
             n.connections[4] = {6, 0, 3, 0.5, true};
         },
         "the connection genes 0 and 5 both lead from node 0 to node 3"},
        {"two pairs twice: the first repeat in gene order",
         [](Network& n) {
             // Gene 5 repeats gene 1 and gene 6 repeats gene 0. Gene 5 comes before 6, so its pair
             // is named, although gene 0 is the earliest of the four.
             n.connections[3] = {5, 1, 3, 0.5, true};
             n.connections[4] = {6, 0, 3, 0.5, true};
         },
         "the connection genes 1 and 5 both lead from node 1 to node 3"},
        {"a hidden node's loop", [](Network& n) { n.connections.push_back({8, 7, 7, 0.5, true}); },
         ""},
        {"both ways between two nodes",
         [](Network& n) { n.connections.push_back({8, 3, 7, 0.5, true}); }, ""},
    };
    for (const auto& c : cases) {
        Network n = base;
        c.edit(n);
        EXPECT_EQ(invariant_fault(n).value_or(""), c.expected) << c.name;
    }
}

}  // namespace

}  // namespace test_network
