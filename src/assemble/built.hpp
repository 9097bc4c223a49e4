#pragma once
// What every builder and adapter of a run answers: the built thing, or the
// message the caller raises as ValueError, with the settings named as the
// Python user writes them.
#include <expected>
#include <string>

namespace brenvald::assemble {

template <class T>
using Built = std::expected<T, std::string>;

}  // namespace brenvald::assemble
