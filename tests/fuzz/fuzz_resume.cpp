// A run resumed from a crafted checkpoint: the settings are those of a seed
// (the caller's own), the file's bytes are the attacker's.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assemble/run/host.hpp"
#include "checkpoint/saved.hpp"
#include "config/run.hpp"

namespace A = brenvald::assemble;
namespace ck = brenvald::checkpoint;

namespace {

// Looks up a checkpoint's settings text to get the same settings with a stop rule added. Seeds
// with equal settings share one entry.
std::map<std::string, std::string> known;  // settings text -> config text
std::shared_ptr<std::atomic<bool>> abort_flag;
std::uint64_t seen = 0;
// The real bound on a run's length: the configs built below allow 100000 generations, so that a
// restored generation count does not end the run at once, and the abort flag stops it after three
// observed ones.
constexpr std::uint64_t GENERATIONS = 3;

void note_generation() {
    if (++seen >= GENERATIONS) abort_flag->store(true);
}

// Squared distance of the genes from 2, so genes {2, 3, 0} score 0 + 1 + 4 = 5. A genome type
// without a genes member gets a constant 1, which lets one template serve all the genome kinds.
template <class G>
double score(const G& g) {
    if constexpr (requires { g.genes; }) {
        double s = 0;
        for (auto v : g.genes) s += (static_cast<double>(v) - 2.0) * (static_cast<double>(v) - 2.0);
        return s;
    } else {
        return 1.0;
    }
}

template <class G>
class Fit final : public brenvald::engine::FitnessFunction<G> {
  public:
    brenvald::engine::Value evaluate(const G& g) const override {
        return brenvald::engine::Value::of_score(score(g));
    }
};

template <class G>
class MultiFit final : public brenvald::multi::engine::MultiFitnessFunction<G> {
  public:
    explicit MultiFit(std::size_t m) : m_(m) {}
    brenvald::multi::engine::MultiValue evaluate(const G& g) const override {
        std::vector<double> v(m_);
        const double s = score(g);
        // Odd objectives fall as the score grows and even ones rise, so they conflict: a score of
        // 5 gives 5, 0, 15, -10 for the first four.
        for (std::size_t j = 0; j < m_; ++j) v[j] = s + static_cast<double>(j) * (j % 2 ? -s : s);
        return brenvald::multi::engine::MultiValue::of_scores(v);
    }

  private:
    std::size_t m_;
};

// Supplies one genome kind with its fitness functions and counts generations through the shared
// counter, so single- and multi-objective runs stop by the same rule.
template <class G>
class GH final : public A::GenomeHost<G> {
  public:
    std::unique_ptr<brenvald::engine::FitnessFunction<G>> fitness() override {
        return std::make_unique<Fit<G>>();
    }
    std::unique_ptr<brenvald::multi::engine::MultiFitnessFunction<G>> multi_fitness(
        std::size_t m) override {
        return std::make_unique<MultiFit<G>>(m);
    }
    void observe(const brenvald::engine::GenerationView<G>&) override { note_generation(); }
    void observe(const brenvald::multi::engine::MultiSnapshot<G>&, std::size_t) override {
        note_generation();
    }
};

// Holds a host for each genome kind, because the seed's settings decide which kind a run asks for.
class FuzzHost final : public A::Host {
  public:
    GH<A::Reals> reals;
    GH<A::AdaptiveReals> adaptive;
    GH<A::Integers> integers;
    GH<A::Order> order;
    GH<A::Bits> bits;
    GH<A::Network> networks;
    GH<A::Tree> trees;
    // A continuation runs with a stage callback, as its runs must.
    bool stages = false;
    bool has_on_stage() const override { return stages; }

