// Chinese text on screen: the CJK family draws real glyphs, and applying the theme gives Qt's own texts
// in Chinese, the Chinese locale and the light palette.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QRawFont>

#include "app/shell/ui/app_style.h"
#include "app/shell/ui/theme.h"

namespace ovra {
namespace {

QImage renderText(const QString &text, const QFont &font) {
  QImage img(120, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(img.rect(), Qt::AlignCenter, text);
  return img;
}

TEST(ChineseText, CjkFamilyHasRealGlyphs) {
  const QFont font = lightTheme().text.bodyMedium.font();
  EXPECT_EQ(QFontInfo(font).family(), QString::fromLatin1(kAppFontFamily));
  const QString text = QStringLiteral("云盘传输福利中心已经到底了");
  const QFontMetricsF metrics(font);
  for (const QChar ch : text) EXPECT_TRUE(metrics.inFont(ch)) << int(ch.unicode());

  const QRawFont raw = QRawFont::fromFont(font);
  for (quint32 glyph : raw.glyphIndexesForString(text)) EXPECT_NE(glyph, 0u);  // 0 is the missing-glyph box

  // Two different characters draw differently; a missing glyph would draw the same box twice.
  const QImage yun = renderText(QStringLiteral("云"), font);
  const QImage pan = renderText(QStringLiteral("盘"), font);
  EXPECT_NE(yun, pan);
  const QImage missing1 = renderText(QString(QChar(0xE000)), font);
  EXPECT_NE(yun, missing1);
}

TEST(ChineseText, ApplyThemeSetsTranslationsLocaleFontAndLightPalette) {
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  const ThemeApplyResult result = applyTheme(*app);
  EXPECT_TRUE(result.fontAvailable);
  EXPECT_TRUE(result.translationsLoaded);
  // The text field's own context menu.
  const QString copy = QCoreApplication::translate("QLineEdit", "&Copy");
  EXPECT_NE(copy, QStringLiteral("&Copy"));
  EXPECT_TRUE(copy.contains(QStringLiteral("复制"))) << copy.toStdString();
  EXPECT_EQ(QLocale().name(), QStringLiteral("zh_CN"));
  EXPECT_EQ(QApplication::font().family(), QString::fromLatin1(kAppFontFamily));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#F4F5F7"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor("#FFFFFF"));
  EXPECT_TRUE(app->styleSheet().contains(QStringLiteral("#4D6BFE"), Qt::CaseInsensitive));
  app->setStyleSheet(QString());  // keep later tests free of the global sheet
}

// An emoji in a service text (an announcement) is drawn from the colour emoji family, not as a box.
TEST(ChineseText, AnEmojiDrawsInColourOnceTheThemeIsApplied) {
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  applyTheme(*app);
  app->setStyleSheet(QString());
  const QImage image = renderText(QString::fromUcs4(U"\U0001F389"), lightTheme().text.bodyMedium.font());
  bool coloured = false;
  for (int y = 0; y < image.height() && !coloured; ++y) {
    for (int x = 0; x < image.width() && !coloured; ++x) {
      const QColor c = image.pixelColor(x, y);
      coloured = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60;
    }
  }
  EXPECT_TRUE(coloured) << "the party popper was drawn in black and white (a box or a plain glyph)";
}

TEST(ChineseText, StyleSheetsFollowTheirTheme) {
  const QString light = buildStyleSheet(lightTheme());
  const QString dark = buildStyleSheet(darkTheme());
  EXPECT_FALSE(light.contains(QLatin1Char('@')));  // every placeholder filled
  EXPECT_TRUE(light.contains(QStringLiteral("#ecedf0")));
  EXPECT_TRUE(dark.contains(QStringLiteral("#2a2a2a")));
  EXPECT_NE(light, dark);
}

}  // namespace
}  // namespace ovra
