#pragma once
// One callable from several lambdas, for std::visit over a variant.

namespace brenvald {

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};

}  // namespace brenvald
