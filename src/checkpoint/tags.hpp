#pragma once
// The type tags of every saved configuration: a checkpoint holds the tag of
// the algorithm that wrote it, and resumes only into the same configuration.
#include <span>
#include <string_view>

#include "error.hpp"

namespace brenvald::checkpoint {

struct TagEntry {
    // "ga real", "local_search binary", "nsga2 integer 3", ...
    std::string_view configuration;
    std::string_view tag;
};

std::span<const TagEntry> tag_table();

// The tag of a configuration named as in the table; Bug for an unknown name.
std::string_view tag_of(std::string_view configuration);

}  // namespace brenvald::checkpoint
