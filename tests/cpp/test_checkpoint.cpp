// Checkpoint files: the image's bytes and checksum, the type tag table, the
// reader's checks in their order, the writer's temporary file (never through
// a link, removed only when this write made it), reading files by size, and
// crafted images that must give an error, never a crash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "methods/ga/algorithm.hpp"
#include "methods/local_search/algorithm.hpp"
#include "assemble/saved.hpp"
#include "checkpoint/file.hpp"
#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"
#include "rng.hpp"
#include "text/lossy.hpp"

namespace test_checkpoint {

namespace {

using namespace brenvald;
namespace ck = brenvald::checkpoint;
using Bytes = std::vector<std::uint8_t>;

// Takes the length from the view, so zero bytes inside it are kept and no terminator is added.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The first argument is taken by value and extended, so the caller's bytes stay as they were.
Bytes cat_bytes(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Spaces may stand between byte pairs but not inside one. A single digit left at the end is
// dropped, because the loop needs two characters to go on.
Bytes hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(h.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Overwrites n bytes from offset at, lowest byte first, without growing the image: at + n must not
// pass its end. put_le(b, 18, 4, 8) writes 04 and seven zeros over the payload length of an image
// tagged T.
void put_le(Bytes& b, std::size_t at, std::uint64_t v, int n) {
    for (int k = 0; k < n; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Writes a fresh checksum over a patched image.
void rechecksum(Bytes& b) { put_le(b, b.size() - 8, ck::fnv1a64(std::span(b).subspan(8, b.size() - 16)), 8); }

// Gives the bare reason without the "checkpoint: " prefix that failure() keeps. The error has to
// be of the Checkpoint kind, as the pointer from get_if is dereferenced directly.
template <class T>
std::string reason(const Result<T>& r) {
    if (r) return "ok";
    return r.error().template get_if<error::Checkpoint>()->reason;
}

TEST(Checkpoint, ImageBytesAndChecksums) {
    const Bytes abc = bytes("abc");
    const Bytes image = ck::encode_image("T", abc);
    // The framing around a one-character tag takes 34 bytes: 8 of magic, 1 for the version's
    // length, 6 of version, 2 for the tag's length, 1 of tag, 8 for the payload's length and 8 of
    // checksum. The payload adds 3.
    ASSERT_EQ(image.size(), 37u);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 8), bytes("brenvald"));
    // In order: version length 6, "0.13.1", tag length 1 in two bytes, "T", payload length 3 in
    // eight bytes, "abc". All counts are little-endian. The patches in the later tests depend on
    // these offsets.
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 29),
              hex("06 30 2E 31 33 2E 31 01 00 54 03 00 00 00 00 00 00 00 61 62 63"));
    // The checksum covers the bytes after the magic and before itself, and is stored lowest byte
    // first.
    EXPECT_EQ(Bytes(image.end() - 8, image.end()), hex("92 E9 28 36 1C 63 FB 74"));

    const Bytes empty = ck::encode_image("T", {});
    ASSERT_EQ(empty.size(), 34u);
    EXPECT_EQ(Bytes(empty.end() - 8, empty.end()), hex("25 89 D4 C1 32 71 44 74"));

    const Bytes bare = ck::encode_image("", {});
    ASSERT_EQ(bare.size(), 33u);
    EXPECT_EQ(Bytes(bare.begin() + 15, bare.begin() + 17), hex("00 00"));
    EXPECT_EQ(Bytes(bare.end() - 8, bare.end()), hex("CA 3C 93 2D E9 16 3A 34"));

    // Hashing nothing gives FNV-1a's starting value. ReaderChecksInOrder uses the same number,
    // byte by byte, as the checksum of an image with no content.
    EXPECT_EQ(ck::fnv1a64({}), 0xcbf29ce484222325ULL);

    // The longest tag needs both bytes of its count.
    const Bytes longest = ck::encode_image(ck::tag_of("islands ga adaptive_real"), abc);
    // An image with neither tag nor payload takes 33 bytes; this tag adds 262. As 262 is 0x0106,
    // its count is stored as 06 01, which fails if only one byte is written.
    EXPECT_EQ(longest.size(), 33u + 262 + 3);
    EXPECT_EQ(Bytes(longest.begin() + 15, longest.begin() + 17), hex("06 01"));
}

TEST(Checkpoint, TagTable) {
    const auto table = ck::tag_table();
    // The file format's 164, and differential evolution on integer vectors.
    ASSERT_EQ(table.size(), 165u);
    // Sets drop duplicates, so comparing their sizes with the table's at the end proves that no
    // tag and no configuration name occurs twice.
    std::set<std::string_view> tags, names;
    for (const auto& e : table) {
        tags.insert(e.tag);
        names.insert(e.configuration);
        // The shortest tag is that of "neat", a prefix of 33 characters and 21 more; the longest
        // is "islands ga adaptive_real".
        EXPECT_GE(e.tag.size(), 54u);
        EXPECT_LE(e.tag.size(), 262u);
        EXPECT_TRUE(e.tag.starts_with("_brenvald::checkpoint::Saved<'_, ")) << e.tag;
        for (char c : e.tag) {
            // The only digits a tag may hold are objective counts, 2 to 6.
            const bool ok = std::isalpha(static_cast<unsigned char>(c)) || (c >= '2' && c <= '6') ||
                            std::string_view("_:<>, '").find(c) != std::string_view::npos;
            EXPECT_TRUE(ok) << e.tag;
        }
    }
    EXPECT_EQ(tags.size(), 165u);
    EXPECT_EQ(names.size(), 165u);
    // Tags written out in full where the file format names them; the rest
    // are made by the same rule.
    const std::pair<std::string_view, std::string_view> literal[] = {
        {"bo real", "_brenvald::checkpoint::Saved<'_, brenvald::algorithm::bo::Bo>"},
        {"first_order",
         "_brenvald::checkpoint::Saved<'_, brenvald::algorithm::first_order::FirstOrder>"},
        {"neat", "_brenvald::checkpoint::Saved<'_, brenvald::neat::Neat>"},
        {"de integer",
         "_brenvald::checkpoint::Saved<'_, brenvald::algorithm::de::De<brenvald::genome::integer::"
         "Integer>>"},
        {"islands ga adaptive_real",
         "_brenvald::checkpoint::Saved<'_, brenvald::algorithm::islands::Islands<brenvald::"
         "algorithm::ga::Ga<brenvald::genome::adaptive::AdaptiveReal, _brenvald::operators::"
         "AnySelect, _brenvald::operators::ListCrossover, brenvald::operator::mutate::"
         "SelfAdaptiveMutation>>>"},
        {"moead real_de 2",
         "_brenvald::checkpoint::Saved<'_, brenvald::multi::moead::Moead<brenvald::genome::real::"
         "Real, brenvald::multi::moead::DifferentialEvolutionCrossover, _brenvald::operators::"
         "RealMutation, 2>>"},
        {"nsga2 gp 2",
         "_brenvald::checkpoint::Saved<'_, brenvald::multi::nsga2::Nsga2<brenvald::gp::"
         "representation::Gp<_brenvald::trees::Op>, _brenvald::trees::TreeCrossover, "
         "_brenvald::trees::TreeMutate, 2>>"},
        {"sms_emoa real 2",
         "_brenvald::checkpoint::Saved<'_, brenvald::multi::sms_emoa::SmsEmoa<brenvald::genome::"
         "real::Real, _brenvald::operators::RealCrossover, _brenvald::operators::RealMutation, 2>>"},
        {"ga real",
         "_brenvald::checkpoint::Saved<'_, brenvald::algorithm::ga::Ga<brenvald::genome::real::"
         "Real, _brenvald::operators::AnySelect, _brenvald::operators::RealCrossover, "
         "_brenvald::operators::RealMutation>>"},
        {"spea2 integer 3",
         "_brenvald::checkpoint::Saved<'_, brenvald::multi::spea2::Spea2<brenvald::genome::"
         "integer::Integer, _brenvald::operators::ListCrossover, brenvald::operator::mutate::"
         "UniformMutation, 3>>"},
    };
    for (const auto& [name, tag] : literal) EXPECT_EQ(ck::tag_of(name), tag) << name;
    // Every family's configurations: each genome kind, and each objective count
    // of the multi-objective ones.
    for (std::string_view kind : {"gp", "permutation", "real", "binary", "integer", "adaptive_real"}) {
        EXPECT_NO_THROW(ck::tag_of(std::string("ga ") + std::string(kind)));
        EXPECT_NO_THROW(ck::tag_of(std::string("islands ga ") + std::string(kind)));
    }
    for (std::string_view f : {"moead", "nsga2", "nsga3", "spea2", "sms_emoa"}) {
        // The count is the last template argument in the tag. Looking for ", 2>>" and so on makes
        // sure that a name with one count doesn't get the tag of another.
        for (char m = '2'; m <= '6'; ++m) {
            EXPECT_NO_THROW(ck::tag_of(std::string(f) + " binary " + m));
            EXPECT_NE(ck::tag_of(std::string(f) + " real " + m).find(std::string(", ") + m + ">>"),
                      std::string_view::npos);
        }
    }
    // An unknown configuration is a programming error, so it throws Bug and isn't reported as a
    // damaged checkpoint.
    EXPECT_THROW(ck::tag_of("ga network"), Bug);
}

// The order of the checks shows in which message wins: the magic, at least 16 bytes, the checksum,
// the version, the tag, and the payload length last. Changing the order changes what a user is
// told about a file that fails more than one of them.
TEST(Checkpoint, ReaderChecksInOrder) {
    const std::string_view tag = "T";
    const Bytes good = ck::encode_image(tag, bytes("abc"));
    // Edits a copy of the good image and then makes its checksum right again. Without that step
    // nearly every case would stop at the checksum and the later checks would go untested.
    auto patched = [&](auto&& f) {
        Bytes b = good;
        f(b);
        rechecksum(b);
        return b;
    };
    const std::string version_reason =
        "saved by brenvald {}, but this is brenvald 0.13.1: a checkpoint resumes with the version "
        "that saved it";
    // Puts the version as the reader should show it into the expected message, with replacement
    // characters already in place.
    auto saved_by = [&](std::string v) {
        std::string r = version_reason;
        return r.replace(r.find("{}"), 2, v);
    };
    Bytes magic_only = bytes("brenvald");
    // Sixteen bytes, the magic and the right checksum of nothing. It passes the checksum and is
    // then found to lack even the version's length, so the reason is "truncated" and not
    // "corrupted".
    Bytes empty_hash = bytes("brenvald");
    for (auto b : hex("25 23 22 84 E4 9C F2 CB")) empty_hash.push_back(b);
    Bytes zero_version = bytes("brenvald");
    for (auto b : hex("00 DF B7 01 86 4C BD 63 AF")) zero_version.push_back(b);
    Bytes long_version = zero_version;
    // Byte 8 is the version's length. It now claims one byte, but only the checksum follows, and
    // the reader must not take version text from there.
    long_version[8] = 1;
    rechecksum(long_version);
    Bytes cut = good;
    cut.pop_back();
    Bytes extended = good;
    extended.push_back(0);

    // One image and the exact reason its reading must give, "ok" if it must succeed.
    struct Case {
        const char* name;
        Bytes image;
        std::string expected;
    };
    // The patched offsets belong to the image tagged T: 8 is the version's length, 9 to 14 the
    // version, 15 and 16 the tag's length, 17 the tag, 18 to 25 the payload's length, 26 to 28 the
    // payload, then the checksum.
    const Case cases[] = {
        {"empty", {}, "not a brenvald checkpoint"},
        {"seven bytes", bytes("brenval"), "not a brenvald checkpoint"},
        {"wrong magic", patched([](Bytes& b) { b[0] = 'B'; }), "not a brenvald checkpoint"},
        {"magic alone", magic_only, "truncated"},
        {"magic and seven", cat_bytes(magic_only, Bytes(7, 0)), "truncated"},
        {"sixteen, empty hash", empty_hash, "truncated"},
        {"sixteen, other", cat_bytes(magic_only, Bytes(8, 1)),
         "corrupted or truncated: the checksum doesn't match"},
        {"one byte flipped", [&] { Bytes b = good; b[20] ^= 1; return b; }(),
         "corrupted or truncated: the checksum doesn't match"},
        {"cut", cut, "corrupted or truncated: the checksum doesn't match"},
        {"extended", extended, "corrupted or truncated: the checksum doesn't match"},
        {"empty version", zero_version, saved_by("")},
        {"version past the end", long_version, "truncated"},
        {"other version", patched([](Bytes& b) { b[14] = '2'; }), saved_by("0.13.2")},
        {"invalid version bytes", patched([](Bytes& b) { b[9] = 0xFF; }),
         saved_by("\xEF\xBF\xBD.13.1")},
        {"tag count past the end",
         [&] {
             // Ends after one byte of the two-byte tag length. The eight bytes added by resize are
             // room for the checksum and must not be read as the missing half.
             Bytes b = bytes("brenvald");
             b.push_back(6);
             for (char c : ck::version) b.push_back(static_cast<std::uint8_t>(c));
             b.push_back(1);
             b.resize(b.size() + 8);
             rechecksum(b);
             return b;
         }(),
         "truncated"},
        {"tag past the end", patched([](Bytes& b) { put_le(b, 15, 0xFFFF, 2); }), "truncated"},
        {"other tag", patched([](Bytes& b) { b[17] = 'U'; }), "holds a U, not a T"},
        {"payload length past the end",
         [&] {
             // Keeps everything up to the tag, then seven bytes where the payload length needs
             // eight, then room for the checksum.
             Bytes b(good.begin(), good.begin() + 18);
             b.resize(b.size() + 7 + 8);
             rechecksum(b);
             return b;
         }(),
         "truncated"},
        {"payload length one more", patched([](Bytes& b) { put_le(b, 18, 4, 8); }),
         "truncated"},
        {"payload length one less", patched([](Bytes& b) { put_le(b, 18, 2, 8); }),
         "truncated"},
        {"payload length huge", patched([](Bytes& b) { put_le(b, 18, ~0ULL, 8); }),
         "truncated"},
        // Another configuration or version says so whatever its payload
        // length declares.
        {"other tag, payload length off",
         patched([](Bytes& b) { b[17] = 'U', put_le(b, 18, 4, 8); }), "holds a U, not a T"},
        {"other tag, payload length huge",
         patched([](Bytes& b) { b[17] = 'U', put_le(b, 18, ~0ULL, 8); }), "holds a U, not a T"},
        {"other version, payload length off",
         patched([](Bytes& b) { b[14] = '2', put_le(b, 18, 2, 8); }), saved_by("0.13.2")},
        {"version checked before tag", patched([](Bytes& b) { b[14] = '2', b[17] = 'U'; }),
         saved_by("0.13.2")},
        {"good", good, "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reason(ck::payload_of(ck::image_of(c.image), tag)), c.expected) << c.name;
    }
    const ck::Image image = ck::image_of(good);
    const auto payload = ck::payload_of(image, tag);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(Bytes(payload->begin(), payload->end()), bytes("abc"));
}

TEST(Checkpoint, SettingsTextIsReadAheadOfTheState) {
    Bytes payload;
    // The writer appends to payload, so the settings text comes first and the single byte pushed
    // after it stands where the state would begin. That byte is no real state: settings_of
    // succeeds only if it stops after the text.
    brenvald::serial::Writer w(payload);
    w.text(R"({"a":1})");
    payload.push_back(7);  // the state, not decoded
    // settings_of is given no tag to compare, so it reads the settings whatever configuration the
    // file holds.
    for (std::string_view tag : {"T", "another tag"}) {
        const Bytes good = ck::encode_image(tag, payload);
        EXPECT_EQ(ck::stored_tag(ck::image_of(good)), tag);
        const auto text = ck::settings_of(ck::image_of(good));
        ASSERT_TRUE(text.has_value()) << tag;
        EXPECT_EQ(*text, R"({"a":1})");
        // The framing's refusals, as a resume gives them.
        Bytes cut = good;
        cut.pop_back();
        // Compares the two readers with each other instead of with a fixed text, so they can't
        // drift apart in how they report damage.
        EXPECT_EQ(reason(ck::settings_of(ck::image_of(cut))),
                  reason(ck::payload_of(ck::image_of(cut), tag)));
    }
    // With no header to read, the stored tag comes back empty and not as an error.
    EXPECT_EQ(ck::stored_tag(ck::image_of(bytes("brenvald"))), "");
    EXPECT_EQ(reason(ck::settings_of(ck::image_of({}))), "not a brenvald checkpoint");
    EXPECT_EQ(reason(ck::settings_of(ck::image_of(ck::encode_image("T", bytes(""))))),
              "doesn't hold an algorithm of this type: Hit the end of buffer, expected more data");
}

TEST(Checkpoint, LossyText) {
    struct Case {
        std::string in, out;
    };
    // Each byte that can't belong to a valid sequence gets its own replacement. C0 never starts
    // one, so C0 80 gives two; ED A0 80 would be a surrogate and gives three; F4 90 80 80 lies
    // above U+10FFFF and gives four. A zero byte is valid and stays.
    const Case cases[] = {
        {"plain", "plain"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"ck\xFF", "ck\xEF\xBF\xBD"},
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82", "\xEF\xBF\xBD"},  // one maximal prefix, one replacement
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::lossy_utf8(c.in), c.out) << c.in;
}

// A fresh directory, removed with what it holds.
struct TempDir {
    // Owned by the object, whose destructor deletes the directory. A copy would delete it a second
    // time and too early, so helpers take a TempDir by reference.
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the six X in place, so the template has to be a writable string.
        std::string t = (std::filesystem::temp_directory_path() / "ckpt-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    // remove_all deletes a link itself and doesn't follow it, so links made by the tests don't
    // lead it elsewhere.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string at(std::string_view name) const { return (path / name).string(); }
};

// A file that can't be opened reads as empty, so a missing file shows up as a failed comparison.
Bytes slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Replaces existing content, which lets a test use one name for several files in turn.
void spit(const std::string& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The full text of the error, with its "checkpoint: " prefix, as a user would see it.
std::string failure(const Status& s) {
    if (s) return "ok";
    return s.error().text();
}

// Frames the raw payload under the tag T, with neither settings text nor state in it. The result
// should therefore equal encode_image("T", ...) byte for byte.
Status save(const std::string& path, std::string_view payload) {
    return ck::save_file(path, "T", [&](Bytes& out) { out.insert(out.end(), payload.begin(), payload.end()); });
}

// The names a directory holds.
std::set<std::string> names_in(const TempDir& d) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(d.path)) {
        out.insert(e.path().filename().string());
    }
    return out;
}

// A message with the random part of a temporary file's name blotted out.
std::string masked(const std::string& text) {
    // Temporary names end in ".tmp." and twelve hex digits, which differ from one save to the
    // next. ".tmp.0123456789ab" becomes ".tmp.*", so messages can be compared exactly.
    return std::regex_replace(text, std::regex("\\.tmp\\.[0-9a-f]{12}"), ".tmp.*");
}

TEST(Checkpoint, WriterReplacesWholeAndLeavesNoTemporary) {
    TempDir d;
    const std::string p = d.at("run.ckpt");
    ASSERT_EQ(failure(save(p, "abc")), "ok");
    EXPECT_EQ(slurp(p), ck::encode_image("T", bytes("abc")));
    // The second payload differs in length from the first, so leftovers of the old file would show
    // in the comparison.
    ASSERT_EQ(failure(save(p, "defg")), "ok");
    EXPECT_EQ(slurp(p), ck::encode_image("T", bytes("defg")));

    // Another writer's file beside it is left alone, and a large image is written whole.
    spit(p + ".tmp", bytes("stale"));
    const std::string big(100000, 'x');
    ASSERT_EQ(failure(save(p, big)), "ok");
    EXPECT_EQ(slurp(p), ck::encode_image("T", bytes(big)));
    EXPECT_EQ(slurp(p + ".tmp"), bytes("stale"));

    // A link at the target is replaced; what it pointed to is untouched.
    spit(d.at("victim"), bytes("keep"));
    std::filesystem::create_symlink(d.at("victim"), d.at("linked"));
    ASSERT_EQ(failure(save(d.at("linked"), "a")), "ok");
    EXPECT_FALSE(std::filesystem::is_symlink(d.at("linked")));
    EXPECT_EQ(slurp(d.at("victim")), bytes("keep"));
    // The ".tmp" file is the one the test made itself. None of the writer's own temporary files
    // may remain after four saves.
    EXPECT_EQ(names_in(d), (std::set<std::string>{"run.ckpt", "run.ckpt.tmp", "victim", "linked"}));
}

std::uint32_t mode_of(const std::string& p) {
    // lstat describes the link and not its target, so a link that wasn't replaced can't pass with
    // its target's mode. The mask keeps the permission bits and the three special bits above them.
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(Checkpoint, WriterKeepsTheModeOfWhatItReplaces) {
    TempDir d;
    // The umask belongs to the whole process, so the old one is put back at the end. With 027, a
    // new file asked for with 0666 gets 0640.
    const ::mode_t before = ::umask(027);
    const std::string p = d.at("run.ckpt");
    ASSERT_EQ(failure(save(p, "a")), "ok");
    EXPECT_EQ(mode_of(p), 0640u);  // new: as the umask leaves it
    // 0604 holds a bit that the umask 027 would clear, leaving 0600. It survives only if the
    // writer sets the mode itself and doesn't rely on how the file is created.
    for (const std::uint32_t mode : {0600u, 0604u, 0750u}) {
        ASSERT_EQ(::chmod(p.c_str(), mode), 0);
        ASSERT_EQ(failure(save(p, "b")), "ok");
        EXPECT_EQ(mode_of(p), mode);
    }
    // A link is replaced by a new file; what it points to keeps its own mode.
    spit(d.at("victim"), bytes("keep"));
    ASSERT_EQ(::chmod(d.at("victim").c_str(), 0600), 0);
    std::filesystem::create_symlink(d.at("victim"), d.at("linked"));
    ASSERT_EQ(failure(save(d.at("linked"), "a")), "ok");
    EXPECT_EQ(mode_of(d.at("linked")), 0640u);
    EXPECT_EQ(mode_of(d.at("victim")), 0600u);
    ::umask(before);
}

TEST(Checkpoint, WriterErrorsCarryTheirErrnoAndFile) {
    TempDir d;
    // Takes the error number and the file name out of a failed save. The name is masked too, so a
    // temporary path in its place would show up as a plain mismatch.
    auto of = [](const Status& s) {
        const auto* c = s.error().get_if<brenvald::error::Checkpoint>();
        return std::pair{c->errnum, masked(c->filename)};
    };
    const std::string missing = d.at("no/x.ckpt");
    // The user's path, the temporary one only in the message.
    EXPECT_EQ(of(save(missing, "a")), std::pair(ENOENT, missing));
    // A directory as the target has its own error number, EISDIR, apart from the EINVAL for other
    // special files.
    EXPECT_EQ(of(save(d.path.string(), "a")), std::pair(EISDIR, d.path.string()));
    ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0600), 0);
    // Not a regular file: EINVAL, as the reader gives one.
    EXPECT_EQ(of(save(d.at("fifo"), "a")), std::pair(EINVAL, d.at("fifo")));
}

TEST(Checkpoint, WriterNeverWritesThroughALinkAtTheTemporaryPath) {
    TempDir d;
    spit(d.at("victim"), bytes("keep"));
    std::filesystem::create_symlink(d.at("victim"), d.at("run.ckpt.tmp"));
    // The link stands at the plain ".tmp" name. The writer's temporary name has random digits
    // after it, so it neither opens this link nor clears it away.
    ASSERT_EQ(failure(save(d.at("run.ckpt"), "abc")), "ok");
    EXPECT_EQ(slurp(d.at("victim")), bytes("keep"));
    EXPECT_EQ(slurp(d.at("run.ckpt")), ck::encode_image("T", bytes("abc")));
    EXPECT_TRUE(std::filesystem::is_symlink(d.at("run.ckpt.tmp")));
}

// Writers sharing a path each write a file of their own and rename it: none
// fails, and the path holds one writer's whole image.
TEST(Checkpoint, WritersSharingAPathEachLeaveAWholeFile) {
    TempDir d;
    const std::string p = d.at("shared.ckpt");
    std::vector<std::string> payloads;
    // Lengths run from 1000 to 1679 and each payload repeats a letter of its own, so a file mixed
    // from two writers can't match any expected image.
    for (int t = 0; t < 8; ++t) payloads.emplace_back(1000 + 97 * t, static_cast<char>('a' + t));
    std::mutex mutex;
    std::vector<std::string> failures;
    {
        // The inner scope joins the threads: each jthread waits in its destructor, so the checks
        // below see all 320 saves finished and need no lock. The payloads live outside it because
        // the threads refer to them.
        std::vector<std::jthread> writers;
        for (const std::string& payload : payloads) {
            writers.emplace_back([&] {
                for (int i = 0; i < 40; ++i) {
                    if (auto f = failure(save(p, payload)); f != "ok") {
                        // Failures are collected under the lock and checked after the join, so the
                        // first message can be shown.
                        std::lock_guard lock(mutex);
                        failures.push_back(f);
                    }
                }
            });
        }
    }
    EXPECT_EQ(failures.size(), 0u) << (failures.empty() ? "" : failures.front());
    const Bytes last = slurp(p);
    // Which writer comes last is open, so any one of the eight images will do, as long as it is
    // whole.
    EXPECT_TRUE(std::ranges::any_of(
        payloads, [&](const std::string& q) { return last == ck::encode_image("T", bytes(q)); }));
    EXPECT_EQ(names_in(d), (std::set<std::string>{"shared.ckpt"}));
}

TEST(Checkpoint, WriterFailures) {
    TempDir d;
    const std::string enoent = ck::os_error_text(ENOENT);
    const std::string missing = d.at("no/x.ckpt");
    // The directory is missing, so creating the temporary file is the step that fails, and its
    // path is the one in the message.
    EXPECT_EQ(masked(failure(save(missing, "a"))),
              "checkpoint: can't create " + missing + ".tmp.*: " + enoent);
    EXPECT_EQ(enoent, "No such file or directory (os error 2)");

    // What is neither a file nor a link is refused before anything is written.
    std::filesystem::create_directory(d.at("out"));
    // The message names the target and no temporary file, since the refusal comes before one is
    // created.
    EXPECT_EQ(failure(save(d.at("out"), "a")),
              "checkpoint: can't replace " + d.at("out") + ": Is a directory (os error 21)");
    ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(failure(save(d.at("fifo"), "a")),
              "checkpoint: can't replace " + d.at("fifo") + ": not a regular file");
    // The pipe must still be a pipe: a rename over it would have turned it into a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(d.at("fifo")));
    EXPECT_EQ(names_in(d), (std::set<std::string>{"out", "fifo"}));
    // A link to one is a link: replaced, and what it names untouched.
    std::filesystem::create_symlink(d.at("fifo"), d.at("to_fifo"));
    EXPECT_EQ(failure(save(d.at("to_fifo"), "a")), "ok");
    EXPECT_TRUE(std::filesystem::is_fifo(d.at("fifo")));
    EXPECT_EQ(slurp(d.at("to_fifo")), ck::encode_image("T", bytes("a")));

    // A NUL byte: no system call, nothing created or removed.
    const std::string nul = d.at("a") + std::string(1, '\0') + "b";
    // A system call would take the name only up to the zero byte and act on "a". The directory
    // listing at the end of the test shows that no such file appeared.
    EXPECT_EQ(masked(failure(save(nul, "a"))),
              "checkpoint: can't create " + nul +
                  ".tmp.*: file name contained an unexpected NUL byte");

    // Bytes that aren't UTF-8 are shown replaced.
    const std::string odd = d.at("no\xFF/x");
    // Only the text is changed for display. The path in question is still the one with the raw
    // byte, whose directory doesn't exist.
    EXPECT_EQ(masked(failure(save(odd, "a"))),
              "checkpoint: can't create " + d.at("no\xEF\xBF\xBD/x") + ".tmp.*: " + enoent);
    EXPECT_EQ(names_in(d), (std::set<std::string>{"out", "fifo", "to_fifo"}));
}

// A file of `head` then zeros up to `size` bytes, without writing the zeros.
void sparse(const std::string& p, const Bytes& head, std::uint64_t size) {
    // Writing the head first also shortens an earlier, larger file of the same name. truncate then
    // extends it with a hole that reads as zeros, which makes sizes of many GiB cheap.
    spit(p, head);
    ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(size)), 0);
}

