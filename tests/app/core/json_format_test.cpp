/*
 * Runs the JSON decoding, JSON reading and display formatting helpers over tables of inputs.
 * Decoding is tested around the nesting limit, with the tolerant and the throwing entry points
 * held to the same verdict. The readers then turn single JSON values into optional or defaulted Qt
 * and C++ values, so most rows fix where conversion ends and a null or a fallback begins. The
 * formatting tests cover unit choice, clamping and relative time, the last against a fake clock.
 * Expected dates are computed through the local zone, so results do not depend on where the tests
 * run.
 */
#include "app/core/format.h"
#include "app/core/json.h"
#include "app/core/json_decode.h"
#include "support/clock/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ovra {
namespace {

using nlohmann::json;

// The count of brackets is the nesting depth, as the scalar in the middle adds no level:
// nestedLists(2) gives "[[1]]". A caller may pass its own inner text, which is inserted unescaped
// and must be valid JSON by itself.
std::string nestedLists(int levels, const std::string &inner = "1") {
  return std::string(size_t(levels), '[') + inner + std::string(size_t(levels), ']');
}

TEST(JsonDecode, refusesDocumentsNestedDeeperThanTheLimitWithoutBuildingThem) {
  std::string objects;
  // One object more than the limit, so a depth check that counted only square brackets would let
  // this text through.
  for (int i = 0; i < kMaxJsonDepth + 1; ++i) objects += R"({"a":)";
  objects += "1" + std::string(size_t(kMaxJsonDepth + 1), '}');
  struct Case {
    const char *name;
    std::string text;
    bool decoded;
  } cases[] = {
      {"at the limit", nestedLists(kMaxJsonDepth), true},
      {"one level past it", nestedLists(kMaxJsonDepth + 1), false},
      {"a hundred thousand levels", nestedLists(100000), false},
      {"objects past it", objects, false},
      {"brackets inside strings do not count",
       nestedLists(kMaxJsonDepth, std::string(R"("[[{\"[)") + std::string(600, '[') + "\""), true},
      {"siblings do not add up", "[" + nestedLists(200) + "," + nestedLists(200) + "]", true},
      {"malformed", "{not json", false},
  };
  // Each text goes through the default type, the ordered type and the throwing variant, which must
  // agree on what is decodable.
  for (const Case &c : cases) {
    EXPECT_EQ(!decodeJson(c.text).is_discarded(), c.decoded) << c.name;
    EXPECT_EQ(!decodeJson<nlohmann::ordered_json>(c.text).is_discarded(), c.decoded) << c.name;
    if (c.decoded) {
      EXPECT_NO_THROW(decodeJsonOrThrow(c.text)) << c.name;
    } else {
      // Excess depth surfaces as the same exception type as broken syntax, so one handler covers
      // both.
      EXPECT_THROW(decodeJsonOrThrow(c.text), nlohmann::json::parse_error) << c.name;
    }
  }
}

// Numbers are rounded with halves going away from zero, so 41.5 gives 42 and -41.5 gives -42.
// Texts are stricter: blanks around them are ignored and a sign or 0x prefix is accepted, but
// "4.0" is refused although the number 4.0 would round. One past the largest qint64 gives null
// instead of wrapping.
TEST(JsonReaders, intOrNullRoundsParsesAndRejects) {
  struct Case {
    json value;
    std::optional<qint64> expected;
  } cases[] = {
      {" 42 ", 42},
      {41.5, 42},
      {-41.5, -42},
      {41.4, 41},
      {true, 1},
      {false, 0},
      {"4.0", std::nullopt},
      {"0x1F", 31},
      {"-7", -7},
      {"+7", 7},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {nullptr, std::nullopt},
      {json::array(), std::nullopt},
      {json::object(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {1e300, std::nullopt},
      {"9223372036854775807", std::numeric_limits<qint64>::max()},
      {"9223372036854775808", std::nullopt},
  };
  for (const Case &c : cases) {
    // The NaN row is labelled "null" in a failure message, because dump() has no JSON spelling for
    // it.
    EXPECT_EQ(Json::intOrNull(c.value), c.expected) << c.value.dump();
  }
  EXPECT_EQ(Json::asInt(json("x"), 9), 9);
}

TEST(JsonReaders, textBoolAndDoubleReaders) {
  // Scalars become their JSON spelling, so 1.0 keeps its fraction. Only the empty text counts as
  // absent; a single blank is kept.
  EXPECT_EQ(Json::stringOrNull(json(0)), QStringLiteral("0"));
  EXPECT_EQ(Json::stringOrNull(json(1.0)), QStringLiteral("1.0"));
  EXPECT_EQ(Json::stringOrNull(json(true)), QStringLiteral("true"));
  EXPECT_EQ(Json::stringOrNull(json("")), std::nullopt);
  EXPECT_EQ(Json::stringOrNull(json(" ")), QStringLiteral(" "));
  EXPECT_EQ(Json::asString(json(nullptr), QStringLiteral("fb")), QStringLiteral("fb"));

  // "on" appears with both fallbacks to prove that it is not recognised: the result follows the
  // fallback each time. Null and arrays fall back too, while numbers are true unless zero.
  struct BoolCase {
    json value;
    bool fallback;
    bool expected;
  } bools[] = {
      {" YES ", false, true}, {"on", true, true}, {"on", false, false},  {0.0, true, false},
      {2, false, true},       {"0", true, false}, {nullptr, true, true}, {json::array(), true, true},
  };
  for (const BoolCase &c : bools) {
    EXPECT_EQ(Json::asBool(c.value, c.fallback), c.expected) << c.value.dump();
  }
  EXPECT_EQ(Json::doubleOrNull(json(" 2.5 ")), 2.5);
  EXPECT_EQ(Json::doubleOrNull(json(3)), 3.0);
  EXPECT_EQ(Json::doubleOrNull(json("x")), std::nullopt);
  // A boolean is no number for this reader, unlike the integer reader, which turns true into 1.
  EXPECT_EQ(Json::asDouble(json(true)), 0.0);
}

// Number texts are plain decimals: a group separator, a hexadecimal prefix or a non-finite spelling
// makes a text no number, whatever the C locale's own reader would accept.
TEST(JsonReaders, numberTextsAreReadWithoutGroupSeparators) {
  // Each text passes through both readers, which differ on purpose: "2.5e3" is a real but no
  // integer, "0x10" is the integer 16 but no real. "1e999" exceeds the range of a double and gives
  // null, not infinity.
  const struct {
    const char *text;
    std::optional<double> real;
    std::optional<qint64> integer;
  } cases[] = {
      {"1,000", std::nullopt, std::nullopt}, {"0,500", std::nullopt, std::nullopt},
      {"1 000", std::nullopt, std::nullopt}, {" 2.5 ", 2.5, std::nullopt},
      {"2.5e3", 2500.0, std::nullopt},       {"0x10", std::nullopt, 16},
      {"NaN", std::nullopt, std::nullopt},   {"inf", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},      {"-0", -0.0, 0},
      {"+1.5", 1.5, std::nullopt},           {"1e999", std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    const std::optional<double> real = Json::doubleOrNull(json(c.text));
    EXPECT_EQ(real, c.real) << c.text;
    if (real && c.real) {
      // Since -0.0 == 0.0 holds, the comparison above cannot notice a lost sign; "-0" needs this
      // extra check.
      EXPECT_EQ(std::signbit(*real), std::signbit(*c.real)) << c.text;
    }
    EXPECT_EQ(Json::intOrNull(json(c.text)), c.integer) << c.text;
  }
}

TEST(JsonReaders, collectionsAndFields) {
  // The text splits into "a", " ", "b" and "", of which the blank pieces are dropped.
  EXPECT_EQ(Json::stringList(json("a, ,b,")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(Json::stringList(json::array({nullptr, "", "x", 3})),
            (QStringList{QStringLiteral("x"), QStringLiteral("3")}));
  EXPECT_TRUE(Json::stringList(json(5)).isEmpty());
  // List elements follow other rules than intOrNull: 2.9 is cut to 2 instead of rounded to 3, and
  // " 4" is dropped for its leading blank. Booleans are skipped as well.
  EXPECT_EQ(Json::intList(json::array({1, 2.9, "3", " 4", "x", true})), (std::vector<qint64>{1, 2, 3}));
  EXPECT_EQ(Json::mapList(json::array({json{{"a", 1}}, 2, "x", json::object()})).size(), 2u);
  // A lone object is not wrapped into a list of one.
  EXPECT_TRUE(Json::mapList(json{{"a", 1}}).empty());
  EXPECT_EQ(Json::mapOrNull(json::array()), std::nullopt);
  EXPECT_EQ(Json::mapOrNull(json{{"a", 1}})->dump(), R"({"a":1})");
  EXPECT_EQ(Json::asMapOrEmpty(json("x")).dump(), "{}");

  // userId is present but null, so the lookup must move on to user_id; a present key alone does
  // not end the search.
  const json obj{{"userId", nullptr}, {"user_id", "u1"}, {"updatedAt", "t"}};
  EXPECT_EQ(Json::asString(Json::field(obj, "userId", "user_id")), QStringLiteral("u1"));
  EXPECT_EQ(Json::asString(Json::field(obj, "updatedAt", "updated_at")), QStringLiteral("t"));
  EXPECT_TRUE(Json::field(obj, "missing", "also_missing").is_null());
  EXPECT_TRUE(Json::field(json::array(), "a").is_null());
}

// Numbers and 13-digit texts are milliseconds since the epoch, with fractions cut off. The eight
// digits of "20261214" are a calendar date instead. Texts without an offset mean local time, and
// an impossible day such as 30 February is refused, not rolled into March.
TEST(JsonReaders, datesFromNumbersAndTexts) {
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  struct Case {
    json value;
    std::optional<QDateTime> expected;
  } cases[] = {
      {0, epoch},
      {"1765743567123", QDateTime::fromMSecsSinceEpoch(1765743567123LL, Qt::UTC)},
      {1765743567123.9, QDateTime::fromMSecsSinceEpoch(1765743567123LL, Qt::UTC)},
      {"2026-12-14T12:19:27.123Z", QDateTime(QDate(2026, 12, 14), QTime(12, 19, 27, 123), Qt::UTC)},
      {"2026-12-14T20:19:27+08:00", QDateTime(QDate(2026, 12, 14), QTime(12, 19, 27), Qt::UTC)},
      {"20261214", QDateTime(QDate(2026, 12, 14), QTime(0, 0), Qt::LocalTime).toUTC()},
      {"2026-12-14 08:00:00", QDateTime(QDate(2026, 12, 14), QTime(8, 0), Qt::LocalTime).toUTC()},
      {"2026-02-30", std::nullopt},
      {"soon", std::nullopt},
      {"  ", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case &c : cases) {
    const auto got = Json::dateOrNull(c.value);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value.dump();
    if (got) {
      EXPECT_EQ(got->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.value.dump();
      // The comparison above sees only the instant, so a result left in local time would pass
      // without this check.
      EXPECT_EQ(got->timeSpec(), Qt::UTC);
    }
  }
  EXPECT_EQ(Json::dateOrEpoch(json(nullptr)), epoch);
  // The fallback instant is passed in, which makes the outcome exact: 5 ms after the epoch.
  EXPECT_EQ(Json::asDateOrNow(json("x"), QDateTime::fromMSecsSinceEpoch(5, Qt::UTC)).toMSecsSinceEpoch(), 5);
  EXPECT_EQ(Json::isoUtcOrNull(QDateTime(QDate(2026, 12, 14), QTime(20, 19, 27, 5), Qt::LocalTime)),
            QDateTime(QDate(2026, 12, 14), QTime(20, 19, 27, 5), Qt::LocalTime)
                .toUTC()
                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
  EXPECT_EQ(Json::isoUtcOrNull(std::nullopt), std::nullopt);
  EXPECT_TRUE(tryParseUri(QStringLiteral("https://example.com/a?b=1")).has_value());
  EXPECT_FALSE(tryParseUri(QStringLiteral("http://exa mple.com")).has_value());
}

// The unit is chosen before rounding: 1048575 / 1024 is 1023.999, which stays in KB and prints as
// "1024 KB". PB is the largest unit reached, so the maximum, about 2^63 / 2^50, prints as 8192 PB.
// Negative counts read as zero.
TEST(Format, bytesPercentAndZeros) {
  struct BytesCase {
    qint64 count;
    const char *expected;
  } bytes[] = {
      {-5, "0 B"},
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1 KB"},
      {1536, "1.5 KB"},
      {1572864, "1.5 MB"},
      {1048575, "1024 KB"},
      {1099511627776LL, "1 TB"},
      {std::numeric_limits<qint64>::max(), "8192 PB"},
  };
  for (const BytesCase &c : bytes) {
    EXPECT_EQ(Format::bytes(c.count), QString::fromUtf8(c.expected)) << c.count;
  }
  EXPECT_EQ(Format::stripTrailingZeros(QStringLiteral("10.00")), QStringLiteral("10"));
  EXPECT_EQ(Format::stripTrailingZeros(QStringLiteral("1.50")), QStringLiteral("1.5"));
  // Zeros are removed only behind a decimal point; otherwise 100 would shrink to 1.
  EXPECT_EQ(Format::stripTrailingZeros(QStringLiteral("100")), QStringLiteral("100"));
  EXPECT_EQ(Format::stripTrailingZeros(QStringLiteral("100.0")), QStringLiteral("100"));

  EXPECT_EQ(Format::percent(0.5), QStringLiteral("50.0%"));
  EXPECT_EQ(Format::percent(0.123, 0), QStringLiteral("12%"));
  // Ratios are clamped to the range 0 to 1 before printing, while NaN and infinity have no
  // sensible bound and become a placeholder.
  EXPECT_EQ(Format::percent(1.7), QStringLiteral("100.0%"));
  EXPECT_EQ(Format::percent(-0.2), QStringLiteral("0.0%"));
  EXPECT_EQ(Format::percent(std::nan("")), QStringLiteral("--"));
  EXPECT_EQ(Format::percent(INFINITY), QStringLiteral("--"));
}

TEST(Format, relativeTimeAndDate) {
  // A fixed local noon makes the thresholds exact: 59 seconds ago is still "just now" and 60 is
  // one minute. 61 minutes are cut to one hour, a time 30 seconds ahead also reads "just now", and
  // eight days back shows the plain date.
  testing::FakeClock clock(Instant::fromDateTime(QDateTime(QDate(2026, 12, 14), QTime(12, 0), Qt::LocalTime)));
  const QDateTime now = clock.nowLocal();
  struct Case {
    QDateTime time;
    QString expected;
  } cases[] = {
      {now.addSecs(-59), QStringLiteral("刚刚")},     {now.addSecs(30), QStringLiteral("刚刚")},
      {now.addSecs(-60), QStringLiteral("1 分钟前")}, {now.addSecs(-61 * 60), QStringLiteral("1 小时前")},
      {now.addDays(-6), QStringLiteral("6 天前")},    {now.addDays(-8), QStringLiteral("2026-12-06")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Format::relativeTime(c.time, clock), c.expected) << c.time.toString().toStdString();
  }
  // Local date of a UTC instant: 20:00 UTC is the next day in UTC+8.
  EXPECT_EQ(Format::date(QDateTime(QDate(2026, 12, 14), QTime(20, 0), Qt::UTC)),
            QDateTime(QDate(2026, 12, 14), QTime(20, 0), Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace
}  // namespace ovra
