/*
 * Checks how remote configuration values become speech model choices, switches and limits for the
 * translation guard. Tests that start from settings build a small JSON object, wrap it with
 * configOf and pass the resulting RemoteConfig to the parser under test, while usableModel adds
 * the entries that make one model available. The rule that recurs is that an unusable value gives
 * way to a default instead of raising an error.
 */
#include "app/subtitles_ai/domain/asr/subtitle_asr_config.h"
#include "app/subtitles_ai/domain/translation_quality_guard.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ovra {
namespace {

// It has the 64 hexadecimal digits of a SHA-256 digest; only this form matters, since nothing is
// downloaded or hashed here.
const char *const kSha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

RemoteConfig configOf(nlohmann::json values) { return RemoteConfig::fromResponse(nlohmann::json{{"values", values}}); }

// Works on its own copy and returns it, so calls can be chained to add several models. A null JSON
// value turns into an object at the first key, which is why callers may pass empty braces.
nlohmann::json usableModel(nlohmann::json values, const std::string &name, const std::string &version) {
  const std::string p = "subtitle.translate.asr." + name;
  values[p + ".version"] = version;
  values[p + ".url"] = "https://pkg.example/" + name + ".zip";
  values[p + ".sha256"] = kSha;
  return values;
}

TEST(SubtitleAsrConfig, WindowLengthFallsBackForUnusableValues) {
  // Zero, negative numbers and text that is no number give 120, while the text "45" is read as 45.
  const std::vector<std::pair<nlohmann::json, int>> cases = {{0, 120}, {-5, 120}, {30, 30}, {"45", 45}, {"x", 120}};
  for (const auto &[value, expected] : cases) {
    EXPECT_EQ(SubtitleAsrConfig::fromConfig(configOf({{"subtitle.translate.asr.windowSeconds", value}})).windowSeconds,
              expected)
        << value.dump();
  }
}

TEST(SubtitleAsrConfig, ChoosesByMemoryAndAvailability) {
  struct Case {
    const char *name;
    bool small, base;
    qint64 memory, threshold;
    const char *defaultModel;
    std::optional<QString> expected;
  };
  // With 3000 MB under the threshold of 4096, base wins although the default, small, is available.
  // A memory or threshold of 0 turns the comparison off, so small stays. The default "tiny"
  // matches no entry, so an available model is taken instead.
  const std::vector<Case> cases = {
      {"only base available", false, true, 8000, 4096, "small", QStringLiteral("base")},
      {"low memory", true, true, 3000, 4096, "small", QStringLiteral("base")},
      {"unknown memory", true, true, 0, 4096, "small", QStringLiteral("small")},
      {"threshold off", true, true, 3000, 0, "small", QStringLiteral("small")},
      {"default names no entry", true, false, 8000, 4096, "tiny", QStringLiteral("small")},
      {"neither name usable, any available", true, false, 3000, 4096, "tiny", QStringLiteral("small")},
      {"none available", false, false, 8000, 4096, "small", std::nullopt},
  };
  for (const Case &c : cases) {
    nlohmann::json values = {{"subtitle.translate.asr.lowRamThresholdMb", c.threshold},
                             {"subtitle.translate.asr.defaultModel", c.defaultModel}};
    if (c.small) values = usableModel(values, "small", "1");
    if (c.base) values = usableModel(values, "base", "1");
    // Only this case names its own low-memory model. As 3000 is under 4096, "huge" is tried, then
    // the default "tiny"; neither exists, so the search ends at small.
    if (std::string(c.name) == "neither name usable, any available")
      values["subtitle.translate.asr.lowRamModel"] = "huge";
    const auto chosen = SubtitleAsrConfig::fromConfig(configOf(values)).chooseModel(c.memory);
    EXPECT_EQ(chosen ? std::optional<QString>(chosen->model) : std::nullopt, c.expected) << c.name;
  }
}

TEST(SubtitleAsrConfig, ModelKeyFollowsVersionsAndKeepsBlanks) {
  const auto one = SubtitleAsrConfig::fromConfig(configOf(usableModel({}, "small", "1")));
  const auto two = SubtitleAsrConfig::fromConfig(configOf(usableModel({}, "small", "2")));
  // The key joins name@version for each model in order. A model without a version keeps its place,
  // hence the bare "base@".
  EXPECT_EQ(one.modelKey(), QStringLiteral("asr1:small@1+base@"));
  EXPECT_NE(one.modelKey(), two.modelKey());
  // A version of two blanks goes into the key untrimmed, yet it does not make the model available.
  const auto blank = SubtitleAsrConfig::fromConfig(configOf(usableModel({}, "small", "  ")));
  EXPECT_EQ(blank.modelKey(), QStringLiteral("asr1:small@  +base@"));
  EXPECT_FALSE(blank.models[0].isAvailable());
}

TEST(SubtitleAsrConfig, PackageNeedsSafeVersionHttpsAndDigest) {
  // The digest is in upper case with two trailing blanks and still passes, so case and outer
  // blanks do not matter there.
  AsrModelSpec good{QStringLiteral("small"), QStringLiteral("v1.2_a-b"), QStringLiteral("https://h/p.zip"), 0,
                    QString::fromLatin1(kSha).toUpper() + QStringLiteral("  ")};
  EXPECT_TRUE(good.isAvailable());
  // Each change is applied to a fresh copy of the valid specification, so a refusal can come only
  // from the field that was changed.
  auto with = [&](auto change) {
    AsrModelSpec s = good;
    change(s);
    return s.isAvailable();
  };
  EXPECT_FALSE(with([](AsrModelSpec &s) { s.url = QStringLiteral("http://h/p.zip"); }));
  // The scheme is right, but the host is empty.
  EXPECT_FALSE(with([](AsrModelSpec &s) { s.url = QStringLiteral("https:///p.zip"); }));
  EXPECT_FALSE(with([](AsrModelSpec &s) { s.sha256.clear(); }));
  EXPECT_FALSE(with([](AsrModelSpec &s) { s.sha256 = QStringLiteral("abc"); }));
  // Path separators, a leading dot and outer blanks are refused. Unlike the digest, the version is
  // not trimmed first.
  for (const char *version : {"..", "../x", "a/b", ".hidden", "a\\b", " 1", "1 "}) {
    EXPECT_FALSE(with([&](AsrModelSpec &s) { s.version = QString::fromLatin1(version); })) << version;
  }
  // Every character is permitted here, so it is the length of 65 that fails.
  EXPECT_FALSE(with([](AsrModelSpec &s) { s.version = QString(65, QLatin1Char('a')); }));
}

TEST(SubtitleAiSettings, SwitchAndRealNumbers) {
  // A missing switch counts as on; only an explicit false turns the feature off here.
  EXPECT_TRUE(aiSubtitlesEnabled(configOf({})));
  EXPECT_FALSE(aiSubtitlesEnabled(configOf({{"subtitle.translate.enabled", false}})));
  // Numbers may arrive as text with blanks around them, but a boolean is not read as 1.0 and gives
  // the fallback.
  EXPECT_DOUBLE_EQ(readConfigDouble(configOf({{"k", " 3.5 "}}), QStringLiteral("k"), 4.0), 3.5);
  EXPECT_DOUBLE_EQ(readConfigDouble(configOf({{"k", "abc"}}), QStringLiteral("k"), 4.0), 4.0);
  EXPECT_DOUBLE_EQ(readConfigDouble(configOf({{"k", true}}), QStringLiteral("k"), 4.0), 4.0);
}

TEST(TranslationGuardConfig, InvalidValuesFallBack) {
  // Each field falls back on its own, so the three bad values do not affect the two good ones. A
  // ratio of 1.5 is out of range for repeatRatio, whereas 1.0 is kept for coverageMinRatio.
  const auto c = TranslationGuardConfig::fromConfig(configOf({{"subtitle.translate.guard.maxRatio", -1},
                                                              {"subtitle.translate.guard.repeatRatio", 1.5},
                                                              {"subtitle.translate.guard.maxChars", 0},
                                                              {"subtitle.translate.guard.strictRatio", " 3.5 "},
                                                              {"subtitle.translate.coverageMinRatio", 1.0}}));
  EXPECT_DOUBLE_EQ(c.maxRatio, 4.0);
  EXPECT_DOUBLE_EQ(c.repeatRatio, 0.8);
  EXPECT_EQ(c.maxChars, 60);
  EXPECT_DOUBLE_EQ(c.strictRatio, 3.5);
  EXPECT_DOUBLE_EQ(c.coverageMinRatio, 1.0);
  EXPECT_EQ(TranslationGuardConfig::fromConfig(configOf({})), TranslationGuardConfig{});
}

}  // namespace
}  // namespace ovra
