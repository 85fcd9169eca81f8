/*
 * Checks the filter that stands between a caller's JSON properties and the key/text list kept for
 * an event, together with the catalog of allowed names and keys. The parameterised suite sends one
 * value at a time under an allowed key, so a missing entry can only be due to the value. The
 * remaining tests vary the keys, the shape of the input and the catalog lookups.
 */
#include "app/core/analytics/event_properties.h"
#include "app/core/analytics/analytics_catalog.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ovra {
namespace {

using Json = nlohmann::ordered_json;

// The label serves twice: it is printed on failure and becomes part of the generated test name, so
// it has to be unique.
struct ValueCase {
  const char *label;
  // The JSON type matters, not just the number: integer 60 is stored as "60" but 60.0 as "60.0".
  // The int64 case is 2^53 + 1, which a double cannot hold, so it would come out changed if
  // integers were converted through double.
  Json value;
  std::optional<QString> stored;  // nullopt: the entry is dropped
};

class SanitizeValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SanitizeValueTest, KeepsOnlySafeScalarText) {
  const ValueCase &c = GetParam();
  Json properties = Json::object();
  properties["source"] = c.value;
  const EventPropertyList cleaned = sanitizeEventProperties(properties);
  if (c.stored) {
    // Has to be an ASSERT, because the next lines read cleaned[0] and an empty list must end the
    // test first.
    ASSERT_EQ(cleaned.size(), 1u) << c.label;
    EXPECT_EQ(cleaned[0].key, QStringLiteral("source"));
    EXPECT_EQ(cleaned[0].value, *c.stored) << c.label;
  } else {
    // The streamed text is evaluated only when the check fails, and then the list has an element,
    // so cleaned[0] is not read from an empty list.
    EXPECT_TRUE(cleaned.empty()) << c.label << " kept as " << cleaned[0].value.toStdString();
  }
}

// The two sides of the length limit: 512 is kept and 513 is dropped whole, not shortened. With two
// spaces on each side the first is 516 long, yet it passes because trimming comes before counting.
const std::string k512(512, 'a');
const std::string k513(513, 'a');

