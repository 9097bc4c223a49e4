#pragma once
// What every builder and adapter of a run answers: the built thing, or the
// message the caller raises as ValueError, with the settings named as the
// Python user writes them.
#include <expected>
#include <string>
#include <utility>

#include "assemble/errors.hpp"
#include "error.hpp"

namespace brenvald::assemble {

template <class T>
using Built = std::expected<T, std::string>;

}  // namespace brenvald::assemble

namespace brenvald::assemble::builders {

// A builder's result with its error rendered as `run` reports it.
template <class T>
Built<T> rendered(brenvald::Result<T> r) {
    if (!r) return std::unexpected(errors::message(std::move(r.error())));
    return std::move(*r);
}

}  // namespace brenvald::assemble::builders
