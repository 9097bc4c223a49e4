/*
 * Writes trees, operations, the tree representation and the tree operators as bare binary fields,
 * and reads them back. The stream doesn't name its fields, so a write and its read must walk the
 * same fields in the same order and widths. Variants go out as their index, which makes the order
 * of their alternatives part of the saved form. A read stops at the first field that fails and
 * passes its error up, while a value that decodes but breaks a rule gives DecodeError::Refused.
 * Larger codecs are built on smaller ones: OpGp holds Ops, TreeMutate holds a TreeMutation or
 * Mutations.
 */
#include "gp/saved.hpp"

#include <cmath>

#include "operator/saved.hpp"

namespace brenvald::serial {

namespace {

// Turns the result of a checking constructor into a decoded value. The constructor's own error is
// dropped, so the caller sees Refused whichever rule was broken.
template <class T>
Decoded<T> accepted(Result<T> made) {
    if (!made) return fail(DecodeError::Refused);
    return std::move(*made);
}

void write_constants(Writer& w, const gp::primitives::Constants& k) {
    using C = gp::primitives::Constants;
    // read_constants expects the alternatives of Kind in this order: 0 Uniform, 1 Integers, 2
    // Choice, 3 Normal. Reordering them would make saved constants read back as another kind.
    w.variant(static_cast<std::uint32_t>(k.kind().index()));
    std::visit(
        [&](const auto& v) {
            using K = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<K, C::Uniform>) {
                w.f64(v.low);
                w.f64(v.high);
            } else if constexpr (std::is_same_v<K, C::Integers>) {
                w.i64(v.low);
                w.i64(v.high);
            } else if constexpr (std::is_same_v<K, C::Choice>) {
                // The count followed by the values is the layout that read_constants takes back as
                // a vector of doubles.
                w.index(v.values.size());
                for (double x : v.values) w.f64(x);
            } else {
                w.f64(v.mean);
                w.f64(v.deviation);
            }
        },
        k.kind());
}

Decoded<gp::primitives::Constants> read_constants(Reader& r) {
    using C = gp::primitives::Constants;
    auto i = r.variant(4);
    if (!i) return fail(i.error());
    // A placeholder; each case below either replaces it or returns an error.
    C::Kind kind{C::Uniform{0, 0}};
    switch (*i) {
        // Uniform and Normal share a layout of two doubles, so the index is looked at again
        // afterwards to tell low and high from mean and deviation.
        case 0:
        case 3: {
            auto a = r.f64();
            if (!a) return fail(a.error());
            auto b = r.f64();
            if (!b) return fail(b.error());
            if (*i == 0) {
                kind = C::Uniform{*a, *b};
            } else {
                kind = C::Normal{*a, *b};
            }
            break;
        }
        case 1: {
            auto a = r.i64();
            if (!a) return fail(a.error());
            auto b = r.i64();
            if (!b) return fail(b.error());
            kind = C::Integers{*a, *b};
            break;
        }
        // Stands for 2, Choice, and relies on r.variant(4) letting through only 0 to 3.
        default: {
            auto v = serial::read<std::vector<double>>(r);
            if (!v) return fail(v.error());
            kind = C::Choice{std::move(*v)};
            break;
        }
    }
    // Up to here the numbers have only been decoded; whether they make a valid kind is decided by
    // checked.
    return accepted(C::checked(std::move(kind)));
}

// An operation's kind, then the u16 that its `numbered` kind carries.
template <class P>
void write_numbered(Writer& w, const P& p, typename P::Kind numbered, std::uint16_t number) {
    w.variant(static_cast<std::uint32_t>(p.kind));
    // A number held by any other kind is not saved, and reads back as 0.
    if (p.kind == numbered) w.u16(number);
}

// The same read back; P has `kinds` kinds.
template <class P>
Decoded<P> read_numbered(Reader& r, std::uint32_t kinds, typename P::Kind numbered) {
    // The bound guards the cast below, so `kinds` has to match the number of enumerators in
    // P::Kind.
    auto k = r.variant(kinds);
    if (!k) return fail(k.error());
    P p{static_cast<typename P::Kind>(*k), 0};
    if (p.kind == numbered) {
        auto c = r.u16();
        if (!c) return fail(c.error());
        p = P{p.kind, *c};
    }
    return p;
}

}  // namespace

