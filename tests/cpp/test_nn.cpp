// The network kit: activations, the two descriptions with their checks and
// weight counts, the bound networks' forward passes, and the encodings of
// an activation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "math.hpp"
#include "nn/nn.hpp"

namespace test_nn {

namespace {

using namespace brenvald;
using nn::Activation;

const double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(NnActivation, Values) {
    // The extremes must saturate cleanly: exp(1000) overflows to infinity and 1 / infinity is 0,
    // while exp(-1000) underflows to 0 and leaves 1.
    EXPECT_EQ(nn::activate(Activation::Sigmoid, -1000.0), 0.0);
    EXPECT_EQ(nn::activate(Activation::Sigmoid, 1000.0), 1.0);
    EXPECT_EQ(nn::activate(Activation::Sigmoid, 0.0), 0.5);
    EXPECT_EQ(nn::activate(Activation::SteepSigmoid, 0.0), 0.5);
    EXPECT_EQ(nn::activate(Activation::SteepSigmoid, 1.0), 1.0 / (1.0 + math::exp(-4.9)));
    EXPECT_EQ(nn::activate(Activation::Tanh, 0.5), math::tanh(0.5));
    EXPECT_EQ(nn::activate(Activation::Identity, -3.5), -3.5);
    EXPECT_EQ(nn::activate(Activation::Relu, -2.0), 0.0);
    EXPECT_EQ(nn::activate(Activation::Relu, 2.0), 2.0);
    const double minus_zero = nn::activate(Activation::Relu, -0.0);
    EXPECT_EQ(minus_zero, 0.0);
    // 0.0 and -0.0 compare equal, so the check above cannot see the sign. Relu has to hand -0.0
    // through as it is, and NaN as well.
    EXPECT_TRUE(std::signbit(minus_zero));
    EXPECT_TRUE(std::isnan(nn::activate(Activation::Relu, NaN)));
}

struct Refusal {
    std::vector<std::uint64_t> layers;
    std::string text;
};

TEST(NnMlp, RefusalsInOrder) {
    // Sizes are judged entry by entry before the weights are counted. The five layers of 2^24
    // would need products of 2^48, four of them, and the refusal must be the same as for any count
    // over the limit.
    const Refusal cases[] = {
        {{3}, "invalid setting `layers`: must have an input and an output layer, got 1 layers"},
        {{}, "invalid setting `layers`: must have an input and an output layer, got 0 layers"},
        {{2, 0, 1}, "invalid setting `layers`: must be at least 1, got 0"},
        {{16777217, 1}, "invalid setting `layers`: must be at most 16777216 (2^24), got 16777217"},
        // Entry by entry: the zero comes first.
        {{0, 16777217}, "invalid setting `layers`: must be at least 1, got 0"},
        {{4096, 4096, 4096},
         "invalid setting `layers`: the network must have at most 16777216 (2^24) weights"},
        // Counted with the bias: 4097 * 4096 > 2^24.
        {{4096, 4096},
         "invalid setting `layers`: the network must have at most 16777216 (2^24) weights"},
        // Products that overflow a word are refused too.
        {{16777216, 16777216, 16777216, 16777216, 16777216},
         "invalid setting `layers`: the network must have at most 16777216 (2^24) weights"},
    };
    for (const auto& c : cases) {
        auto m = nn::Mlp::make(c.layers, Activation::Tanh);
        ASSERT_FALSE(m) << c.text;
        EXPECT_EQ(m.error().text(), c.text);
    }
}

TEST(NnElman, RefusalsInOrder) {
    // The three sizes are checked in the order inputs, hidden, outputs, so the row of zeros
    // reports `inputs`. A hidden layer of 4096 reads itself: (1 + 4096 + 1) * 4096 = 16785408 is
    // over 2^24. That refusal names `layers`, although an Elman has no such setting.
    struct Case {
        std::uint64_t i, h, o;
        std::string text;
    } cases[] = {
        {0, 0, 0, "invalid setting `inputs`: must be at least 1, got 0"},
        {1, 0, 0, "invalid setting `hidden`: must be at least 1, got 0"},
        {1, 1, 0, "invalid setting `outputs`: must be at least 1, got 0"},
        {16777217, 1, 1, "invalid setting `inputs`: must be at most 16777216 (2^24), got 16777217"},
        {1, 16777217, 1, "invalid setting `hidden`: must be at most 16777216 (2^24), got 16777217"},
        {1, 1, 16777217,
         "invalid setting `outputs`: must be at most 16777216 (2^24), got 16777217"},
        {1, 4096, 1,
         "invalid setting `layers`: the network must have at most 16777216 (2^24) weights"},
    };
    for (const auto& c : cases) {
        auto e = nn::Elman::make(c.i, c.h, c.o, Activation::Tanh);
        ASSERT_FALSE(e) << c.text;
        EXPECT_EQ(e.error().text(), c.text);
    }
}

TEST(NnParameters, Counts) {
    auto m = nn::Mlp::make(std::vector<std::uint64_t>{4, 3, 1}, Activation::Tanh);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->bias);
    EXPECT_EQ(m->output_activation, Activation::Identity);
    EXPECT_EQ(m->parameters(), 19u);
    // The count follows the current fields: dropping the bias takes away one weight for each of
    // the 3 + 1 neurons, 19 - 4 = 15.
    m->bias = false;
    EXPECT_EQ(m->parameters(), 15u);
    auto e = nn::Elman::make(4, 3, 1, Activation::Sigmoid);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->parameters(), 28u);
    // The largest network the limit allows, with the bias counted.
    EXPECT_TRUE(nn::Mlp::make(std::vector<std::uint64_t>{4095, 4096}, Activation::Tanh));
    // The pair above is exactly at the limit, (4095 + 1) * 4096 = 2^24. A count of zero passes,
    // while an absent count is refused.
    EXPECT_EQ(nn::check_parameters(0).value(), 0u);
    EXPECT_FALSE(nn::check_parameters(std::nullopt));
}