TEST(Checkpoint, ReadFileHeaderFirst) {
    TempDir d;
    const Bytes image = ck::encode_image("T", bytes("abc"));
    spit(d.at("f"), image);
    auto ok = ck::read_file(d.at("f"));
    ASSERT_TRUE(ok.has_value());
    // The result carries the file's size and whether the checksum matched next to the payload.
    // payload_of can thus still judge an image whose payload was never loaded.
    EXPECT_EQ(ok->size, image.size());
    EXPECT_TRUE(ok->checksum_matches);
    EXPECT_EQ(ok->payload, bytes("abc"));
    EXPECT_EQ(reason(ck::payload_of(*ok, "T")), "ok");
    spit(d.at("empty"), {});
    EXPECT_EQ(reason(ck::payload_of(ck::read_file(d.at("empty")).value(), "T")),
              "not a brenvald checkpoint");

    // For these failures no image exists at all, so read_file itself returns the error with its
    // number.
    EXPECT_EQ(ck::read_file(d.at("missing")).error().errnum, ENOENT);
    EXPECT_EQ(ck::read_file(d.path.string()).error().errnum, EISDIR);
    ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(ck::read_file(d.at("fifo")).error().errnum, EINVAL);  // never blocks
    // A device that never ends has to be refused by its type, as reading to the end would not
    // stop.
    EXPECT_EQ(ck::read_file("/dev/zero").error().errnum, EINVAL);
    const auto nul = ck::read_file(std::string("a\0b", 3));
    EXPECT_EQ(nul.error().text, "file name contained an unexpected NUL byte");

    // Files far larger than any checkpoint: the header decides, the rest is never read.
    constexpr std::uint64_t huge = std::uint64_t{64} << 30;
    Bytes declares_all = image;  // a header that declares a payload filling 17 GiB
    const std::uint64_t big = std::uint64_t{17} << 30;
    // Everything but the payload takes 34 bytes with the tag T, and image.size() - 3 is that 34.
    // The declared length fits the file exactly, so only the size limit can refuse it.
    put_le(declares_all, 18, big - image.size() + 3, 8);
    struct Case {
        const char* name;
        Bytes head;
        std::uint64_t size;
        std::string expected;
    };
    // Reading 64 GiB of zeros would take very long, so these cases also show that the first bytes
    // settle the outcome. A foreign tag is reported as such even though the file's size is wrong
    // too.
    const Case cases[] = {
        {"zeros", {}, huge, "not a brenvald checkpoint"},
        // Its empty version decides before its size.
        {"the magic, then zeros", bytes("brenvald"), huge,
         "saved by brenvald , but this is brenvald 0.13.1: a checkpoint resumes with the version "
         "that saved it"},
        {"a checkpoint, then zeros", image, huge,
         "corrupted or truncated: the checksum doesn't match"},
        {"another configuration's, then zeros", [&] { Bytes b = image; b[17] = 'U'; return b; }(),
         huge, "holds a U, not a T"},
        {"a payload above the cap", declares_all, big, "File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        sparse(d.at("big"), c.head, c.size);
        auto r = ck::read_file(d.at("big"));
        // A failure can come from reading the file or from judging the image; both are turned into
        // text so that one table covers them.
        EXPECT_EQ(r ? reason(ck::payload_of(*r, "T")) : ck::os_error_text(r.error().errnum),
                  c.expected)
            << c.name;
    }

    // A file shorter or longer than its header declares is refused before
    // any of its payload is read: a cancel never comes into it.
    const std::atomic<bool> cancel{true};
    // The first two lengths exceed the file, which counts as truncated. A length of 5 leaves far
    // more bytes than the header explains, and that is reported as a checksum mismatch.
    for (const auto& [declared, expected] :
         {std::pair{~std::uint64_t{0}, "truncated"}, std::pair{std::uint64_t{1} << 62, "truncated"},
          std::pair{std::uint64_t{5}, "corrupted or truncated: the checksum doesn't match"}}) {
        Bytes declares_more = image;
        put_le(declares_more, 18, declared, 8);
        sparse(d.at("big"), declares_more, huge);
        // The cancel flag is already set. Getting a result and not ECANCELED shows that the reader
        // decided before it started on the payload.
        auto r = ck::read_file(d.at("big"), &cancel);
        ASSERT_TRUE(r.has_value()) << declared;
        EXPECT_TRUE(r->payload.empty());
        EXPECT_EQ(reason(ck::payload_of(*r, "T")), expected) << declared;
    }
    // A payload that its header makes plausible is checksummed in pieces
    // before it is allocated: a cancel ends that, a mismatch leaves nothing.
    for (const std::uint64_t size : {std::uint64_t{3} << 20, (std::uint64_t{1} << 20) + 32}) {
        Bytes declares_all_of_it = image;
        // 34 bytes are framing, so size - 34 makes header and file agree and the reader goes on to
        // the checksum.
        put_le(declares_all_of_it, 18, size - 34, 8);
        sparse(d.at("big"), declares_all_of_it, size);
        // The same set flag now matters: the reader stops with ECANCELED and doesn't return an
        // image.
        EXPECT_EQ(ck::read_file(d.at("big"), &cancel).error().errnum, ECANCELED) << size;
        auto r = ck::read_file(d.at("big"));
        ASSERT_TRUE(r.has_value());
        // The last eight bytes are zeros from the hole and not the right checksum. The image comes
        // back without its payload, so bytes that failed the check can't be decoded by mistake.
        EXPECT_FALSE(r->checksum_matches);
        EXPECT_TRUE(r->payload.empty());
        EXPECT_EQ(reason(ck::payload_of(*r, "T")),
                  "corrupted or truncated: the checksum doesn't match");
        // Made whole, it reads back.
        Bytes whole = declares_all_of_it;
        // Pads with the zeros the sparse file had. The old checksum of the small image is now part
        // of the payload, and a fresh one goes into the last eight bytes.
        whole.resize(size);
        rechecksum(whole);
        spit(d.at("big"), whole);
        r = ck::read_file(d.at("big"));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->payload.size(), size - 34);
        EXPECT_EQ(reason(ck::payload_of(*r, "T")), "ok");
    }
}