// Nodes are saved in their stored order without argument counts, so the shape of the tree can be
// recovered only together with its primitive set.
void Codec<gp::tree::Tree>::write(Writer& w, const gp::tree::Tree& t) {
    w.index(t.nodes.size());
    for (const auto& n : t.nodes) {
        if (n.constant) {
            w.variant(1);
            w.u16(n.ty);
            w.f64(n.value);
        } else {
            w.variant(0);
            w.u32(n.index);
        }
    }
}

// Restores the node list alone. Indices, types and argument counts can't be compared with a
// primitive set here, because the stream of a tree carries none; representation::validate is the
// check that takes both.
Decoded<gp::tree::Tree> Codec<gp::tree::Tree>::read(Reader& r) {
    auto n = r.index();
    if (!n) return fail(n.error());
    gp::tree::Tree t;
    // The count comes from the input, so r.reservation decides how much to reserve instead of the
    // count being used as it is. The loop still runs to the full count and ends early only when a
    // read fails.
    t.nodes.reserve(r.reservation(*n, 2));
    for (std::size_t i = 0; i < *n; ++i) {
        auto v = r.variant(2);
        if (!v) return fail(v.error());
        if (*v == 0) {
            auto index = r.u32();
            if (!index) return fail(index.error());
            t.nodes.push_back(gp::tree::Node::primitive(*index));
        } else {
            auto ty = r.u16();
            if (!ty) return fail(ty.error());
            auto value = r.f64();
            if (!value) return fail(value.error());
            t.nodes.push_back(gp::tree::Node::make_constant(*ty, *value));
        }
    }
    return t;
}

void Codec<gp::Op>::write(Writer& w, const gp::Op& op) {
    w.variant(static_cast<std::uint32_t>(op.index()));
    if (const auto* m = std::get_if<gp::regression::Math>(&op)) {
        write_numbered(w, *m, gp::regression::Math::Kind::Variable, m->column);
    } else if (const auto* l = std::get_if<gp::boolean::Logic>(&op)) {
        write_numbered(w, *l, gp::boolean::Logic::Kind::Input, l->input);
    } else {
        // A user operation is its bare u32, with no kind in front of it.
        w.u32(std::get<std::uint32_t>(op));
    }
}

Decoded<gp::Op> Codec<gp::Op>::read(Reader& r) {
    auto i = r.variant(3);
    if (!i) return fail(i.error());
    if (*i == 0) {
        // 20 here and 7 for Logic below are the numbers of kinds. A kind added to either enum
        // needs its count raised as well, or operations of that kind can be written but not read
        // back.
        auto m = read_numbered<gp::regression::Math>(r, 20, gp::regression::Math::Kind::Variable);
        if (!m) return fail(m.error());
        return gp::Op(*m);
    }
    if (*i == 1) {
        auto l = read_numbered<gp::boolean::Logic>(r, 7, gp::boolean::Logic::Kind::Input);
        if (!l) return fail(l.error());
        return gp::Op(*l);
    }
    auto u = r.u32();
    if (!u) return fail(u.error());
    return gp::Op(*u);
}

void Codec<gp::OpGp>::write(Writer& w, const gp::OpGp& gp) {
    const auto& set = gp.primitives();
    w.index(set.types().size());
    for (const auto& t : set.types()) w.text(t);
    w.index(set.size());
    // Primitives go out in index order because tree nodes refer to them by index; another order
    // would change what a saved tree means.
    for (std::uint32_t i = 0; i < set.size(); ++i) {
        const auto& p = set.primitive(i);
        w.text(p.name);
        serial::write(w, set.op(i));
        w.index(p.args.size());
        for (auto a : p.args) w.u16(a);
        w.u16(p.returns);
    }
    w.index(set.constants().size());
    for (const auto& [ty, k] : set.constants()) {
        w.u16(ty);
        write_constants(w, k);
    }
    w.u16(set.root());
    // The method and the four u64 after it come back in this order: first, last, max_depth,
    // max_size.
    w.variant(static_cast<std::uint32_t>(gp.init().method));
    w.u64(gp.init().depths.first);
    w.u64(gp.init().depths.last);
    w.u64(gp.max_depth());
    w.u64(gp.max_size());
}