TEST(NnMlp, WithChecksTheWeightCount) {
    auto m = nn::Mlp::make(std::vector<std::uint64_t>{4, 3, 1}, Activation::Tanh);
    std::vector<double> w(18, 0.0);
    // A wrong number of weights comes back as an error, unlike the wrong span sizes in forward,
    // which throw Bug.
    auto bound = m->with(w);
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().text(), "invalid genome: expected 19 weights, got 18");
}

TEST(NnMlp, Forward) {
    auto m = nn::Mlp::make(std::vector<std::uint64_t>{1, 1}, Activation::Tanh);
    const std::vector<double> w{2.0, 3.0};
    auto net = m->with(w);
    double out[1];
    const double in[1] = {5.0};
    net->forward(in, out);
    // 2 * 5 + 3 = 13: the bias weight comes last. With no hidden layer the given tanh is not used,
    // since the output defaults to Identity.
    EXPECT_EQ(out[0], 13.0);
    // Two layers, tanh hidden: each sum in order, the bias last.
    auto m2 = nn::Mlp::make(std::vector<std::uint64_t>{4, 3, 1}, Activation::Tanh);
    std::vector<double> w2(19);
    for (std::size_t i = 0; i < w2.size(); ++i) w2[i] = static_cast<double>(i) / 10.0;
    auto net2 = m2->with(w2);
    const double x[4] = {1, 2, 3, 4};
    net2->forward(x, out);
    double h[3];
    // Hidden neuron j owns weights 5j to 5j + 4, four for the inputs and then its bias. For j = 1
    // these are 0.5 to 0.9, so its sum is about 0.5 + 1.2 + 2.1 + 3.2 + 0.9 = 7.9. The output
    // neuron follows at 15 with its bias at 18. The additions must keep this order, because the
    // result is compared exactly.
    for (int j = 0; j < 3; ++j) {
        double s = 0.0;
        for (int k = 0; k < 4; ++k) s += w2[j * 5 + k] * x[k];
        s += w2[j * 5 + 4];
        h[j] = math::tanh(s);
    }
    double y = 0.0;
    for (int k = 0; k < 3; ++k) y += w2[15 + k] * h[k];
    y += w2[18];
    EXPECT_EQ(out[0], y);
    // The literal also catches a change in math::tanh, which the hand computation would follow.
    EXPECT_EQ(out[0], 6.575511846690302);
    // Nothing persists: reset changes nothing, a second pass is the same.
    net2->reset();
    double again[1];
    net2->forward(x, again);
    EXPECT_EQ(again[0], out[0]);
}

