// Magnet links: what is accepted, what each part becomes, and what hostile input gets.
#include "app/resources/domain/links/magnet_uri.h"
#include "app/core/app_error.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace ovra {
namespace {

// Exercises MagnetUri in both directions with one known hash. The parameterized test sends each
// text through parse and tryParse and expects either a ValidationError with an exact message or a
// link with a lower-case hash, name and trackers. The later tests build a link and parse it back,
// then call the Base32 and xt helpers directly. The three Chinese texts are the reasons a link can
// be refused for: not a magnet link, not a valid URI, or no usable hash.
const QString kMagnetHash = QStringLiteral("c12fe1c06bba254a9dc9f519b335aa7c1367a88a");
const QString kNotMagnet = QStringLiteral("链接格式不完整，请重新复制");
const QString kNotUri = QStringLiteral("链接无法识别，请确认复制完整");
const QString kNoHash = QStringLiteral("链接缺少资源标识，请确认复制完整");

// One input and its outcome. When error is set, the test returns before it looks at displayName
// and trackers, so rejected cases leave those two empty.
struct ParseCase {
  const char *label;
  QString text;
  QString error;        // empty: parses
  QString displayName;  // "<none>": none
  QStringList trackers;
};

// GoogleTest finds this overload through the type's namespace and prints the label instead of the
// raw bytes of the struct.
void PrintTo(const ParseCase &c, std::ostream *os) { *os << c.label; }

class MagnetParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MagnetParseTest, ParsesOrRejectsWithItsReason) {
  const ParseCase &c = GetParam();
  if (!c.error.isEmpty()) {
    // parse has to throw here: a normal return reaches ADD_FAILURE, and an exception of another
    // type is not caught, so GoogleTest reports it as a failure as well.
    try {
      MagnetUri::parse(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const ValidationError &e) {
      EXPECT_EQ(e.code(), AppErrorCode::invalidMagnet);
      EXPECT_EQ(e.message(), c.error);
      EXPECT_FALSE(e.retryable());
    }
    // tryParse must refuse the same text with an empty optional instead of an exception.
    EXPECT_FALSE(MagnetUri::tryParse(c.text).has_value());
    return;
  }
  const MagnetUri m = MagnetUri::parse(c.text);
  EXPECT_EQ(m.infoHash, kMagnetHash);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}$")).match(m.infoHash).hasMatch());
  // Only the outer blanks go from raw. In UpperCaseAndBlanks it keeps "MAGNET:" and the upper-case
  // hash, while infoHash is lowered.
  EXPECT_EQ(m.raw, c.text.trimmed());
  EXPECT_EQ(m.displayName.value_or(QStringLiteral("<none>")), c.displayName);
  // The list comparison makes order and repeats count. The Trackers case drops the value made of
  // two blanks but keeps the same address twice, each with its trailing blank.
  EXPECT_EQ(m.trackers, c.trackers);
  EXPECT_EQ(MagnetUri::tryParse(c.text), m);
}

// Must stay below kMagnetHash: constants at namespace scope in one source file are initialized in
// the order they are written.
const QString kMagnetLink = QStringLiteral("magnet:?xt=urn:btih:") + kMagnetHash;

