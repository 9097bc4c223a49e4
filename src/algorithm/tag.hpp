#pragma once
// The alternatives of a settings variant that carry nothing derive from
// Tag<Self>: two of a kind compare equal, which the variant's comparison
// needs.
namespace brenvald::algorithm {

template <class Self>
struct Tag {
    friend bool operator==(const Self&, const Self&) { return true; }
};

}  // namespace brenvald::algorithm
