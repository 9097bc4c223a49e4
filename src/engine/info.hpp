#pragma once
// Per-genome records that an evaluation may attach, kept while their genome
// lives, and the genome digest that keys them.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brenvald::engine::info {

// What a fitness function may attach to a genome. The library never looks
// inside: users derive from it and cast back with std::dynamic_pointer_cast.
struct InfoObject {
    virtual ~InfoObject() = default;
};

// Shared and thread-safe to pass around; empty means "no info".
using Info = std::shared_ptr<const InfoObject>;

// The 64-bit genome digest: one 64x64->128 multiply per value fed, then the
// SplitMix64 finaliser. Also used by migration and duplicate rejection.
class GenomeHasher {
  public:
    void write(std::uint64_t v) {
        unsigned __int128 p = static_cast<unsigned __int128>(state_ ^ v) * 0x9e3779b97f4a7c15ULL;
        state_ = static_cast<std::uint64_t>(p >> 64) ^ static_cast<std::uint64_t>(p);
    }
    std::uint64_t finish() const {
        std::uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_ = 0x243f6a8885a308d3ULL;
};

// Each genome kind declares `void feed(GenomeHasher&, const G&)` next to its
// type or in engine/digest.hpp; the digest is found by argument-dependent or
// ordinary lookup.
template <class G>
std::uint64_t digest(const G& genome) {
    GenomeHasher h;
    feed(h, genome);
    return h.finish();
}

template <class G>
struct DigestHash {
    std::size_t operator()(const G& g) const { return static_cast<std::size_t>(digest(g)); }
};

// (genome copy, info) pairs of one generation's evaluations, in candidate order.
template <class G>
using PendingInfos = std::vector<std::pair<G, Info>>;

struct Entry {
    Info info;
    std::uint64_t stamp = 0;
};

// Infos of living genomes. Keys compare with the genome kind's equality,
// which is bitwise for floating-point genes.
template <class G>
class InfoStore {
  public:
    using Map = std::unordered_map<G, Entry, DigestHash<G>>;

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::uint64_t stamp() const { return stamp_; }
    const Map& entries() const { return entries_; }

    const Entry* find(const G& genome) const {
        auto it = entries_.find(genome);
        return it == entries_.end() ? nullptr : &it->second;
    }

    // Stores a pair without the live-genome sweep (used to build a store of
    // selected genomes, stamp 0).
    void insert(G genome, Info info) {
        auto [it, fresh] = entries_.try_emplace(std::move(genome));
        it->second = Entry{std::move(info), 0};
    }

    // Takes the pending pairs (leaving the list empty, its storage kept),
    // then keeps only the entries of the live genomes.
    template <class Live>
    void update(std::vector<std::pair<G, Info>>& pending, const Live& live);

  private:
    Map entries_;
    std::uint64_t stamp_ = 0;
};

template <class G>
template <class Live>
void InfoStore<G>::update(std::vector<std::pair<G, Info>>& pending, const Live& live) {
    for (auto& [genome, info] : pending) {
        entries_.insert_or_assign(std::move(genome), Entry{std::move(info), 0});
    }
    pending.clear();
    if (entries_.empty()) return;
    ++stamp_;
    live([this](const G& genome) {
        auto it = entries_.find(genome);
        if (it != entries_.end()) it->second.stamp = stamp_;
    });
    std::erase_if(entries_, [this](const auto& kv) { return kv.second.stamp != stamp_; });
}

}  // namespace brenvald::engine::info