Decoded<gp::OpGp> Codec<gp::OpGp>::read(Reader& r) {
    using namespace gp;
    auto types = serial::read<std::vector<std::string>>(r);
    if (!types) return fail(types.error());
    auto count = r.index();
    if (!count) return fail(count.error());
    std::vector<primitives::Primitive<Op>> prims;
    prims.reserve(r.reservation(*count, 8));
    for (std::size_t i = 0; i < *count; ++i) {
        primitives::Primitive<Op> p;
        auto name = r.text();
        if (!name) return fail(name.error());
        p.name = std::move(*name);
        auto op = serial::read<Op>(r);
        if (!op) return fail(op.error());
        // The operation sits between the name and the argument types, as in write, although it is
        // a field of the primitive like the others.
        p.value = *op;
        auto args = r.index();
        if (!args) return fail(args.error());
        p.args.reserve(r.reservation(*args, 1));
        for (std::size_t j = 0; j < *args; ++j) {
            auto a = r.u16();
            if (!a) return fail(a.error());
            p.args.push_back(*a);
        }
        auto ret = r.u16();
        if (!ret) return fail(ret.error());
        p.returns = *ret;
        prims.push_back(std::move(p));
    }
    auto kc = r.index();
    if (!kc) return fail(kc.error());
    std::vector<std::pair<primitives::Type, primitives::Constants>> constants;
    constants.reserve(r.reservation(*kc, 3));
    for (std::size_t i = 0; i < *kc; ++i) {
        auto ty = r.u16();
        if (!ty) return fail(ty.error());
        auto k = read_constants(r);
        if (!k) return fail(k.error());
        constants.emplace_back(*ty, std::move(*k));
    }
    auto root = r.u16();
    if (!root) return fail(root.error());
    // The set is rebuilt before the limits are read, since build below checks the limits and the
    // init depths over a finished set. A set that from_parts rejects ends the read here.
    auto set = primitives::PrimitiveSet<Op>::from_parts(std::move(*types), std::move(prims),
                                                        std::move(constants), *root);
    if (!set) return fail(DecodeError::Refused);
    auto method = r.variant(3);
    if (!method) return fail(method.error());
    std::uint64_t v[4];
    for (auto& x : v) {
        auto u = r.u64();
        if (!u) return fail(u.error());
        x = *u;
    }
    // The builder takes the limits before the depths, the reverse of the stream. Depths 2 to 6
    // with max_depth 17 and max_size 500 arrive as v = {2, 6, 17, 500}, so v[2] and v[3] are the
    // limits and v[0] and v[1] the depths.
    representation::GpBuilder<Op> b{std::move(*set), v[2], v[3],
                                    representation::Init{
                                        static_cast<representation::Init::Method>(*method),
                                        representation::Depths{v[0], v[1]}}};
    return accepted(std::move(b).build());
}

void Codec<gp::operators::SubtreeMutation>::write(Writer& w,
                                                   const gp::operators::SubtreeMutation& m) {
    w.u64(m.max_depth);
}

Decoded<gp::operators::SubtreeMutation> Codec<gp::operators::SubtreeMutation>::read(Reader& r) {
    auto d = r.u64();
    if (!d) return fail(d.error());
    // The bound is inclusive: 16777216 is accepted and 16777217 refused. Whether the depth suits a
    // particular representation isn't known here.
    if (*d > gp::representation::MAX_LIMIT) return fail(DecodeError::Refused);
    return gp::operators::SubtreeMutation{*d};
}

void Codec<gp::mutations::TreeMutation>::write(Writer& w, const gp::mutations::TreeMutation& m) {
    w.variant(static_cast<std::uint32_t>(m.index()));
    // Hoist (2) and Shrink (3) have no fields, so their index is the whole record.
    switch (m.index()) {
        case 0: serial::write(w, std::get<0>(m)); break;
        case 1: serial::write(w, std::get<1>(m).mode); break;
        case 4: w.f64(std::get<4>(m).sigma); break;
        default: break;
    }
}