  protected:
    A::GenomeHost<A::Reals>& genome_host(std::type_identity<A::Reals>) override { return reals; }
    A::GenomeHost<A::AdaptiveReals>& genome_host(std::type_identity<A::AdaptiveReals>) override {
        return adaptive;
    }
    A::GenomeHost<A::Integers>& genome_host(std::type_identity<A::Integers>) override {
        return integers;
    }
    A::GenomeHost<A::Order>& genome_host(std::type_identity<A::Order>) override { return order; }
    A::GenomeHost<A::Bits>& genome_host(std::type_identity<A::Bits>) override { return bits; }
    A::GenomeHost<A::Network>& genome_host(std::type_identity<A::Network>) override {
        return networks;
    }
    A::GenomeHost<A::Tree>& genome_host(std::type_identity<A::Tree>) override { return trees; }
};

// Takes any record: the bytes a file keeps behind the state reach it.
class AnyRecord final : public A::builders::HostRecord {
  public:
    void write(std::vector<std::uint8_t>&) const override {}
    std::expected<void, std::string> read(std::span<const std::uint8_t> b) override {
        // The volatile store makes the compiler keep the read of the size.
        volatile std::size_t n = b.size();
        (void)n;
        return {};
    }
};

// A file that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

// Runs once before fuzzing starts and fills the table of known settings; without the seed folder
// there is nothing to resume against, so it exits.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_KNOWN");
    if (!dir) {
        std::fprintf(stderr, "set FUZZ_KNOWN to the folder of seed checkpoints\n");
        std::exit(1);
    }
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        auto bytes = slurp(e.path());
        auto text = ck::settings_of(ck::image_of(bytes));
        if (!text) continue;
        std::string config = *text;
        config.pop_back();
        config += R"(,"stop":{"generations":100000}})";
        auto read = brenvald::config::read_settings(config);
        // A seed is kept only if its settings, read with the added stop rule, give back the exact
        // saved text. That text is both the lookup key and what the resumed request states as its
        // settings.
        if (!read || read->text != *text) {
            std::fprintf(stderr, "seed %s: settings do not read back\n", e.path().c_str());
            continue;
        }
        known.emplace(*text, config);
    }
    std::fprintf(stderr, "known settings: %zu\n", known.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    // The framing's checks on the bytes as given; then the payload framed
    // anew, its length and checksum right, so that mutations reach the decoders.
    const std::string tag = ck::stored_tag(ck::image_of(bytes));
    (void)ck::payload_of(ck::image_of(bytes), tag);
    // Start of the payload. The byte at index 8 is read only when a tag was found. With that byte
    // 5 and a tag of 10 characters, the head is 19 + 5 + 10 = 34 bytes.
    const std::size_t head = tag.empty() ? 0 : 19 + bytes[8] + tag.size();
    // Also guards the unsigned subtraction below: a file of 100 bytes with a head of 34 leaves 100
    // - 34 - 8 = 58 payload bytes, while a shorter file would wrap around.
    if (tag.empty() || size < head + 8) return -1;
    ck::Image image = ck::image_of(ck::encode_image(
        tag, std::span(bytes).subspan(head, size - head - 8)));
    auto text = ck::settings_of(image);
    if (!text) return 0;
    auto it = known.find(*text);
    // Settings changed by a mutation match no seed; the input is dropped from the corpus, as the
    // settings are meant to be the caller's.
    if (it == known.end()) return -1;
    auto read = brenvald::config::read_settings(it->second);
    // These settings were already read once at start-up, so a failure here is a bug and not a bad
    // input.
    if (!read) std::abort();
    A::Request request{std::move(read->run)};
    request.checkpoints.settings = read->text;
    request.checkpoints.record = std::make_shared<AnyRecord>();
    request.checkpoints.resume_path = "fuzz.ckpt";
    request.checkpoints.resume_image = std::move(image);
    // Must come before the request is moved, or the observers would have no flag to raise.
    abort_flag = request.abort;
    seen = 0;
    FuzzHost host;
    host.stages = it->second.find(R"("type":"continuation")") != std::string::npos;
    // An error is a normal outcome for a damaged checkpoint; it is only printed, on request.
    auto done = A::run(std::move(request), host);
    if (std::getenv("FUZZ_SAY")) {
        std::fprintf(stderr, "%s\n", done ? "ran" : done.error().c_str());
    }
    return 0;
}
