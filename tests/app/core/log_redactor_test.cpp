#include "app/core/log_redactor.h"
#include "app/core/patterns.h"

#include <gtest/gtest.h>

namespace ovra {
namespace {

const QString kHash40 = QStringLiteral("0123456789abcdef0123456789ABCDEF01234567");

TEST(LogRedactor, textCasesOfEveryPattern) {
  struct Case {
    QString input;
    QString expected;
  } cases[] = {
      {QStringLiteral("password=abcdef"), QStringLiteral("<redacted>")},
      {QStringLiteral("password=abc"), QStringLiteral("password=abc")},
      // The value class holds "=", so "=abc12" is six characters long.
      {QStringLiteral("token=abc12"), QStringLiteral("<redacted>")},
      {QStringLiteral("Authorization: Bearer eyJhbGciOi.J9x"), QStringLiteral("<redacted>")},
      {QStringLiteral("open magnet:?xt=urn:btih:abc&dn=x next"), QStringLiteral("open <redacted> next")},
      {QStringLiteral("MAGNET:?xt=urn:btih:abc`tail"), QStringLiteral("<redacted>`tail")},
      {QStringLiteral("param xt=urn:btih:abc&dn=y"), QStringLiteral("param <redacted>&dn=y")},
      {QStringLiteral("hash ") + kHash40 + QStringLiteral(" done"), QStringLiteral("hash <redacted> done")},
      {QStringLiteral("hash ") + kHash40.left(39) + QStringLiteral(" done"),
       QStringLiteral("hash ") + kHash40.left(39) + QStringLiteral(" done")},
      {QStringLiteral("hash ") + kHash40 + QStringLiteral("a done"),
       QStringLiteral("hash ") + kHash40 + QStringLiteral("a done")},
      {QStringLiteral("GET https://svc.example/api?q=1&r=2 ok"), QStringLiteral("GET <redacted> ok")},
      {QStringLiteral("GET https://svc.example/api/v1/config ok"),
       QStringLiteral("GET https://svc.example/api/v1/config ok")},
      {QStringLiteral("via ftp://bob:pw@host/x"), QStringLiteral("via <redacted>host/x")},
      {QStringLiteral("saved to /home/ann/videos/a, then"), QStringLiteral("saved to <redacted>, then")},
      {QStringLiteral("under /opt/app stays"), QStringLiteral("under /opt/app stays")},
      {QStringLiteral(R"(root=D:\Data\x (copy))"), QStringLiteral("root=<redacted> (copy)")},
      // Pattern 8 stops at the blank, the trailing file name takes the rest.
      {QStringLiteral(R"(D:\Movies\My Film.mkv)"), QStringLiteral("<redacted><redacted>")},
      {QStringLiteral("now playing movie.mp4"), QStringLiteral("<redacted>")},
      {QStringLiteral("movie.mp4 now playing"), QStringLiteral("movie.mp4 now playing")},
      {QStringLiteral("字幕 第一集.SRT"), QStringLiteral("<redacted>")},
      {QString(), QString()},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LogRedactor::redactText(c.input), c.expected) << c.input.toStdString();
  }
}

// Where a naive use of PCRE2 would disagree with the patterns' ECMAScript meaning.
TEST(LogRedactor, translationKeepsTheEcmaScriptMeaning) {
  struct Case {
    QString input;
    QString expected;
  } cases[] = {
      // \s covers Unicode blanks: the ideographic space ends a magnet link.
      {QStringLiteral("magnet:?xt=abc\u3000next"), QStringLiteral("<redacted>\u3000next")},
      {QStringLiteral("magnet:?xt=abc\u00a0next"), QStringLiteral("<redacted>\u00a0next")},
      // $ is the very end: a final newline keeps the file name.
      {QStringLiteral("playing movie.mp4\n"), QStringLiteral("playing movie.mp4\n")},
      // Ignore case never folds a non-ASCII letter onto an ASCII one (the Kelvin sign is not k).
      {QStringLiteral("api\u212Aey=abcdefgh"), QStringLiteral("api\u212Aey=abcdefgh")},
      {QStringLiteral("APIKEY=abcdefgh"), QStringLiteral("<redacted>")},
      // \w is ASCII: an accented letter is not part of a file name.
      {QStringLiteral("x é1.mp4"), QStringLiteral("x é<redacted>")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(LogRedactor::redactText(c.input), c.expected) << c.input.toStdString();
  }
  EXPECT_EQ(patterns::ecmaToPcre(QStringLiteral(R"([a-z]x\u4e00$)"), true),
            QStringLiteral(R"([a-zA-Z][xX]\x{4e00}\z)"));
  // The dot stops at every ECMAScript line terminator; a dot in a class or escaped stays literal.
  EXPECT_EQ(patterns::ecmaToPcre(QStringLiteral(R"(a.[.]\.)"), false),
            QStringLiteral(R"(a[^\n\r\x{2028}\x{2029}][.]\.)"));
  const QRegularExpression dot = patterns::compileEcma({QStringLiteral("^a.b$")});
  for (const QString &terminator :
       {QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\u2028"), QStringLiteral("\u2029")})
    EXPECT_FALSE(dot.match(QStringLiteral("a") + terminator + QStringLiteral("b")).hasMatch());
  EXPECT_TRUE(dot.match(QStringLiteral("a\u0085b")).hasMatch());
  for (const QRegularExpression &re : patterns::redactionPatterns()) {
    EXPECT_TRUE(re.isValid()) << re.pattern().toStdString() << re.errorString().toStdString();
  }
  EXPECT_TRUE(patterns::trailingFileNamePattern().isValid());
}

TEST(LogRedactor, mapsRedactSensitiveKeysAndNestedValues) {
  const JsonMap input{
      {"filePath", "x"},      {"count", 3},
      {"accessToken", 12345}, {"authorId", "u1"},
      {"localPathCount", 2},  {"items", JsonMap::array({JsonMap{{"password", "p"}, {"name", "ok"}}, "magnet:?xt=1"})},
      {"note", "plain"}};
  const JsonMap out = LogRedactor::redactMap(input);
  EXPECT_EQ(
      out.dump(),
      R"({"filePath":"<redacted>","count":3,"accessToken":"<redacted>","authorId":"<redacted>",)"
      R"("localPathCount":"<redacted>","items":[{"password":"<redacted>","name":"ok"},"<redacted>"],"note":"plain"})");
  EXPECT_EQ(LogRedactor::redactMap(JsonMap()).dump(), "{}");
  EXPECT_EQ(LogRedactor::redactMap(JsonMap::object()).dump(), "{}");
  // Numbers are never turned into text.
  EXPECT_TRUE(LogRedactor::redactValue(JsonMap(42)).is_number_integer());
}

}  // namespace
}  // namespace ovra