TEST(NnMlp, ForwardSumsEachNeuronInOrder) {
    // Layers wider than four neurons, with a remainder; tanh on the hidden layer.
    const std::vector<std::uint64_t> layers{3, 9, 6, 2};
    auto m = nn::Mlp::make(layers, Activation::Tanh);
    // The count is 4 * 9 + 10 * 6 + 7 * 2 = 110. The hidden widths 9 and 6 leave remainders of 1
    // and 2 when divided by four.
    std::vector<double> w(*m->parameters());
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = std::sin(1.7 * static_cast<double>(i)) * 0.8;
    auto net = m->with(w);
    const double x[3] = {0.3, -1.1, 2.5};
    double out[2];
    net->forward(x, out);
    std::vector<double> in(x, x + 3);
    std::size_t at = 0;
    // `at` walks the weights once, layer by layer and neuron by neuron, each bias after its
    // inputs, and must end exactly at the last weight. The output layer skips tanh.
    for (std::size_t l = 1; l < layers.size(); ++l) {
        std::vector<double> next(layers[l]);
        for (std::size_t j = 0; j < layers[l]; ++j) {
            double s = 0.0;
            for (std::size_t k = 0; k < in.size(); ++k) s += w[at++] * in[k];
            s += w[at++];
            next[j] = l + 1 == layers.size() ? s : math::tanh(s);
        }
        in = next;
    }
    EXPECT_EQ(at, w.size());
    // Exact equality holds only if forward adds each neuron's terms in this same order, since
    // floating-point addition depends on it.
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[1], in[1]);
}

TEST(NnMlp, ForwardSizesArePreconditions) {
    auto m = nn::Mlp::make(std::vector<std::uint64_t>{2, 1}, Activation::Tanh);
    const std::vector<double> w(3, 1.0);
    auto net = m->with(w);
    double in3[3] = {}, in2[2] = {}, out1[1], out2[2];
    // The network takes 2 inputs and gives 1 output; this call has one input too many, the next
    // one output too many.
    EXPECT_THROW(net->forward(in3, out1), Bug);
    EXPECT_THROW(net->forward(in2, out2), Bug);
}

TEST(NnElman, ContextCarriesAndResets) {
    auto e = nn::Elman::make(1, 1, 1, Activation::Identity);
    // The order is hidden from input, hidden from context, hidden bias, output weight, output
    // bias. The context starts at 0 and each pass adds the input 1 to it, giving 1, 2, 3.
    const std::vector<double> w{1, 1, 0, 1, 0};
    auto net = e->with(w);
    const double in[1] = {1.0};
    double out[1];
    for (double expected : {1.0, 2.0, 3.0}) {
        net->forward(in, out);
        EXPECT_EQ(out[0], expected);
    }
    net->reset();
    // act goes on from the same context as forward, so after the reset it starts again at 1.
    net->act(in, out);
    EXPECT_EQ(out[0], 1.0);
    // Without bias the count shrinks and the order stays.
    e->bias = false;
    // The two biases go, leaving input, context and output weights: 5 - 2 = 3. The old five
    // weights no longer bind.
    EXPECT_EQ(e->parameters(), 3u);
    EXPECT_FALSE(e->with(w));
}

TEST(NnActivation, Json) {
    // An empty `read` means that the text must be refused. A name may stand alone or as the key of
    // a one-member object; its case must match, and a number is not taken as an index.
    struct Case {
        const char* text;
        std::optional<Activation> read;
    } cases[] = {
        {R"("SteepSigmoid")", Activation::SteepSigmoid},
        {R"({"SteepSigmoid": null})", Activation::SteepSigmoid},
        {R"("Identity")", Activation::Identity},
        {R"("Relu")", Activation::Relu},
        {R"("steepsigmoid")", std::nullopt},
        {R"("tanh")", std::nullopt},
        {"3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = json::from_text<Activation>(c.text);
        ASSERT_EQ(r.has_value(), c.read.has_value()) << c.text;
        if (r) {
            EXPECT_EQ(*r, *c.read) << c.text;
        }
    }
    auto r = json::from_text<Activation>(R"("steepsigmoid")");
    EXPECT_EQ(r.error().message,
              "unknown variant `steepsigmoid`, expected one of `Identity`, `Tanh`, `Sigmoid`, "
              "`Relu`, `SteepSigmoid`");
    json::Writer w;
    nn::write(w, Activation::Tanh);
    EXPECT_EQ(w.take(), "\"Tanh\"");
}

TEST(NnActivation, Compact) {
    // Each activation takes one byte holding its enum value, 0 to 4. Renumbering the enum would
    // change the meaning of bytes already written, and 5 below is the first index past the end.
    for (std::uint8_t i = 0; i < 5; ++i) {
        std::vector<std::uint8_t> bytes;
        serial::Writer w(bytes);
        nn::encode(w, static_cast<Activation>(i));
        ASSERT_EQ(bytes, std::vector<std::uint8_t>{i});
        serial::Reader r(bytes);
        EXPECT_EQ(nn::decode_activation(r).value(), static_cast<Activation>(i));
    }
    const std::vector<std::uint8_t> five{5};
    serial::Reader r(five);
    EXPECT_FALSE(nn::decode_activation(r));
}

}  // namespace

}  // namespace test_nn