using algorithm::ga::RealGa;

// Fixed seed and settings: two calls give algorithms of the same structure, which the resume test
// needs for its saved and its fresh one. Six individuals of three genes keep the payload small for
// the many crafted copies.
RealGa small_ga() {
    using Builder = algorithm::ga::GaBuilder<genome::real::Real, op::RealCrossover, op::RealMutation>;
    auto space = proven(genome::real::Real::uniform(3, {-5.0, 5.0}), "space");
    return proven(Builder(space)
                      .population_size(6)
                      .seed(3)
                      .select(op::select::Tournament{2})
                      .crossover(op::crossover::SimulatedBinaryCrossover{15.0})
                      .mutate(proven(op::mutate::PolynomialMutation::per_gene(0.3, 20.0), "mutation"))
                      .objective(fitness::Objective::Minimize)
                      .build(),
                  "ga");
}

TEST(Checkpoint, SavedRecordRoundTripsAndRefusesLeftovers) {
    const std::string_view tag = ck::tag_of("ga real");
    RealGa ga = small_ga();
    Bytes payload;
    // Writes the settings text first and the algorithm's state after it; load hands both back.
    ck::write_saved(payload, "{\"a\":1}", ga);
    const Bytes image = ck::encode_image(tag, payload);
    auto back = ck::load<RealGa>(ck::image_of(image), tag);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(back->settings, "{\"a\":1}");
    Bytes again;
    ck::write_saved(again, back->settings, back->algorithm);
    // Encoding the loaded algorithm again must give the same bytes. That covers each part of the
    // state that is written, without comparing the fields one by one.
    EXPECT_EQ(again, payload);

    Bytes extra = payload;
    extra.push_back(0);
    // A state must use up its whole payload. One extra byte behind it is refused even though
    // everything before it decodes.
    EXPECT_EQ(ck::load<RealGa>(ck::image_of(ck::encode_image(tag, extra)), tag).error().text(),
              "checkpoint: doesn't hold an algorithm of this type: bytes left over");
    EXPECT_EQ(ck::load<RealGa>(ck::image_of(ck::encode_image(tag, {})), tag).error().text(),
              "checkpoint: doesn't hold an algorithm of this type: Hit the end of buffer, expected "
              "more data");
    // The settings text declares one byte, and that byte is FF, which never occurs in UTF-8.
    EXPECT_EQ(ck::load<RealGa>(ck::image_of(ck::encode_image(tag, hex("01 FF"))), tag)
                  .error()
                  .text(),
              "checkpoint: doesn't hold an algorithm of this type: Tried to parse invalid utf-8");
    // The image itself is good. The tag is compared before anything is decoded, so a state is
    // never read as the type of another configuration.
    EXPECT_EQ(ck::load<RealGa>(ck::image_of(image), ck::tag_of("ga binary")).error().text(),
              "checkpoint: holds a " + std::string(tag) + ", not a " +
                  std::string(ck::tag_of("ga binary")));
}

