// The magnet glyph's proportions and its repaint rule.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "app/shell/ui/magnet_glyph.h"

namespace ovra {
namespace {

// Checks the glyph first as numbers and then as pixels. Static helpers turn a box size into the U
// path, the two pole centres, the pole radius and the stroke width, and a painter built from one
// colour draws the glyph into an image. The U must stay one unbroken subpath running from the
// right arm's top to the left one's.
TEST(MagnetGlyph, GeometryInASquareBox) {
  const QSizeF box(100, 100);
  const QPainterPath u = MagnetGlyphPainter::uPath(box);
  const QRectF bounds = u.boundingRect();
  EXPECT_NEAR(bounds.bottom(), 85, 0.01);  // 0.6 h + 0.25 w
  EXPECT_NEAR(bounds.top(), 32, 0.01);
  EXPECT_NEAR(bounds.left(), 25, 0.01);
  EXPECT_NEAR(bounds.right(), 75, 0.01);
  EXPECT_EQ(u.elementAt(0).type, QPainterPath::MoveToElement);
  for (int i = 1; i < u.elementCount(); ++i) EXPECT_NE(u.elementAt(i).type, QPainterPath::MoveToElement) << i;
  EXPECT_EQ(u.pointAtPercent(0), QPointF(75, 32));
  EXPECT_EQ(u.currentPosition(), QPointF(25, 32));
  EXPECT_NEAR(u.pointAtPercent(0.5).x(), 50, 0.5);  // symmetric U: halfway is its lowest point
  EXPECT_NEAR(u.pointAtPercent(0.5).y(), 85, 0.5);
  EXPECT_EQ(MagnetGlyphPainter::leftPole(box), QPointF(25, 17));
  EXPECT_EQ(MagnetGlyphPainter::rightPole(box), QPointF(75, 17));
  EXPECT_NEAR(MagnetGlyphPainter::poleRadius(box), 8.84, 1e-9);
  EXPECT_NEAR(MagnetGlyphPainter::strokeWidth(box), 13, 1e-9);
}

// For a 200 by 100 box the arms run down to 0.6 * 100 = 60 and the arc adds 0.25 * 200 = 50, so
// the path reaches 110, past the box's own height.
TEST(MagnetGlyph, WidthAndHeightScaleSeparately) {
  const QPainterPath u = MagnetGlyphPainter::uPath(QSizeF(200, 100));
  EXPECT_NEAR(u.boundingRect().bottom(), 60 + 50, 0.01);  // the arc radius follows the width
  EXPECT_EQ(MagnetGlyphPainter::leftPole(QSizeF(200, 100)), QPointF(50, 17));
}

TEST(MagnetGlyph, PaintsPolesAndArcButLeavesTheInsideEmpty) {
  QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is read.
    QPainter p(&img);
    MagnetGlyphPainter(QColor("#1D4ED8")).paint(p, QSizeF(100, 100));
  }
  // Inked probes sit on centre lines, away from soft edges: a 13-wide stroke around x = 75 covers
  // 68.5 to 81.5.
  struct Probe {
    int x, y;
    bool inked;
  } probes[] = {{25, 17, true}, {75, 17, true},  {50, 85, true},  {75, 45, true},
                {25, 45, true}, {50, 60, false}, {50, 17, false}, {5, 95, false}};
  for (const auto &pr : probes) {
    const QColor px = img.pixelColor(pr.x, pr.y);
    EXPECT_EQ(px.alpha() > 200, pr.inked) << pr.x << "," << pr.y;
    if (pr.inked) {
      EXPECT_EQ(px.rgb(), QColor("#1D4ED8").rgb());
    }
  }
}

// Equality goes by colour value, since the two blue painters are separate objects.
TEST(MagnetGlyph, RepaintsOnlyForANewColour) {
  const MagnetGlyphPainter blue(QColor("#1D4ED8"));
  EXPECT_FALSE(MagnetGlyphPainter(QColor("#1D4ED8")).shouldRepaint(blue));
  EXPECT_TRUE(MagnetGlyphPainter(QColor("#B45309")).shouldRepaint(blue));
}

}  // namespace
}  // namespace ovra
