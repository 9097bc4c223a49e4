/*
 * Evaluates fully connected networks whose weights sit in one flat list, and checks how long that
 * list must be. make checks the sizes and the weight count, with compares a list's length with the
 * count from the current fields, and forward walks the list neuron by neuron in the layout the
 * count assumes. The Elman network also carries its hidden values from call to call, so the order
 * of its forward calls matters until reset.
 */
#include "nn/nn.hpp"

#include <algorithm>

#include "linalg/row_sums.hpp"
#include "math.hpp"
#include "text/fill.hpp"

namespace brenvald::nn {

namespace {

double sigmoid_of(double x) noexcept { return 1.0 / (1.0 + math::exp(-x)); }

// An empty a passes straight through, so one overflow in a chain of additions leaves the total
// empty.
std::optional<std::uint64_t> add(std::optional<std::uint64_t> a, std::uint64_t b) {
    std::uint64_t r = 0;
    if (!a || __builtin_add_overflow(*a, b, &r)) return std::nullopt;
    return r;
}

std::optional<std::uint64_t> mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Each neuron after the first layer has one weight per value of the layer before, plus b for the
// bias. Layers 2, 3, 1 with b = 1 need (2 + 1) * 3 + (3 + 1) * 1 = 13 weights. Fewer than two
// layers give 0.
std::optional<std::uint64_t> mlp_count(std::span<const std::size_t> layers, std::uint64_t b) {
    std::optional<std::uint64_t> sum = 0;
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
        std::uint64_t in = 0;
        if (__builtin_add_overflow(std::uint64_t{layers[i]}, b, &in)) return std::nullopt;
        const auto term = mul(in, layers[i + 1]);
        if (!term) return std::nullopt;
        sum = add(sum, *term);
    }
    return sum;
}

// A hidden neuron has i + h + b weights, as it also reads the previous hidden values; an output
// has h + b. For i = 2, h = 3, o = 1, b = 1 that is 3 * 6 + 1 * 4 = 22.
std::optional<std::uint64_t> elman_count(std::uint64_t i, std::uint64_t h, std::uint64_t o,
                                         std::uint64_t b) {
    std::uint64_t row = 0, out_row = 0;
    if (__builtin_add_overflow(i, h, &row) || __builtin_add_overflow(row, b, &row)) return {};
    if (__builtin_add_overflow(h, b, &out_row)) return {};
    const auto hidden = mul(h, row);
    const auto output = mul(o, out_row);
    if (!hidden || !output) return std::nullopt;
    return add(hidden, *output);
}

// The size checks of one count under its own setting name.
std::optional<Error> check_size(std::string_view setting, std::uint64_t n) {
    if (n == 0) return error::invalid_setting(setting, "must be at least 1, got 0");
    if (n > MAX_SIZE) {
        return error::invalid_setting(setting,
                                      text::fill("must be at most {} (2^24), got {}", MAX_SIZE, n));
    }
    return std::nullopt;
}

std::optional<Error> check_count(std::uint64_t expected, std::size_t given) {
    if (expected == given) return std::nullopt;
    return error::invalid_genome(text::fill("expected {} weights, got {}", expected, given));
}

// Takes the place of an overflowed count in with: no list of doubles can be that long, so
// check_count refuses the weights.
constexpr std::uint64_t WORD_MAX = UINT64_MAX;

// A layer's activation over its sums in place. The two-lane tangent gives the
// one-value function's bits at a third of its cost.
void activate_layer(Activation f, double* v, std::size_t n) {
    switch (f) {
        case Activation::Identity:
            return;
        case Activation::Tanh:
            math::lanes::tanh(v, 1, n, v);
            return;
        default:
            for (std::size_t i = 0; i < n; ++i) v[i] = activate(f, v[i]);
    }
}

// out[j] = the sum over k < m of w[j*s + k] * in[k], in order, then the bias
// weight w[j*s + m].
void neuron_sums(const double* w, std::size_t s, const double* in, std::size_t m, bool bias,
                 double* out, std::size_t n) {
    // m leaves the bias out, so it is added last, after the row's sum. Without a bias s equals m,
    // and w[j * s + m] for the last row would lie past the layer's weights, so it must not be
    // read.
    linalg::row_sums(
        n, m, [&](std::size_t j) { return w + j * s; },
        [&](const double* wj, std::size_t k) { return wj[k] * in[k]; },
        [&](std::size_t j, double sum) { out[j] = bias ? sum + w[j * s + m] : sum; });
}

}  // namespace