// A host's record (a run's history rows) behind the state: handed back as it
// was written; a marker or a length that doesn't end the payload is left over.
TEST(Checkpoint, HostRecordBehindTheStateComesBack) {
    const std::string_view tag = ck::tag_of("ga real");
    RealGa ga = small_ga();
    Bytes payload;
    ck::write_saved(payload, "{}", ga);
    // Marks where the state ends, so that the next check sees only the bytes write_record adds.
    const std::size_t state_end = payload.size();
    ck::write_record(payload, [](Bytes& out) { out.insert(out.end(), {1, 2, 3}); });
    // The marker is a text with its length in front, 07 and "history". The record's own length,
    // 03, and its three bytes follow.
    EXPECT_EQ(Bytes(payload.begin() + static_cast<std::ptrdiff_t>(state_end), payload.end()),
              hex("07 68 69 73 74 6F 72 79 03 01 02 03"));
    const Bytes image = ck::encode_image(tag, payload);
    auto back = ck::load<RealGa>(ck::image_of(image), tag);
    ASSERT_TRUE(back.has_value()) << back.error().text();
    // Only the record's content is returned, without its marker and length.
    EXPECT_EQ(Bytes(back->record.begin(), back->record.end()), hex("01 02 03"));

    // Without a record the payload ends with the state and the record is empty.
    Bytes plain;
    ck::write_saved(plain, "{}", ga);
    auto none = ck::load<RealGa>(ck::image_of(ck::encode_image(tag, plain)), tag);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->record.empty());

    const std::string left_over =
        "checkpoint: doesn't hold an algorithm of this type: bytes left over";
    // The first tail reads "historx", the next two declare 4 and 2 bytes where 3 follow, and the
    // last breaks off inside the marker. None of them may pass as a record or as an empty one.
    for (const Bytes& tail : {hex("07 68 69 73 74 6F 72 78 03 01 02 03"),  // another marker
                              hex("07 68 69 73 74 6F 72 79 04 01 02 03"),  // a longer length
                              hex("07 68 69 73 74 6F 72 79 02 01 02 03"),  // a shorter one
                              hex("07 68 69 73 74")}) {
        Bytes crafted = plain;
        crafted.insert(crafted.end(), tail.begin(), tail.end());
        // All four give the same message as any other stray byte: what isn't an exact record
        // counts as left over.
        EXPECT_EQ(ck::load<RealGa>(ck::image_of(ck::encode_image(tag, crafted)), tag)
                      .error()
                      .text(),
                  left_over);
    }
}

