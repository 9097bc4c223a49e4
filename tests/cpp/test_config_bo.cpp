// Bayesian optimisation settings and the text entries of their value types.
#include <gtest/gtest.h>

#include <string>

#include "methods/bo/record.hpp"
#include "config_support.hpp"

namespace test_config_bo {

using namespace brenvald;
using namespace brenvald::config;
using namespace config_test;

namespace {

// Names 17 keys, while the array form takes 12 elements: the last five, from `evaluation_budget`
// on, are not part of the array form and are not written when they are unset.
const char* bo_keys =
    "one of `initial_points`, `initial_genomes`, `acquisition`, `kernel`, `noise`, `output`, "
    "`raw_samples`, `acquisition_starts`, `hyperparameter_starts`, `batch`, `fantasy`, `seed`, "
    "`evaluation_budget`, `conditions`, `whole_genes`, `whole_steps`, `option_genes`";
// The order is also that of the numeric tags, so 2 is `probability_of_improvement` and 3 is
// `upper_confidence_bound`.
const char* acquisitions =
    "one of `expected_improvement`, `log_expected_improvement`, `probability_of_improvement`, "
    "`upper_confidence_bound`";

// `members` is raw text and must hold at least one member, because the comma before it is always
// written.
std::string bo(const std::string& members) { return R"({"type": "bo", )" + members + "}"; }

// The compact text of one member of a "bo" record.
std::string member_text(const std::string& members, const std::string& key) {
    // Goes from text to record and back to text, so the result shows what the record kept and not
    // what was typed. The key must be one that the record writes, since the result of `find` is
    // dereferenced unchecked.
    Bo b = read_as<Bo>(bo(members));
    auto doc = json::parse(json::to_text(b));
    return json::to_text(*doc->root().find(key));
}

}  // namespace

// Checks the record's fields directly for one full text, then compares the written form for the
// many spellings of a single member.
TEST(ConfigBo, Reads) {
    auto none = read_as<Bo>(R"({"type": "bo"})");
    // Unset settings are written as null rather than left out, in the order of the array form.
    EXPECT_EQ(json::to_text(none),
              R"({"initial_points":null,"initial_genomes":null,"acquisition":null,"kernel":null,)"
              R"("noise":null,"output":null,"raw_samples":null,"acquisition_starts":null,)"
              R"("hyperparameter_starts":null,"batch":null,"fantasy":null,"seed":null})");
    // An explicit null and a missing key give the same record.
    EXPECT_EQ(json::to_text(read_as<Bo>(bo(R"("batch": null)"))), json::to_text(none));

    auto b = read_as<Bo>(bo(
        R"("initial_points": 5, "initial_genomes": [[1, 2], [0.5, 3]],
           "acquisition": {"type": "upper_confidence_bound", "beta": 2.0}, "kernel": "squared_exponential",
           "noise": {"type": "learned", "min": 2}, "output": "log", "raw_samples": 0,
           "acquisition_starts": 3, "hyperparameter_starts": 4, "batch": 4, "fantasy": "liar-mean",
           "seed": 6)"));
    EXPECT_EQ(b.initial_points, 5u);
    // Integers are accepted where floating point numbers are due, so `[1, 2]` becomes `{1.0,
    // 2.0}`.
    EXPECT_EQ(b.initial_genomes, (std::vector<std::vector<double>>{{1.0, 2.0}, {0.5, 3.0}}));
    EXPECT_EQ(std::get<acquisition::UpperConfidenceBound>(*b.acquisition).beta, 2.0);
    EXPECT_EQ(b.kernel, KernelName::squared_exponential);
    EXPECT_EQ(std::get<noise::Learned>(*b.noise).min, 2.0);
    EXPECT_EQ(b.output, BoOutput::log);
    // A given 0 is kept as a value; an unset optional would not compare equal to it.
    EXPECT_EQ(b.raw_samples, 0u);
    EXPECT_EQ(b.acquisition_starts, 3u);
    EXPECT_EQ(b.hyperparameter_starts, 4u);
    EXPECT_EQ(b.batch, 4u);
    // The text spells the name with a hyphen, the enumerator with an underscore; `liar_mean` as
    // text would be refused.
    EXPECT_EQ(b.fantasy, BoFantasy::liar_mean);
    EXPECT_EQ(b.seed, 6u);

    struct Case {
        std::string members;
        std::string key;
        std::string written;
    };
    // Whatever form is read, one form is written: a numeric tag becomes its name, an array becomes
    // an object, a one-key object becomes the bare word, and an integer in a floating point
    // setting gains a point. So `{"type": 3, "beta": 2}` comes back as `upper_confidence_bound`
    // with `2.0`, and the noise `[1, 0]` as `learned` with a `min` of `0.0`.
    const Case cases[] = {
        // Keys beside an expected improvement are read and dropped.
        {R"("acquisition": {"type": "expected_improvement", "xi": 0.1})", "acquisition",
         R"({"type":"expected_improvement"})"},
        {R"("acquisition": ["log_expected_improvement"])", "acquisition",
         R"({"type":"log_expected_improvement"})"},
        {R"("acquisition": {"type": 3, "beta": 2})", "acquisition",
         R"({"type":"upper_confidence_bound","beta":2.0})"},
        {R"("acquisition": ["probability_of_improvement", 0])", "acquisition",
         R"({"type":"probability_of_improvement","xi":0.0})"},
        {R"("acquisition": {"xi": -1, "type": 2})", "acquisition",
         R"({"type":"probability_of_improvement","xi":-1.0})"},
        {R"("kernel": {"matern52": null})", "kernel", R"("matern52")"},
        {R"("kernel": {"matern52": {}})", "kernel", R"("matern52")"},
        {R"("noise": {"type": "fixed", "variance": 1e-6})", "noise",
         R"({"type":"fixed","variance":1e-6})"},
        {R"("noise": [1, 0])", "noise", R"({"type":"learned","min":0.0})"},
        {R"("output": "standardize")", "output", R"("standardize")"},
        {R"("fantasy": "believer")", "fantasy", R"("believer")"},
        {R"("fantasy": {"liar-max": {}})", "fantasy", R"("liar-max")"},
        {R"("fantasy": "liar-min")", "fantasy", R"("liar-min")"},
        {R"("initial_genomes": [])", "initial_genomes", "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(member_text(c.members, c.key), c.written) << c.members;

    // After the tag come 12 values in field order: the first, 1, is `initial_points` and the
    // tenth, 2, is `batch`. The expected text also begins with the type, which the text of a bare
    // `Bo` above does not have.
    const Read arrays[] = {
        {R"(["bo", 1, null, null, null, null, null, null, null, null, 2, null, null])",
         R"({"type":"bo","initial_points":1,"initial_genomes":null,"acquisition":null,"kernel":null,)"
         R"("noise":null,"output":null,"raw_samples":null,"acquisition_starts":null,)"
         R"("hyperparameter_starts":null,"batch":2,"fantasy":null,"seed":null})"},
    };
    expect_reads(arrays);
}

// Pins the reader's wording for wrong types, ranges, names and lengths in the settings of this one
// algorithm.
TEST(ConfigBo, Failures) {
    // The expected type in a message depends on the field: counts such as `batch` are `usize`, the
    // seed is `u64`. An integer out of range is an invalid value, while `1000.0` is an invalid
    // type even though it is whole. Array lengths leave out the tag, so `["fixed"]` has length 0.
    // Expected improvement ignores extra keys in an object but refuses an extra array element, and
    // the acquisitions that have a setting refuse unknown keys too.
    const Fail cases[] = {
        {bo(R"("raw_samples": 1000.0)"), "invalid type: floating point `1000.0`, expected usize"},
        {bo(R"("raw_samples": -1)"), "invalid value: integer `-1`, expected usize"},
        {bo(R"("batch": "4")"), "invalid type: string \"4\", expected usize"},
        {bo(R"("seed": -1)"), "invalid value: integer `-1`, expected u64"},
        {bo(R"("seed": 0.5)"), "invalid type: floating point `0.5`, expected u64"},
        {bo(R"("initial_genomes": [1])"), "invalid type: integer `1`, expected a sequence"},
        {bo(R"("initial_genomes": {})"), "invalid type: map, expected a sequence"},
        {bo(R"("initial_genomes": [[1, "a"]])"), "invalid type: string \"a\", expected f64"},
        {bo(R"("acquisition": {"type": "probability_of_improvement"})"), "missing field `xi`"},
        {bo(R"("acquisition": {"type": "upper_confidence_bound"})"), "missing field `beta`"},
        {bo(R"("acquisition": {"type": "probability_of_improvement", "xi": 0.01, "beta": 1})"),
         "unknown field `beta`, expected `xi`"},
        {bo(R"("acquisition": {"type": "upper_confidence_bound", "xi": 1})"),
         "unknown field `xi`, expected `beta`"},
        {bo(R"("acquisition": "expected_improvement")"),
         "invalid type: string \"expected_improvement\", expected internally tagged enum "
         "Acquisition"},
        {bo(R"("acquisition": {"type": 4})"),
         "invalid value: integer `4`, expected variant index 0 <= i < 4"},
        {bo(R"("acquisition": {"type": "ei"})"),
         std::string("unknown variant `ei`, expected ") + acquisitions},
        {bo(R"("acquisition": {"beta": 1})"), "missing field `type`"},
        {bo(R"("acquisition": ["upper_confidence_bound"])"),
         "invalid length 0, expected struct variant Acquisition::UpperConfidenceBound with 1 "
         "element"},
        {bo(R"("acquisition": ["probability_of_improvement"])"),
         "invalid length 0, expected struct variant Acquisition::ProbabilityOfImprovement with 1 "
         "element"},
        {bo(R"("acquisition": ["upper_confidence_bound", 1, 2])"),
         "invalid length 2, expected 1 element in sequence"},
        {bo(R"("acquisition": ["expected_improvement", 1])"),
         "invalid length 1, expected 0 elements in sequence"},
        {bo(R"("noise": {"type": "fixed"})"), "missing field `variance`"},
        {bo(R"("noise": {"type": "learned"})"), "missing field `min`"},
        {bo(R"("noise": {"type": "fixed", "min": 1})"), "unknown field `min`, expected `variance`"},
        {bo(R"("noise": {"type": "learned", "variance": 1})"),
         "unknown field `variance`, expected `min`"},
        {bo(R"("noise": {"type": "none"})"),
         "unknown variant `none`, expected `fixed` or `learned`"},
        {bo(R"("noise": {"type": 2})"),
         "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {bo(R"("noise": 0.1)"),
         "invalid type: floating point `0.1`, expected internally tagged enum NoiseConfig"},
        {bo(R"("noise": ["fixed"])"),
         "invalid length 0, expected struct variant NoiseConfig::Fixed with 1 element"},
        {bo(R"("noise": ["learned"])"),
         "invalid length 0, expected struct variant NoiseConfig::Learned with 1 element"},
        {bo(R"("fantasy": "liar_max")"),
         "unknown variant `liar_max`, expected one of `believer`, `liar-min`, `liar-mean`, "
         "`liar-max`"},
        {bo(R"("kernel": "Matern52")"),
         "unknown variant `Matern52`, expected `matern52` or `squared_exponential`"},
        {bo(R"("output": "logarithm")"),
         "unknown variant `logarithm`, expected `standardize` or `log`"},
        {bo(R"("batch": 1, "batch": 2)"), "duplicate field `batch`"},
        {bo(R"("beta": 2)"), std::string("unknown field `beta`, expected ") + bo_keys},
        {R"(["bo", null])", "invalid length 1, expected struct Bo with 12 elements"},
        {R"(["bo", null, null, null, null, null, null, null, null, null, null, null, null, null])",
         "invalid length 13, expected 12 elements in sequence"},
    };
    expect_failures(cases);
}

// The `parse_` functions read one value from its own JSON text, outside a settings root, and are
// stricter than the reader of the run settings in two ways checked below: numeric tags and the
// empty object in place of null.
TEST(ConfigBo, TextEntries) {
    auto a = parse_acquisition(R"({"type": "upper_confidence_bound", "beta": 3})");
    ASSERT_TRUE(a);
    EXPECT_EQ(std::get<acquisition::UpperConfidenceBound>(*a).beta, 3.0);
    EXPECT_EQ(parse_acquisition(R"(["expected_improvement"])")->index(), 0u);
    // The quotes belong to the text, since the argument is a JSON string and not a bare word.
    EXPECT_EQ(*parse_fantasy(R"("liar-max")"), BoFantasy::liar_max);
    EXPECT_EQ(*parse_fantasy(R"({"believer": null})"), BoFantasy::believer);
    // White space around the value is skipped.
    EXPECT_EQ(*parse_kernel(R"( "matern52" )"), KernelName::matern52);
    EXPECT_EQ(
        std::get<noise::Fixed>(*parse_noise(R"({"type": "fixed", "variance": 0.5})")).variance,
        0.5);

    struct Case {
        std::string text;
        std::string message;
    };
    // A numeric tag is not a name there.
    auto tag = parse_acquisition(R"({"type": 3, "beta": 2})");
    ASSERT_FALSE(tag);
    EXPECT_EQ(tag.error().message, "invalid type: integer `3`, expected variant identifier");
    // The array form is held to the same rule: its tag must be a name, although `[1, 0]` is a
    // valid noise within a "bo" record.
    auto noise_tag = parse_noise(R"([1, 0.5])");
    ASSERT_FALSE(noise_tag);
    EXPECT_EQ(noise_tag.error().message, "invalid type: integer `1`, expected variant identifier");
    // The same word without its quotes is not JSON.
    EXPECT_FALSE(parse_fantasy("liar-max"));
    // Only the run settings take an empty object for the null of the one-key form.
    auto empty = parse_fantasy(R"({"believer": {}})");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, "invalid type: map, expected unit");
    auto unknown = parse_fantasy(R"("liar_max")");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message,
              "unknown variant `liar_max`, expected one of `believer`, `liar-min`, `liar-mean`, "
              "`liar-max`");
    auto missing = parse_acquisition(R"({"type": "probability_of_improvement"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "missing field `xi`");
    // The text must hold exactly one value; a second one after it is an error, even if it is the
    // same word.
    auto trailing = parse_kernel(R"("matern52" "matern52")");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "trailing characters");
}

// `text()` appends the line and column to the reason, whereas the `message` field checked in the
// test above has the reason alone.
TEST(ConfigBo, TextEntriesEndWithWhereReadingStopped) {
    struct Case {
        std::string text;
        std::string message;
    };
    // A wrong or missing setting is reported at the closing brace, column 38 or 47, because it is
    // found after the whole object has been consumed. A bad tag fails as soon as it is read, at
    // the digit in column 10.
    const Case acquisitions[] = {
        {R"({"type": "probability_of_improvement"})", "missing field `xi` at line 1 column 38"},
        {R"({"type": "upper_confidence_bound", "beta": "2"})",
         "invalid type: string \"2\", expected f64 at line 1 column 47"},
        {R"({"type": 3, "beta": 2})",
         "invalid type: integer `3`, expected variant identifier at line 1 column 10"},
    };
    for (const auto& c : acquisitions) {
        auto r = parse_acquisition(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.message) << c.text;
    }
    // The array form behaves alike: the missing element is noticed at the closing bracket, column
    // 9.
    auto noise = parse_noise(R"(["fixed"])");
    ASSERT_FALSE(noise);
    EXPECT_EQ(noise.error().text(),
              "invalid length 0, expected struct variant NoiseConfig::Fixed with 1 element at line "
              "1 column 9");
    // The word takes 10 characters with its quotes, so reading stopped at the closing quote.
    auto fantasy = parse_fantasy(R"("liar_max")");
    ASSERT_FALSE(fantasy);
    EXPECT_EQ(fantasy.error().text(),
              "unknown variant `liar_max`, expected one of `believer`, `liar-min`, `liar-mean`, "
              "`liar-max` at line 1 column 10");
}

}  // namespace test_config_bo
