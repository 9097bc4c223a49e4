#include "operator/saved.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "operator/operator.hpp"

namespace brenvald::serial {

namespace {

// An f64 that must pass `ok`.
template <class Ok>
Decoded<double> checked_f64(Reader& r, Ok ok) {
    auto x = r.f64();
    if (!x) return x;
    if (!ok(*x)) return fail(DecodeError::Refused);
    return x;
}

// What an operator's `make` built from the fields read, or Refused: saved
// operators keep the rules their settings were checked by.
template <class T>
Decoded<T> accepted(Result<T> made) {
    if (!made) return fail(DecodeError::Refused);
    return std::move(*made);
}

}  // namespace

// ---- mutation strength and vector crossovers -----------------------------------------

void Codec<op::mutate::Mode>::write(Writer& w, const op::mutate::Mode& m) {
    w.variant(static_cast<std::uint32_t>(m.kind()));
    if (m.kind() == op::mutate::Mode::Kind::PerGene) {
        serial::write(w, m.chance());
    } else {
        w.u64(m.count());
    }
}

Decoded<op::mutate::Mode> Codec<op::mutate::Mode>::read(Reader& r) {
    auto i = r.variant(2);
    if (!i) return fail(i.error());
    if (*i == 0) {
        auto c = serial::read<rng::Chance>(r);
        if (!c) return fail(c.error());
        return op::mutate::Mode::of_chance(*c);
    }
    auto n = r.u64();
    if (!n) return fail(n.error());
    // The setting name only names a refusal, which is not kept here.
    return accepted(op::mutate::Mode::exact("count", *n));
}

void Codec<op::crossover::ArithmeticCrossover>::write(Writer& w,
                                                      const op::crossover::ArithmeticCrossover& v) {
    serial::write(w, v.weight);
}

Decoded<op::crossover::ArithmeticCrossover> Codec<op::crossover::ArithmeticCrossover>::read(
    Reader& r) {
    auto weight = serial::read<std::optional<double>>(r);
    if (!weight) return fail(weight.error());
    if (*weight && !(0.0 <= **weight && **weight <= 1.0)) return fail(DecodeError::Refused);
    return op::crossover::ArithmeticCrossover{*weight};
}

// ---- mutations ------------------------------------------------------------------------------

void Codec<op::mutate::SelfAdaptiveMutation>::write(Writer& w,
                                                    const op::mutate::SelfAdaptiveMutation& v) {
    serial::write(w, v.learning_rate);
    w.f64(v.min_step);
}

Decoded<op::mutate::SelfAdaptiveMutation> Codec<op::mutate::SelfAdaptiveMutation>::read(Reader& r) {
    auto rate = serial::read<std::optional<double>>(r);
    if (!rate) return fail(rate.error());
    auto floor = r.f64();
    if (!floor) return fail(floor.error());
    op::mutate::SelfAdaptiveMutation m{*rate, *floor};
    if (!m.valid()) return fail(DecodeError::Refused);
    return m;
}

// ---- selections ---------------------------------------------------------------------------------

// ---- run-time choices -----------------------------------------------------------------------

void Codec<op::UniformCrossover>::write(Writer& w, const op::UniformCrossover& v) {
    w.f64(v.probability);
}

Decoded<op::UniformCrossover> Codec<op::UniformCrossover>::read(Reader& r) {
    auto p = checked_f64(r, [](double x) { return 0.0 <= x && x <= 1.0; });
    if (!p) return fail(p.error());
    return op::UniformCrossover{*p};
}

namespace {

using SelectVariant = op::AnySelect::Variant;

template <std::size_t I>
Decoded<op::AnySelect> plain_selection(Reader& r) {
    auto s = serial::read<std::variant_alternative_t<I, SelectVariant>>(r);
    if (!s) return fail(s.error());
    return op::AnySelect(std::move(*s));
}

template <std::size_t... I>
constexpr auto plain_readers(std::index_sequence<I...>) {
    return std::array{&plain_selection<I>...};
}

// The fields of a selection other than Tarpeian, by its index (0 to 7).
Decoded<op::AnySelect> read_plain(Reader& r, std::uint32_t index) {
    static constexpr auto readers = plain_readers(std::make_index_sequence<8>());
    if (index >= readers.size()) return fail(DecodeError::Refused);
    return readers[index](r);
}

static_assert(std::variant_size_v<SelectVariant> == 9);

}  // namespace

void Codec<op::AnySelect>::write(Writer& w, const op::AnySelect& v) {
    serial::write(w, v.variant());
}

// A Tarpeian's inner selection is read as an InnerSelect, which refuses a
// nested Tarpeian before its fields.
Decoded<op::AnySelect> Codec<op::AnySelect>::read(Reader& r) {
    auto v = serial::read<SelectVariant>(r);
    if (!v) return fail(v.error());
    return op::AnySelect(std::move(*v));
}

void Codec<op::InnerSelect>::write(Writer& w, const op::InnerSelect& v) {
    serial::write(w, v.get());
}

Decoded<op::InnerSelect> Codec<op::InnerSelect>::read(Reader& r) {
    auto index = r.variant(9);
    if (!index) return fail(index.error());
    // Refused here, before its fields: nesting could otherwise go as deep as
    // the input is long.
    if (*index == op::AnySelect::TARPEIAN) return fail(DecodeError::Refused);
    auto s = read_plain(r, *index);
    if (!s) return fail(s.error());
    return op::InnerSelect(std::move(*s));
}

}  // namespace brenvald::serial
