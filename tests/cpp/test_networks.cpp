// Network descriptions of the binding: reading, building with the library's
// messages, batches of rows, binding as a policy, and the fixed driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assemble/network/networks.hpp"

namespace test_networks {

namespace {

using namespace brenvald::assemble::networks;

// Takes the two steps that the refusal tests below treat apart: read_network judges the form of
// the text, build judges the sizes.
Network built(std::string_view text) {
    auto c = read_network(text);
    EXPECT_TRUE(c) << text;
    auto n = Network::build(*c);
    EXPECT_TRUE(n) << text;
    return std::move(*n);
}

constexpr const char* MLP431 =
    R"({"type":"mlp","layers":[4,3,1],"activation":"tanh","output_activation":"identity","bias":true})";

TEST(Networks, Counts) {
    const Network n = built(MLP431);
    EXPECT_EQ(n.inputs(), 4u);
    EXPECT_EQ(n.outputs(), 1u);
    // Each of the 3 hidden neurons has 4 weights and a bias, and the output has 3 and a bias: 3 *
    // 5 + 4 = 19. Without biases that is 12 + 3 = 15.
    EXPECT_EQ(n.parameters(), 19u);
    EXPECT_TRUE(n.is_mlp());
    EXPECT_EQ(built(R"({"type":"mlp","layers":[4,3,1],"activation":"tanh",
                        "output_activation":"identity","bias":false})")
                  .parameters(),
              15u);
    const Network e = built(R"({"type":"elman","inputs":4,"hidden":3,"outputs":1,
        "activation":"sigmoid","output_activation":"tanh","bias":true})");
    // Hidden neurons also read the 3 context values: 3 * (4 + 3 + 1) = 24, and the output adds 3 +
    // 1 = 4.
    EXPECT_EQ(e.parameters(), 28u);
    EXPECT_FALSE(e.is_mlp());
    // The one-member forms of a name.
    built(R"({"type":"mlp","layers":[1,1],"activation":{"tanh":null},
              "output_activation":{"relu":{}},"bias":true})");
}

TEST(Networks, ReaderRefusals) {
    // Each text breaks one rule: a field of the other type, a missing field, a name in the wrong
    // case (twice), a negative size, a number for a boolean, no type, an Elman without outputs,
    // and text after the object.
    const char* texts[] = {
        R"({"type":"mlp","layers":[4,1],"activation":"tanh","output_activation":"identity","bias":true,"hidden":3})",
        R"({"type":"mlp","layers":[4,1],"activation":"tanh","output_activation":"identity"})",
        R"({"type":"Mlp","layers":[4,1],"activation":"tanh","output_activation":"identity","bias":true})",
        R"({"type":"mlp","layers":[4,1],"activation":"Tanh","output_activation":"identity","bias":true})",
        R"({"type":"mlp","layers":[4,-1],"activation":"tanh","output_activation":"identity","bias":true})",
        R"({"type":"mlp","layers":[4,1],"activation":"tanh","output_activation":"identity","bias":1})",
        R"({"layers":[4,1],"activation":"tanh","output_activation":"identity","bias":true})",
        R"({"type":"elman","inputs":1,"hidden":1,"activation":"tanh","output_activation":"identity","bias":true})",
        R"({"type":"mlp","layers":[4,1],"activation":"tanh","output_activation":"identity","bias":true} x)",
    };
    for (const char* t : texts) {
        auto c = read_network(t);
        ASSERT_FALSE(c) << t;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(c.error().rfind("invalid network `", 0), 0u) << c.error();
    }
    // Column 103 is the closing brace, while `hidden` itself starts at column 93: the refusal is
    // placed at the end of the object, not at the key.
    EXPECT_EQ(read_network(texts[0]).error(),
              "invalid network `.`: unknown field `hidden`, expected one of `layers`, "
              "`activation`, `output_activation`, `bias` at line 1 column 103");
}