double activate(Activation a, double x) noexcept {
    switch (a) {
        case Activation::Identity:
            return x;
        case Activation::Tanh:
            return math::tanh(x);
        case Activation::Sigmoid:
            return sigmoid_of(x);
        case Activation::Relu:
            // NaN and -0.0 stay as they are.
            return x < 0.0 ? 0.0 : x;
        case Activation::SteepSigmoid:
            return 1.0 / (1.0 + math::exp(x * -4.9));
    }
    // Reached only by a value outside the enumerators, which then acts as Identity.
    return x;
}

Result<std::uint64_t> check_parameters(std::optional<std::uint64_t> count) {
    if (!count || *count > MAX_SIZE) {
        return fail(error::invalid_setting(
            "layers", "the network must have at most 16777216 (2^24) weights"));
    }
    return *count;
}

// ---- Multilayer perceptron -------------------------------------------------

Result<Mlp> Mlp::make(std::span<const std::uint64_t> layers, Activation activation) {
    if (layers.size() < 2) {
        return fail(error::invalid_setting(
            "layers",
            text::fill("must have an input and an output layer, got {} layers", layers.size())));
    }
    for (std::uint64_t n : layers) {
        if (auto e = check_size("layers", n)) return fail(std::move(*e));
    }
    Mlp m;
    m.layers.assign(layers.begin(), layers.end());
    m.activation = activation;
    // Counted with the bias, which is on by default; clearing it afterwards only lowers the count.
    if (auto c = check_parameters(mlp_count(m.layers, 1)); !c) return fail(std::move(c.error()));
    return m;
}

std::optional<std::uint64_t> Mlp::parameters() const { return mlp_count(layers, bias ? 1 : 0); }

Result<MlpNetwork> Mlp::with(std::span<const double> weights) const {
    if (auto e = check_count(parameters().value_or(WORD_MAX), weights.size())) {
        return fail(std::move(*e));
    }
    return MlpNetwork(*this, weights);
}

// The buffers fit the widest layer after the input, which is read straight from the caller: layers
// 4, 8, 3 give two buffers of 8. forward reads the sizes through mlp_ again, so the description
// must not change once bound.
MlpNetwork::MlpNetwork(const Mlp& mlp, std::span<const double> weights)
    : mlp_(&mlp), weights_(weights) {
    std::size_t widest = 0;
    for (std::size_t i = 1; i < mlp.layers.size(); ++i) widest = std::max(widest, mlp.layers[i]);
    scratch_[0].assign(widest, 0.0);
    scratch_[1].assign(widest, 0.0);
}

void MlpNetwork::forward(std::span<const double> input, std::span<double> output) {
    const auto& layers = mlp_->layers;
    expect(input.size() == layers.front(), "the network's inputs");
    expect(output.size() == layers.back(), "the network's outputs");
    const std::size_t b = mlp_->bias ? 1 : 0;
    const double* w = weights_.data();
    const double* in = input.data();
    const std::size_t last = layers.size() - 1;
    for (std::size_t l = 1; l <= last; ++l) {
        const std::size_t m = layers[l - 1], n = layers[l], s = m + b;
        const bool final_layer = l == last;
        // Layers alternate between the two buffers, so a layer does not overwrite values it is
        // still summing. With layers 2, 5, 4, 1, layer 1 fills scratch_[1], layer 2 reads it and
        // fills scratch_[0], and layer 3 writes to output. With just two layers, input is read
        // while output is written, so they must not overlap.
        double* out = final_layer ? output.data() : scratch_[l % 2].data();
        const Activation f = final_layer ? mlp_->output_activation : mlp_->activation;
        neuron_sums(w, s, in, m, b != 0, out, n);
        activate_layer(f, out, n);
        // Moves past this layer's n rows of s weights: for 2, 3, 1 with a bias, by 9 and then by
        // 4.
        w += n * s;
        in = out;
    }
}