Decoded<gp::mutations::TreeMutation> Codec<gp::mutations::TreeMutation>::read(Reader& r) {
    using namespace gp::mutations;
    auto i = r.variant(5);
    if (!i) return fail(i.error());
    switch (*i) {
        case 0: {
            // The nested codec brings its own limit on max_depth, so nothing is checked again
            // here.
            auto s = serial::read<SubtreeMutation>(r);
            if (!s) return fail(s.error());
            return TreeMutation(*s);
        }
        case 1: {
            auto mode = serial::read<op::mutate::Mode>(r);
            if (!mode) return fail(mode.error());
            return TreeMutation(PointMutation{*mode});
        }
        case 2: return TreeMutation(Hoist{});
        case 3: return TreeMutation(Shrink{});
        // Index 4, the constant mutation.
        default: {
            auto sigma = r.f64();
            if (!sigma) return fail(sigma.error());
            // As the settings require it: positive and finite.
            if (!(*sigma > 0) || !std::isfinite(*sigma)) return fail(DecodeError::Refused);
            return TreeMutation(ConstantMutation{*sigma});
        }
    }
}

void Codec<gp::mutations::Mutations>::write(Writer& w, const gp::mutations::Mutations& m) {
    // Two lists, each with its own count, matched by position: weight i belongs to mutation i.
    serial::write(w, m.mutations());
    serial::write(w, m.weights());
}

Decoded<gp::mutations::Mutations> Codec<gp::mutations::Mutations>::read(Reader& r) {
    auto ms = serial::read<std::vector<gp::mutations::TreeMutation>>(r);
    if (!ms) return fail(ms.error());
    auto ws = serial::read<std::vector<double>>(r);
    if (!ws) return fail(ws.error());
    // The two counts are read independently, so they can disagree; a mutation without a weight, or
    // a weight without a mutation, is refused before the builder sees the lists.
    if (ms->size() != ws->size()) return fail(DecodeError::Refused);
    return accepted(gp::mutations::MutationsBuilder{std::move(*ms), std::move(*ws)}.build());
}

void Codec<gp::TreeCrossover>::write(Writer& w, const gp::TreeCrossover& c) {
    w.variant(static_cast<std::uint32_t>(c.index()));
    // One-point crossover and no crossover carry no fields.
    if (c.index() == 0) w.f64(std::get<0>(c).internal_rate);
}

Decoded<gp::TreeCrossover> Codec<gp::TreeCrossover>::read(Reader& r) {
    auto i = r.variant(3);
    if (!i) return fail(i.error());
    if (*i == 0) {
        auto rate = r.f64();
        if (!rate) return fail(rate.error());
        // Written as a negated range so that NaN is refused too; 0 and 1 themselves are accepted.
        if (!(*rate >= 0 && *rate <= 1)) return fail(DecodeError::Refused);
        return gp::TreeCrossover(gp::operators::SubtreeCrossover{*rate});
    }
    if (*i == 1) return gp::TreeCrossover(gp::operators::OnePointCrossover{});
    // Index 2: monostate stands for having no crossover.
    return gp::TreeCrossover(std::monostate{});
}

void Codec<gp::TreeMutate>::write(Writer& w, const gp::TreeMutate& m) {
    // This index comes on top of the one that TreeMutation writes for itself: a single Hoist is
    // saved as variant 0, then variant 2.
    w.variant(static_cast<std::uint32_t>(m.index()));
    if (m.index() == 0) {
        serial::write(w, std::get<0>(m));
    } else {
        serial::write(w, std::get<1>(m));
    }
}

Decoded<gp::TreeMutate> Codec<gp::TreeMutate>::read(Reader& r) {
    auto i = r.variant(2);
    if (!i) return fail(i.error());
    if (*i == 0) {
        auto m = serial::read<gp::mutations::TreeMutation>(r);
        if (!m) return fail(m.error());
        return gp::TreeMutate(std::move(*m));
    }
    auto m = serial::read<gp::mutations::Mutations>(r);
    if (!m) return fail(m.error());
    return gp::TreeMutate(std::move(*m));
}

}  // namespace brenvald::serial
