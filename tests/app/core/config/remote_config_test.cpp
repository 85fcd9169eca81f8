/*
 * Checks how a config snapshot is built from a server answer or a cached payload and how its typed
 * getters read loosely typed values. An answer is laid over the built-in defaults, so its snapshot
 * has at least all of their keys; a cached payload with a values object is taken as it stands. The
 * getters then convert what they find or return the caller's fallback, and some raise an error
 * when no fallback is given. The getter tests therefore pick fallbacks that differ from a
 * converted result where the two could be confused.
 */
#include <gtest/gtest.h>

#include "app/core/app_error.h"
#include "app/core/config/remote_config.h"
#include "app/core/config/remote_config_defaults.h"
#include "support/clock/fake_clock.h"

namespace ovra {
namespace {

using Json = nlohmann::json;

TEST(RemoteConfigDefaultsTest, HoldsEveryKeyWithItsBuiltInValue) {
  const auto &values = RemoteConfigDefaults::values();
  EXPECT_EQ(values.size(), 128u);
  // Holds just for a JSON type that keeps insertion order; the default nlohmann type would sort
  // the keys by name and put another one first.
  EXPECT_EQ(values.begin().key(), "schemaVersion");  // the cache form keeps the table order
  // The sizes are 100 and 500 times 2^40 bytes, far beyond 32 bits, hence the explicit 64-bit
  // read.
  EXPECT_EQ(values["capacity.free.bytes"].get<std::int64_t>(), 109951162777600LL);
  EXPECT_EQ(values["capacity.vip.bytes"].get<std::int64_t>(), 549755813888000LL);
  EXPECT_EQ(values["peer.outgoingEncryption"], "forced");
  EXPECT_EQ(values["membership.vip.benefits"].size(), 6u);
  ASSERT_EQ(values["ads.display.units"].size(), 3u);
  EXPECT_EQ(values["ads.display.units"][1]["slotId"], "861529603");
  EXPECT_DOUBLE_EQ(values["subtitle.translate.guard.maxRatio"].get<double>(), 4.0);
  EXPECT_EQ(values["event.retention.days"], 30);
}

// Counts keys by prefix and suffix instead of listing them, so an extra language or model fails
// the total even if nobody names it here.
TEST(RemoteConfigDefaultsTest, ModelKeysExistForExactlyTheNamedLanguagesAndModels) {
  const auto &values = RemoteConfigDefaults::values();
  int modelKeys = 0;
  for (const auto &[key, value] : values.items()) {
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test.
    const bool mt = key.rfind("subtitle.translate.mt.", 0) == 0;
    const bool asr = key.rfind("subtitle.translate.asr.", 0) == 0;
    for (const char *suffix : {".version", ".url", ".sizeBytes", ".sha256"}) {
      // The length check comes first because the subtraction below is unsigned and would wrap
      // around for a key shorter than the suffix.
      if ((mt || asr) && key.size() > strlen(suffix) &&
          key.compare(key.size() - strlen(suffix), strlen(suffix), suffix) == 0) {
        ++modelKeys;
        // The built-in table carries the keys without usable models: texts are empty and sizes are
        // 0.
        EXPECT_TRUE(value == "" || value == 0) << key;
      }
    }
  }
  // Four translation languages and two speech models with four keys each give 24. Adding one means
  // changing this sum along with the table.
  EXPECT_EQ(modelKeys, 4 * 4 + 2 * 4);
  for (const char *language : {"en", "ja", "ko", "ru"}) {
    // Ties the key builders to the table: a builder that spells a key differently would look up
    // something that does not exist.
    EXPECT_TRUE(values.contains(RemoteConfigDefaults::mtModelUrlKey(QString::fromLatin1(language)).toStdString()));
    EXPECT_TRUE(values.contains(RemoteConfigDefaults::mtModelSizeKey(QString::fromLatin1(language)).toStdString()));
  }
  EXPECT_EQ(RemoteConfigDefaults::mtModelSha256Key(QStringLiteral("ja")),
            QStringLiteral("subtitle.translate.mt.ja.sha256"));
  EXPECT_FALSE(values.contains("subtitle.translate.mt.de.url"));
}

// One server answer with the version it must yield and one value to look up in the merged result.
struct ResponseCase {
  const char *name;
  const char *answer;
  qint64 version;
  const char *key;       // a key whose value is checked
  const char *expected;  // its expected value as JSON text
};

class RemoteConfigResponseTest : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(RemoteConfigResponseTest, ReadsVersionAndValues) {
  const ResponseCase &c = GetParam();
  testing::FakeClock clock;
  const RemoteConfig config = RemoteConfig::fromResponse(Json::parse(c.answer), clock);
  EXPECT_EQ(config.source(), ConfigSource::remote);
  EXPECT_EQ(config.version(), c.version);
  // Reads the raw stored value without a getter, so the JSON type is compared too and the text "9"
  // would not pass for the number 9.
  const auto value = config[QString::fromLatin1(c.key)];
  ASSERT_TRUE(value.has_value()) << c.key;
  EXPECT_EQ(Json(*value), Json::parse(c.expected));
  // Whatever the answer, every built-in key is still there.
  EXPECT_GE(config.values().size(), 128u);
  // None of the answers carries a publishing time, so the snapshot takes the clock's.
  EXPECT_EQ(config.publishedAt(), clock.nowLocal());
}

// An object under "values" is used first; if that member is null or absent, "config" or "configs"
// serves instead, and without any of them the whole answer does. An array under "values" also
// makes the whole answer the values, so "config" stays a nested entry and "ads.enabled" keeps its
// default. The version may be a number or text: 5.9 gives 5, " 0x10 " gives 16 and "five" gives 0.
// An outer version is not copied into the values, where "schemaVersion" stays 0, but one inside
// the values counts as the version.
INSTANTIATE_TEST_SUITE_P(
    Answers, RemoteConfigResponseTest,
    ::testing::Values(
        ResponseCase{"valuesObject", R"({"values": {"task.scheduler.tickSeconds": 9}, "schemaVersion": 3})", 3,
                     "task.scheduler.tickSeconds", "9"},
        ResponseCase{"defaultKept", R"({"values": {"x.new": 1}, "schemaVersion": 3})", 3, "resource.pageSize", "20"},
        ResponseCase{"newKeyAdded", R"({"values": {"x.new": 1}})", 0, "x.new", "1"},
        ResponseCase{"flatAnswer", R"({"ads.enabled": false, "version": 7})", 7, "ads.enabled", "false"},
        ResponseCase{"valuesArrayMakesWholeAnswerValues",
                     R"({"values": [1, 2], "config": {"ads.enabled": false}, "schemaVersion": 2})", 2, "values",
                     "[1, 2]"},
        ResponseCase{"valuesArrayKeepsConfigNested", R"({"values": [1], "config": {"ads.enabled": false}})", 0,
                     "config", R"({"ads.enabled": false})"},
        ResponseCase{"valuesArrayLeavesDefault", R"({"values": [1], "config": {"ads.enabled": false}})", 0,
                     "ads.enabled", "true"},
        ResponseCase{"nullValuesFallsToConfig", R"({"values": null, "config": {"vault.enabled": false}})", 0,
                     "vault.enabled", "false"},
        ResponseCase{"configsMember", R"({"configs": {"vault.enabled": false}})", 0, "vault.enabled", "false"},
        ResponseCase{"versionInsideValues", R"({"values": {"schemaVersion": 4}})", 4, "schemaVersion", "4"},
        ResponseCase{"versionText", R"({"values": {}, "schemaVersion": "5"})", 5, "schemaVersion", "0"},
        ResponseCase{"versionFraction", R"({"values": {}, "schemaVersion": 5.9})", 5, "schemaVersion", "0"},
        ResponseCase{"versionNonNumeric", R"({"values": {}, "schemaVersion": "five"})", 0, "schemaVersion", "0"},
        ResponseCase{"versionHex", R"({"values": {}, "version": " 0x10 "})", 16, "schemaVersion", "0"}),
    [](const auto &info) { return std::string(info.param.name); });

// Text is trimmed and may be decimal or signed hex, so "-0x1F" gives -31. Fractions are cut
// towards zero: 12.7 becomes 12 and -3.9 becomes -3. A boolean, a null, text with trailing letters
// and a missing key all give the fallback 99.
TEST(RemoteConfigGetterTest, GetIntReadsLeniently) {
  const RemoteConfig config = RemoteConfig::fromResponse(Json::parse(
      R"({"values": {"a": " 12 ", "b": 12.7, "c": true, "d": "-0x1F", "e": "12abc", "f": -3.9, "g": null}})"));
  const struct {
    const char *key;
    qint64 expected;
  } cases[] = {{"a", 12}, {"b", 12}, {"c", 99}, {"d", -31}, {"e", 99}, {"f", -3}, {"g", 99}, {"missing", 99}};
  for (const auto &c : cases) EXPECT_EQ(config.getInt(QString::fromLatin1(c.key), 99), c.expected) << c.key;
}

// Without a fallback, a missing key and a value of the wrong kind raise the same error type. Its
// details name the key, and for a value that could not be read also that value.
TEST(RemoteConfigGetterTest, GetIntAndGetBoolWithoutFallbackRaiseConfigMissing) {
  const RemoteConfig config = RemoteConfig::fromResponse(Json::parse(R"({"values": {"flag": "on"}})"));
  try {
    config.getInt(QStringLiteral("no.such.key"));
    // Reached just when nothing was thrown; otherwise the test would pass without having checked
    // the error.
    FAIL() << "expected ConfigError";
  } catch (const ConfigError &error) {
    EXPECT_EQ(error.code(), AppErrorCode::configMissing);
    EXPECT_EQ(error.message(), QStringLiteral("配置项缺失或类型不正确：no.such.key"));
    EXPECT_EQ(error.details()["key"], "no.such.key");
    EXPECT_FALSE(error.retryable());
  }
  try {
    config.getBool(QStringLiteral("flag"));
    FAIL() << "expected ConfigError";
  } catch (const ConfigError &error) {
    EXPECT_EQ(error.details()["value"], "on");
  }
}

// Words are matched without regard to case or surrounding blanks, and numbers count as true unless
// they are zero. "on" is not a known word: it is asked for with both fallbacks and returns each of
// them, which a fixed result could not do.
TEST(RemoteConfigGetterTest, GetBoolReadsLeniently) {
  const RemoteConfig config = RemoteConfig::fromResponse(
      Json::parse(R"({"values": {"a": "YES", "b": 2, "c": 0.0, "d": "on", "e": " False ", "f": [], "g": "1"}})"));
  const struct {
    const char *key;
    bool fallback;
    bool expected;
  } cases[] = {{"a", false, true},  {"b", false, true}, {"c", true, false}, {"d", true, true},
               {"d", false, false}, {"e", true, false}, {"f", true, true},  {"g", false, true}};
  for (const auto &c : cases) EXPECT_EQ(config.getBool(QString::fromLatin1(c.key), c.fallback), c.expected) << c.key;
}

// Zero is a real value and is kept by both getters, while an empty text counts as missing. A
// boolean can be read as text but not as a number.
TEST(RemoteConfigGetterTest, GetStringAndGetDouble) {
  const RemoteConfig config = RemoteConfig::fromResponse(
      Json::parse(R"({"values": {"zero": 0, "empty": "", "flag": true, "text": "hi", "num": " 2.5 ", "bad": "x"}})"));
  EXPECT_EQ(config.getString(QStringLiteral("zero"), QStringLiteral("fb")), QStringLiteral("0"));
  EXPECT_EQ(config.getString(QStringLiteral("empty"), QStringLiteral("fb")), QStringLiteral("fb"));
  EXPECT_EQ(config.getString(QStringLiteral("flag"), QStringLiteral("fb")), QStringLiteral("true"));
  EXPECT_EQ(config.getString(QStringLiteral("missing"), QStringLiteral("fb")), QStringLiteral("fb"));
  EXPECT_DOUBLE_EQ(config.getDouble(QStringLiteral("num"), 1.0), 2.5);
  EXPECT_DOUBLE_EQ(config.getDouble(QStringLiteral("zero"), 1.0), 0.0);
  EXPECT_DOUBLE_EQ(config.getDouble(QStringLiteral("bad"), 1.0), 1.0);
  EXPECT_DOUBLE_EQ(config.getDouble(QStringLiteral("flag"), 1.0), 1.0);
}

// The two getters accept different texts: "0x10" is 16 as an integer but no real number, and
// "2.5e3" is 2500 as a real number but no integer. Group separators, NaN and infinity are refused
// by both, which shows as the fallback 7.
TEST(RemoteConfigGetterTest, NumberTextsWithGroupSeparatorsAreNotNumbers) {
  const RemoteConfig config = RemoteConfig::fromResponse(Json::parse(
      R"({"values": {"comma": "1,000", "half": "0,500", "space": "1 000", "hex": "0x10", "nan": "NaN",
                     "inf": "inf", "exp": "2.5e3", "neg": "-0"}})"));
  const struct {
    const char *key;
    double real;
    qint64 integer;
  } cases[] = {{"comma", 7, 7}, {"half", 7, 7}, {"space", 7, 7},  {"hex", 7, 16},
               {"nan", 7, 7},   {"inf", 7, 7},  {"exp", 2500, 7}, {"neg", 0, 0}};
  for (const auto &c : cases) {
    // Exact comparison works here: the expected reals have exact binary forms, and a negative zero
    // compares equal to 0.
    EXPECT_EQ(config.getDouble(QString::fromLatin1(c.key), 7), c.real) << c.key;
    EXPECT_EQ(config.getInt(QString::fromLatin1(c.key), 7), c.integer) << c.key;
  }
}

// Entries that are not objects are skipped without an error and the rest keep their order. A lone
// object is not wrapped into a list; it gives an empty one.
TEST(RemoteConfigGetterTest, GetObjectListKeepsOnlyObjectsInOrder) {
  const RemoteConfig config = RemoteConfig::fromResponse(
      Json::parse(R"({"values": {"list": [1, {"id": "a"}, "x", {"id": "b"}], "notList": {"id": "c"}}})"));
  const auto list = config.getObjectList(QStringLiteral("list"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "a");
  EXPECT_EQ(list[1]["id"], "b");
  EXPECT_TRUE(config.getObjectList(QStringLiteral("notList")).empty());
  // The answer does not mention this key, so the three entries come from the built-in defaults.
  EXPECT_EQ(config.getObjectList(QStringLiteral("ads.display.units")).size(), 3u);
}

TEST(RemoteConfigCacheTest, CacheFormRoundTripsWithoutMergingDefaults) {
  testing::FakeClock clock;
  const RemoteConfig remote =
      RemoteConfig::fromResponse(Json::parse(R"({"values": {"x": 1}, "schemaVersion": 6})"), clock);
  const auto cacheForm = remote.toCacheJson();
  EXPECT_EQ(cacheForm.begin().key(), "schemaVersion");
  EXPECT_TRUE(cacheForm.contains("publishedAt"));

  // The ordered cache form is converted to the plain JSON type first, so reading it back must not
  // depend on the order of the keys.
  const RemoteConfig back = RemoteConfig::fromCache(Json(cacheForm), clock);
  EXPECT_EQ(back.source(), ConfigSource::cache);
  EXPECT_EQ(back.version(), 6);
  EXPECT_EQ(back.values().size(), remote.values().size());
  // Compared as instants in milliseconds, so the way the time is written in the payload does not
  // matter.
  EXPECT_EQ(back.publishedAt().toMSecsSinceEpoch(), remote.publishedAt().toMSecsSinceEpoch());

  // A payload from an older build lacks newer keys; readers then get their fallback.
  const RemoteConfig old = RemoteConfig::fromCache(Json::parse(R"({"values": {"x": 1}, "version": "2"})"), clock);
  EXPECT_EQ(old.version(), 2);
  EXPECT_EQ(old.values().size(), 1u);
  // The built-in value for this key is 20, so getting 33 proves that the defaults were not merged
  // in behind the reader's back.
  EXPECT_EQ(old.getInt(QStringLiteral("resource.pageSize"), 33), 33);
}

// Each damaged part is replaced on its own: values that are no object give the built-in table, an
// unreadable time gives the clock's, and a missing version gives 0. The source still says cache,
// so it tells where the snapshot was read from, not where its values came from.
TEST(RemoteConfigCacheTest, DamagedPayloadPartsFallBack) {
  testing::FakeClock clock;
  const RemoteConfig noValues =
      RemoteConfig::fromCache(Json::parse(R"({"values": [1], "publishedAt": "yesterday"})"), clock);
  EXPECT_EQ(noValues.values().size(), 128u);
  EXPECT_EQ(noValues.publishedAt(), clock.nowLocal());
  EXPECT_EQ(noValues.version(), 0);
  EXPECT_EQ(noValues.toString(), QStringLiteral("RemoteConfig(version: 0, source: cache, keys: 128)"));
}

}  // namespace
}  // namespace ovra