// The "bom and nbsp" literal is split because the c of "cloud" is a hex digit and would otherwise
// be read as part of the \xA0 escape. An extension counts only at the very end of the text:
// "movie.mkv.part" and "a.mp4\nb" are kept, while "clip.mp4   " is dropped since its spaces are
// trimmed first. The long s (U+017F) case-folds to s, so a full Unicode caseless match would
// wrongly take that value for https.
INSTANTIATE_TEST_SUITE_P(
    Values, SanitizeValueTest,
    ::testing::Values(
        // Text forms of scalars.
        ValueCase{"int", 60, QStringLiteral("60")}, ValueCase{"negative int", -3, QStringLiteral("-3")},
        ValueCase{"int64", 9007199254740993LL, QStringLiteral("9007199254740993")},
        ValueCase{"whole double", 60.0, QStringLiteral("60.0")}, ValueCase{"fraction", 0.1, QStringLiteral("0.1")},
        ValueCase{"large double", 1e21, QStringLiteral("1e+21")},
        ValueCase{"tiny double", 1.5e-7, QStringLiteral("1.5e-7")}, ValueCase{"true", true, QStringLiteral("true")},
        ValueCase{"false", false, QStringLiteral("false")},
        ValueCase{"trimmed", "  transfer \t", QStringLiteral("transfer")},
        ValueCase{"bom and nbsp trimmed",
                  "\xEF\xBB\xBF\xC2\xA0"
                  "cloud\xE3\x80\x80",
                  QStringLiteral("cloud")},
        ValueCase{"chinese", "中文", QStringLiteral("中文")},
        // Length limits count UTF-16 units after trimming.
        ValueCase{"512 units", k512, QString::fromStdString(k512)},
        ValueCase{"512 units plus spaces", "  " + k512 + "  ", QString::fromStdString(k512)},
        ValueCase{"513 units", k513, std::nullopt}, ValueCase{"empty", "", std::nullopt},
        ValueCase{"blank", " \n\t ", std::nullopt}, ValueCase{"null", nullptr, std::nullopt},
        ValueCase{"list", Json::array({1, 2}), std::nullopt}, ValueCase{"map", Json::object({{"a", 1}}), std::nullopt},
        // Privacy patterns: matches anywhere drop the value whole.
        ValueCase{"magnet", "see magnet:?xt=urn:btih:abc", std::nullopt},
        ValueCase{"magnet upper", "MAGNET:foo", std::nullopt},
        ValueCase{"info-hash parameter", "XT=URN:btih", std::nullopt},
        ValueCase{"http", "http://example.org", std::nullopt},
        ValueCase{"https mixed case", "go HtTpS://x", std::nullopt},
        ValueCase{"ftp passes", "ftp://host", QStringLiteral("ftp://host")},
        ValueCase{"drive path", "C:\\Users\\me", std::nullopt}, ValueCase{"drive lower", "see d:\\x", std::nullopt},
        ValueCase{"drive slash passes", "C:/Users", QStringLiteral("C:/Users")},
        ValueCase{"device folder", "/storage/emulated", std::nullopt},
        ValueCase{"device folder upper", "x/SDCARD/y", std::nullopt}, ValueCase{"data folder", "/data/", std::nullopt},
        ValueCase{"system folder", "a/system/b", std::nullopt},
        ValueCase{"folder without slash", "/data", QStringLiteral("/data")},
        ValueCase{"video name", "movie.mkv", std::nullopt},
        ValueCase{"upper case extension", "MOVIE.MKV", std::nullopt}, ValueCase{"subtitle", "a.srt", std::nullopt},
        ValueCase{"archive", "x.7z", std::nullopt}, ValueCase{"extension then spaces", "clip.mp4   ", std::nullopt},
        ValueCase{"extension without dot", "mkv", QStringLiteral("mkv")},
        ValueCase{"extension followed by text", "movie.mkv.part", QStringLiteral("movie.mkv.part")},
        ValueCase{"extension then newline inside", "a.mp4\nb", QStringLiteral("a.mp4\nb")},
        ValueCase{"long s is not s", "http\xC5\xBF://x", QStringLiteral("http\u017F://x")}),
    [](const ::testing::TestParamInfo<ValueCase> &info) {
      // GoogleTest names may hold only letters, digits and underscores, so "512 units" becomes
      // "512_units". Two labels that differ only in punctuation would collide. The cast is needed
      // because std::isalnum is undefined for negative char values.
      std::string name;
      for (const char *p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// "Tab" fails on case and user_id is not an allowed key. The other three keep insertion order,
// which the ordered_json input preserves; plain nlohmann::json would have sorted them to route,
// seconds, tab.
TEST(SanitizeEventProperties, KeepsAllowedKeysInCallerOrder) {
  Json properties = Json::object();
  properties["tab"] = "home";
  properties["Tab"] = "wrong case";
  properties["user_id"] = "u1";
  properties["seconds"] = 60;
  properties["route"] = "/home";
  const EventPropertyList cleaned = sanitizeEventProperties(properties);
  const EventPropertyList expected = {{QStringLiteral("tab"), QStringLiteral("home")},
                                      {QStringLiteral("seconds"), QStringLiteral("60")},
                                      {QStringLiteral("route"), QStringLiteral("/home")}};
  EXPECT_EQ(cleaned, expected);
}

TEST(SanitizeEventProperties, AbsentOrNonObjectGivesNothing) {
  EXPECT_TRUE(sanitizeEventProperties(Json()).empty());
  // Both strings would be acceptable in an object, as key and value, but an array is not read as
  // pairs.
  EXPECT_TRUE(sanitizeEventProperties(Json::array({"tab", "home"})).empty());
}

TEST(AnalyticsCatalog, NamesAndKeysAreExactAndCaseSensitive) {
  // The sizes are pinned, so adding or removing a catalog entry means changing these numbers too.
  EXPECT_EQ(allowedEventNames().size(), 32);
  EXPECT_EQ(allowedPropertyKeys().size(), 23);
  // Works on a copy because removeDuplicates edits the list in place; it returns how many entries
  // it removed.
  QStringList names = allowedEventNames();
  EXPECT_EQ(names.removeDuplicates(), 0);
  for (const char *name : {"app_start", "page_view", "download_error", "capacity_view", "play_heartbeat"}) {
    EXPECT_TRUE(isAllowedEventName(QString::fromLatin1(name))) << name;
  }
  // Near misses of real names: wrong case, a trailing space, empty, and one letter too many. Names
  // are therefore not trimmed or matched by prefix.
  for (const char *name : {"App_Start", "app_start ", "", "page_views", "crash"}) {
    EXPECT_FALSE(isAllowedEventName(QString::fromLatin1(name))) << name;
  }
  EXPECT_TRUE(isAllowedPropertyKey(u"duration_ms"));
  EXPECT_FALSE(isAllowedPropertyKey(u"Duration_ms"));
  EXPECT_FALSE(isAllowedPropertyKey(u"user_id"));
}

}  // namespace
}  // namespace ovra