// ---- Elman network ----------------------------------------------------------

Result<Elman> Elman::make(std::uint64_t inputs, std::uint64_t hidden, std::uint64_t outputs,
                          Activation activation) {
    if (auto e = check_size("inputs", inputs)) return fail(std::move(*e));
    if (auto e = check_size("hidden", hidden)) return fail(std::move(*e));
    if (auto e = check_size("outputs", outputs)) return fail(std::move(*e));
    if (auto c = check_parameters(elman_count(inputs, hidden, outputs, 1)); !c) {
        return fail(std::move(c.error()));
    }
    Elman e;
    e.inputs = inputs;
    e.hidden = hidden;
    e.outputs = outputs;
    e.activation = activation;
    return e;
}

std::optional<std::uint64_t> Elman::parameters() const {
    return elman_count(inputs, hidden, outputs, bias ? 1 : 0);
}

Result<ElmanNetwork> Elman::with(std::span<const double> weights) const {
    if (auto e = check_count(parameters().value_or(WORD_MAX), weights.size())) {
        return fail(std::move(*e));
    }
    return ElmanNetwork(*this, weights);
}

ElmanNetwork::ElmanNetwork(const Elman& elman, std::span<const double> weights)
    : elman_(&elman), weights_(weights), context_(elman.hidden, 0.0), scratch_(elman.hidden, 0.0) {}

void ElmanNetwork::forward(std::span<const double> input, std::span<double> output) {
    const Elman& e = *elman_;
    expect(input.size() == e.inputs, "the network's inputs");
    expect(output.size() == e.outputs, "the network's outputs");
    const std::size_t I = e.inputs, H = e.hidden, b = e.bias ? 1 : 0, r = I + H + b;
    const double* w = weights_.data();
    for (std::size_t j = 0; j < H; ++j) {
        const double* wj = w + j * r;
        double sum = 0.0;
        for (std::size_t k = 0; k < I; ++k) sum += wj[k] * input[k];
        for (std::size_t k = 0; k < H; ++k) sum += wj[I + k] * context_[k];
        if (b) sum += wj[I + H];
        // Sums go to scratch_ because the remaining neurons still need the old context_.
        scratch_[j] = sum;
    }
    activate_layer(e.activation, scratch_.data(), H);
    const double* wo = w + H * r;
    for (std::size_t i = 0; i < e.outputs; ++i) {
        const double* wi = wo + i * (H + b);
        double sum = 0.0;
        // Outputs read this call's hidden values, so the hidden activation must come first.
        for (std::size_t k = 0; k < H; ++k) sum += wi[k] * scratch_[k];
        if (b) sum += wi[H];
        output[i] = sum;
    }
    activate_layer(e.output_activation, output.data(), e.outputs);
    // The activated values, not the raw sums, become the next call's context.
    std::copy(scratch_.begin(), scratch_.end(), context_.begin());
}

// scratch_ can stay: forward overwrites it in full before reading it.
void ElmanNetwork::reset() { std::fill(context_.begin(), context_.end(), 0.0); }

// ---- Encodings --------------------------------------------------------------

constexpr auto describe(json::Tag<Activation>) {
    return json::names<Activation>("Identity", "Tanh", "Sigmoid", "Relu", "SteepSigmoid");
}

json::Status read(const json::Cursor& c, Activation& out) { return json::read_described(c, out); }
void write(json::Writer& w, Activation a) { json::write_described(w, a); }

void encode(serial::Writer& w, Activation a) { w.variant(static_cast<std::uint32_t>(a)); }

serial::Decoded<Activation> decode_activation(serial::Reader& r) {
    // 5 is the number of activations; a new one has to raise it and be added to the names and to
    // activate.
    auto i = r.variant(5);
    if (!i) return std::unexpected(i.error());
    return static_cast<Activation>(*i);
}

}  // namespace brenvald::nn