TEST(Networks, BuilderRefusals) {
    // These texts read without error and fail in build. Layers [4096,4096] without bias have
    // exactly 4096 * 4096 = 2^24 weights and are still refused, because the limit is counted as if
    // the bias were there: 4097 * 4096.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"type":"mlp","layers":[3],"activation":"tanh","output_activation":"identity","bias":true})",
         "invalid setting `layers`: must have an input and an output layer, got 1 layers"},
        {R"({"type":"mlp","layers":[2,0,1],"activation":"tanh","output_activation":"identity","bias":true})",
         "invalid setting `layers`: must be at least 1, got 0"},
        {R"({"type":"mlp","layers":[4096,4096],"activation":"tanh","output_activation":"identity","bias":false})",
         "invalid setting `layers`: the network must have at most 16777216 (2^24) weights"},
        {R"({"type":"elman","inputs":1,"hidden":0,"outputs":1,"activation":"tanh","output_activation":"identity","bias":true})",
         "invalid setting `hidden`: must be at least 1, got 0"},
        {R"({"type":"elman","inputs":1,"hidden":1,"outputs":16777217,"activation":"tanh","output_activation":"identity","bias":true})",
         "invalid setting `outputs`: must be at most 16777216 (2^24), got 16777217"},
        {R"({"type":"elman","inputs":4096,"hidden":4096,"outputs":1,"activation":"tanh","output_activation":"identity","bias":false})",
         "invalid setting `layers`: the network must have at most 16777216 (2^24) weights"},
    };
    for (const auto& c : cases) {
        auto config = read_network(c.text);
        ASSERT_TRUE(config) << c.text;
        auto n = Network::build(*config);
        ASSERT_FALSE(n) << c.text;
        EXPECT_EQ(n.error(), c.message);
    }
}

TEST(Networks, ForwardRows) {
    const Network n = built(
        R"({"type":"mlp","layers":[4,1],"activation":"identity","output_activation":"identity","bias":false})");
    const std::vector<double> w{1, 1, 1, 1};
    std::vector<double> in(10);
    // With unit weights each output is the sum of its row: 0+1+2+3 = 6 and 4+5+6+7 = 22. The
    // values 8 and 9 do not fill a row and are left out.
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<double>(i);
    std::vector<double> out(3, -1.0);
    // 10 values make 2 rows of 4; the third output place stays as it was.
    EXPECT_FALSE(n.forward(w, in, std::span<double>(out).first(2)));
    EXPECT_EQ(out, (std::vector<double>{6.0, 22.0, -1.0}));
    // forward gives back an optional message, which is empty on success.
    EXPECT_EQ(*n.forward(std::vector<double>(5), in, out), "the network has 4 weights, not 5");

    const Network e = built(R"({"type":"elman","inputs":1,"hidden":1,"outputs":1,
        "activation":"identity","output_activation":"identity","bias":true})");
    // The order is hidden from input, hidden from context, hidden bias, output weight, output
    // bias. Each row adds its 1 to the context, so three rows give 1, 2, 3.
    const std::vector<double> ew{1, 1, 0, 1, 0};
    const std::vector<double> ones(3, 1.0);
    std::vector<double> eo(3);
    // The second call must repeat the first: the context carries from row to row within a call,
    // but not from one call to the next.
    for (int call = 0; call < 2; ++call) {
        EXPECT_FALSE(e.forward(ew, ones, eo));
        EXPECT_EQ(eo, (std::vector<double>{1, 2, 3}));
    }
}

TEST(Networks, WithPolicyChecksFirst) {
    const Network n = built(MLP431);
    int calls = 0;
    // The weight count is checked before anything is bound, so on a mismatch the callback does not
    // run at all. With 19 weights it runs exactly once.
    auto m = n.with_policy(std::vector<double>(20), [&](Policy&) { ++calls; });
    EXPECT_EQ(*m, "the network has 19 weights, not 20");
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(n.with_policy(std::vector<double>(19), [&](Policy&) { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(Networks, FixedDriver) {
    const Network e = built(R"({"type":"elman","inputs":1,"hidden":1,"outputs":1,
        "activation":"identity","output_activation":"identity","bias":true})");
    // GCC 12 takes the moved-from copy of the Elman for an Mlp when it
    // destroys it, and the Mlp's vector for uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    FixedDriver d(e, {1, 1, 0, 1, 0});
#pragma GCC diagnostic pop
    EXPECT_EQ(d.repr(), "<policy of an Elman of 5 weights>");
    EXPECT_EQ(FixedDriver(built(MLP431), std::vector<double>(19)).repr(),
              "<policy of an Mlp of 19 weights>");
    // Every act binds anew: the context starts from zero each time.
    auto copy = d.clone();
    // The original acts, then its clone, then the original again, and each must see 1 and 2. The
    // context therefore carries between two calls inside one act, but neither into the next act
    // nor between a driver and its clone.
    for (Driver* driver : {static_cast<Driver*>(&d), copy.get(), static_cast<Driver*>(&d)}) {
        std::vector<double> seen;
        EXPECT_FALSE(driver->act([&](Policy& p) {
            const double in[1] = {1.0};
            double out[1];
            p.act(in, out);
            seen.push_back(out[0]);
            p.act(in, out);
            seen.push_back(out[0]);
        }));
        EXPECT_EQ(seen, (std::vector<double>{1, 2}));
    }
}

}  // namespace

}  // namespace test_networks