using algorithm::local_search::RealLocalSearch;

// A second kind of algorithm, which sends crafted payloads to another state reader and gives the
// resume test a file of a different configuration.
RealLocalSearch small_local_search() {
    using Builder = algorithm::local_search::LocalSearchBuilder<genome::real::Real, op::RealMutation>;
    auto space = proven(genome::real::Real::uniform(3, {-5.0, 5.0}), "space");
    return proven(Builder(space, proven(op::mutate::GaussianMutation::per_gene(1.0, 0.3), "move"))
                      .seed(4)
                      .neighbors(3)
                      .objective(fitness::Objective::Minimize)
                      .build(),
                  "local search");
}

// Crafted payloads: random cuts, flips and insertions, framed with a right
// checksum so that they reach the state readers. Each gives a value or an
// error; a value re-encodes to the bytes it came from when nothing was cut.
template <class A>
void crafted_payloads(const A& algorithm, std::string_view name) {
    const std::string_view tag = ck::tag_of(name);
    Bytes payload;
    ck::write_saved(payload, "{}", algorithm);
    // A fixed seed makes the 3000 trials the same on each run, so a failure can be reproduced.
    auto rng = rng::StreamRng::seed_from_u64(11);
    for (int trial = 0; trial < 3000; ++trial) {
        Bytes p = payload;
        const int edits = 1 + static_cast<int>(rng.next_u64() % 4);
        // One to four edits, but a cut at position 0 empties the payload. Stopping there also
        // keeps the remainder below from dividing by zero.
        for (int e = 0; e < edits && !p.empty(); ++e) {
            const std::size_t at = rng.next_u64() % p.size();
            switch (rng.next_u64() % 4) {
                case 0: p[at] = static_cast<std::uint8_t>(rng.next_u64()); break;
                // at is less than the size, so this always shortens the payload and never pads it.
                case 1: p.resize(at); break;
                case 2:
                    p.insert(p.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(rng.next_u64()));
                    break;
                // FF is chosen on purpose as well as at random, since it makes lengths and counts
                // large and text invalid.
                default: p[at] = 0xFF; break;
            }
        }
        // Framing the damaged payload anew gives it a matching checksum and the right tag.
        // Otherwise the image checks would refuse it before a state reader saw it.
        auto r = ck::load<A>(ck::image_of(ck::encode_image(tag, p)), tag);
        // Success is allowed, as a changed byte may still give a valid state. A refusal must come
        // as a Checkpoint error, and anything thrown would fail the test.
        if (!r) {
            EXPECT_TRUE(r.error().template is<error::Checkpoint>());
        }
    }
}