// Base32 is accepted in either letter case, but a digit 0 or a padding sign leaves the link
// without a hash, as do 39 or 41 hex digits. The parameter name is matched exactly ("XT" fails)
// while the "URN:BTIH:" prefix is not case-sensitive. An xt of another kind is skipped, so a btih
// value after it still counts. Text after "#" is never read as a query, even when it contains "?".
// Bad escapes, control characters, inner blanks and lone surrogates reject the whole link, whereas
// escapes that are not valid UTF-8 only turn into replacement characters.
INSTANTIATE_TEST_SUITE_P(
    Links, MagnetParseTest,
    ::testing::Values(
        ParseCase{"UpperCaseAndBlanks",
                  QStringLiteral("  MAGNET:?xt=urn:btih:") + kMagnetHash.toUpper() + QStringLiteral(" \n"),
                  {},
                  "<none>",
                  {}},
        ParseCase{
            "Base32Upper", QStringLiteral("magnet:?xt=urn:btih:YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK"), {}, "<none>", {}},
        ParseCase{
            "Base32Lower", QStringLiteral("magnet:?xt=urn:btih:yex6dqdlxisuvhoj6um3gnnkpqjwpkek"), {}, "<none>", {}},
        ParseCase{"Base32WithDigit0",
                  QStringLiteral("magnet:?xt=urn:btih:YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKE0"),
                  kNoHash,
                  {},
                  {}},
        ParseCase{
            "Base32Padded", QStringLiteral("magnet:?xt=urn:btih:YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK="), kNoHash, {}, {}},
        ParseCase{"Hex39", QStringLiteral("magnet:?xt=urn:btih:") + kMagnetHash.left(39), kNoHash, {}, {}},
        ParseCase{"Hex41", kMagnetLink + QStringLiteral("a"), kNoHash, {}, {}},
        ParseCase{"NameCaseMatters", QStringLiteral("magnet:?XT=urn:btih:") + kMagnetHash, kNoHash, {}, {}},
        ParseCase{"OnlyVersion2",
                  QStringLiteral("magnet:?xt=urn:btmh:1220") + kMagnetHash + kMagnetHash.left(24),
                  kNoHash,
                  {},
                  {}},
        ParseCase{"Version2BeforeVersion1",
                  QStringLiteral("magnet:?xt=urn:btmh:1220") + kMagnetHash + kMagnetHash.left(24) +
                      QStringLiteral("&xt=URN:BTIH:") + kMagnetHash,
                  {},
                  "<none>",
                  {}},
        ParseCase{"EscapedUrn", QStringLiteral("magnet:?xt=urn%3Abtih%3A") + kMagnetHash, {}, "<none>", {}},
        ParseCase{
            "RawChineseName", kMagnetLink + QStringLiteral("&dn=&dn=%20&dn=电影合集&dn=later"), {}, "电影合集", {}},
        ParseCase{"PlusIsABlank", kMagnetLink + QStringLiteral("&dn=My+Movie+%2B1"), {}, "My Movie +1", {}},
        ParseCase{
            "InvalidUtf8Escape", kMagnetLink + QStringLiteral("&dn=%FF%FE"), {}, QStringLiteral("\uFFFD\uFFFD"), {}},
        ParseCase{"Trackers",
                  kMagnetLink +
                      QStringLiteral("&tr=%20%20&tr=udp%3A%2F%2Ft.example%3A80%20&tr=udp%3A%2F%2Ft.example%3A80%20"),
                  {},
                  "<none>",
                  {QStringLiteral("udp://t.example:80 "), QStringLiteral("udp://t.example:80 ")}},
        ParseCase{"Fragment", kMagnetLink + QStringLiteral("#dn=ignored"), {}, "<none>", {}},
        ParseCase{"QuestionMarkInFragment", QStringLiteral("magnet:#?xt=urn:btih:") + kMagnetHash, kNoHash, {}, {}},
        ParseCase{"QueryAfterFragment", QStringLiteral("magnet:#x?xt=urn:btih:") + kMagnetHash, kNoHash, {}, {}},
        ParseCase{"QuestionMarkInQueryAndFragment", kMagnetLink + QStringLiteral("&dn=a?b#c?dn=d"), {}, "a?b", {}},
        ParseCase{"InvalidEscape", kMagnetLink + QStringLiteral("&dn=%zz"), kNotUri, {}, {}},
        ParseCase{"TruncatedEscape", kMagnetLink + QStringLiteral("&dn=a%4"), kNotUri, {}, {}},
        ParseCase{"ControlCharacter", kMagnetLink + QStringLiteral("&dn=a\u0001b"), kNotUri, {}, {}},
        ParseCase{"InnerBlank", kMagnetLink + QStringLiteral("&dn=a b"), kNotUri, {}, {}},
        ParseCase{"LoneSurrogate", kMagnetLink + QStringLiteral("&dn=") + QChar(0xD800), kNotUri, {}, {}},
        ParseCase{
            "Script", QStringLiteral("javascript:alert(1)//magnet:?xt=urn:btih:") + kMagnetHash, kNotMagnet, {}, {}},
        ParseCase{"Empty", QString(), kNotMagnet, {}, {}},
        ParseCase{"NoQuery", QStringLiteral("magnet:"), kNoHash, {}, {}}));