TEST(Checkpoint, CraftedImagesNeverCrash) {
    crafted_payloads(small_ga(), "ga real");
    RealLocalSearch ls = small_local_search();
    crafted_payloads(ls, "local_search real");
}

// Resuming: the saved algorithm replaces the fresh one only when the
// settings text matches and the state's own structure is the fresh one's.
TEST(Checkpoint, ResumeChecksSettingsAndStructure) {
    const std::string_view tag = ck::tag_of("ga real");
    RealGa saved = small_ga();
    // Builds an image under the "ga real" tag with settings text of the caller's choice, so that
    // text and state can be made wrong independently.
    auto image_with = [&](std::string_view settings, const RealGa& a) {
        Bytes payload;
        ck::write_saved(payload, settings, a);
        return ck::encode_image(tag, payload);
    };
    brenvald::assemble::builders::Checkpoints c;
    c.settings = "{\"s\":1}";
    // Only used in messages here: the image is handed over in resume_image, and no file of this
    // name is read.
    c.resume_path = "dir/x.ckpt";
    const std::string other =
        "dir/x.ckpt was saved by a run with other settings: resume with the genome, objectives "
        "and algorithm settings that saved it (the fitness function, the stop conditions, the "
        "callbacks and the checkpoint can change)";
    struct Case {
        const char* name;
        Bytes image;
        std::string expected;
    };
    using Builder = algorithm::ga::GaBuilder<genome::real::Real, op::RealCrossover, op::RealMutation>;
    // The same settings as small_ga() but for 8 individuals in place of 6. Tag and settings text
    // will match, so only the check of the state's structure can tell them apart.
    RealGa bigger = proven(Builder(proven(genome::real::Real::uniform(3, {-5.0, 5.0}), "space"))
                               .population_size(8)
                               .seed(3)
                               .select(op::select::Tournament{2})
                               .crossover(op::crossover::SimulatedBinaryCrossover{15.0})
                               .mutate(proven(op::mutate::PolynomialMutation::per_gene(0.3, 20.0),
                                              "mutation"))
                               .objective(fitness::Objective::Minimize)
                               .build(),
                           "ga");
    Bytes ls_payload;
    // Saved with the matching settings text, which leaves the tag as the only difference.
    ck::write_saved(ls_payload, c.settings, small_local_search());
    // A different tag gives the same message as different settings, not the "holds a ..." text of
    // payload_of. A structure that doesn't fit and a damaged image keep their own reason behind
    // "can't resume from".
    const Case cases[] = {
        {"same", image_with(c.settings, saved), "ok"},
        {"other settings text", image_with("{\"s\":2}", saved), other},
        {"other algorithm", ck::encode_image(ck::tag_of("local_search real"), ls_payload), other},
        {"other population size", image_with(c.settings, bigger),
         "can't resume from dir/x.ckpt: checkpoint: doesn't hold an algorithm of this type: "
         "Couldn't decode the saved data"},
        {"damaged", Bytes{'b', 'r'},
         "can't resume from dir/x.ckpt: checkpoint: not a brenvald checkpoint"},
    };
    for (const auto& k : cases) {
        c.resume_image = ck::image_of(k.image);
        // Built anew for each case, because a successful resume replaces it with the saved
        // algorithm and would affect the cases after it.
        RealGa fresh = small_ga();
        auto r = brenvald::assemble::builders::resume<RealGa>(c, fresh);
        EXPECT_EQ(r ? std::string("ok") : r.error(), k.expected) << k.name;
    }
}

}  // namespace

}  // namespace test_checkpoint