TEST(MagnetBuild, EncodesNameAndTrackersAsUriComponents) {
  // A name of blanks only adds no dn parameter at all.
  EXPECT_EQ(MagnetUri::build(kMagnetHash, QStringLiteral("  "), {}),
            QStringLiteral("magnet:?xt=urn:btih:") + kMagnetHash);
  // build trims the name and the tracker, drops the blank tracker and leaves the hash's letter
  // case alone. The blank inside the name stays and is written as %20, not as a plus sign.
  const QString built = MagnetUri::build(kMagnetHash.toUpper(), QStringLiteral(" 我的 电影-_.!~*'() "),
                                         {QStringLiteral(" udp://t:1/a?b=c "), QStringLiteral("  ")});
  EXPECT_EQ(built, QStringLiteral("magnet:?xt=urn:btih:") + kMagnetHash.toUpper() +
                       QStringLiteral(
                           "&dn=%E6%88%91%E7%9A%84%20%E7%94%B5%E5%BD%B1-_.!~*'()&tr=udp%3A%2F%2Ft%3A1%2Fa%3Fb%3Dc"));
  const MagnetUri back = MagnetUri::parse(built);
  EXPECT_EQ(back.displayName, QStringLiteral("我的 电影-_.!~*'()"));
  EXPECT_EQ(back.trackers, QStringList{QStringLiteral("udp://t:1/a?b=c")});
  EXPECT_EQ(MagnetUri::trackersOf(built), back.trackers);
  EXPECT_TRUE(MagnetUri::trackersOf(std::nullopt).isEmpty());
  EXPECT_TRUE(MagnetUri::trackersOf(QString()).isEmpty());
  // Without a hash the link does not parse, so its tracker is not returned either.
  EXPECT_TRUE(MagnetUri::trackersOf(QStringLiteral("magnet:?tr=udp%3A%2F%2Fx")).isEmpty());
  EXPECT_EQ(back.toString(), QStringLiteral("MagnetUri(") + kMagnetHash + QStringLiteral(")"));
}

TEST(MagnetBase32, DecodesExactlyTwentyBytes) {
  EXPECT_EQ(MagnetUri::base32ToHex(QStringLiteral("YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK")), kMagnetHash);
  // 32 characters of 5 bits give 160 bits, which is 20 bytes or 40 hex digits. "7" is the highest
  // Base32 value, 31, so every bit is set; "A" is 0 and clears them all.
  EXPECT_EQ(MagnetUri::base32ToHex(QStringLiteral("77777777777777777777777777777777")), QString(40, u'f'));
  EXPECT_EQ(MagnetUri::base32ToHex(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")), QString(40, u'0'));
  // One character short, 31 instead of 32; the next text has 33 and ends in "1", which is not in
  // the Base32 alphabet.
  EXPECT_FALSE(MagnetUri::base32ToHex(QStringLiteral("YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKE")).has_value());
  EXPECT_FALSE(MagnetUri::base32ToHex(QStringLiteral("YEX6DQDLXISUVHOJ6UM3GNNKPQJWPKEK1")).has_value());
  EXPECT_FALSE(MagnetUri::base32ToHex(QString(320, u'7')).has_value());  // long input: no overflow, no match
  EXPECT_FALSE(MagnetUri::infoHashFromXt(std::nullopt).has_value());
  // The sha1 entry is passed over, the blanks before the prefix and before the hash are ignored,
  // and the upper-case hash comes back lowered.
  EXPECT_EQ(MagnetUri::infoHashFromXt(
                QStringList{QStringLiteral("urn:sha1:x"), QStringLiteral(" urn:btih: ") + kMagnetHash.toUpper()}),
            kMagnetHash);
}

}  // namespace
}  // namespace ovra
