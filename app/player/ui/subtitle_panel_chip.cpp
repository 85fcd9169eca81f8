/*
 * Draws the panel's pill-shaped chips and supplies its colours and text style from the app theme.
 * The chip's size hint and its painting use the same font and padding, so a change to either must
 * suit both. Text wraps to at most two lines and is shortened when painted if it needs more.
 */
#include "app/player/ui/subtitle_panel_chip.h"

#include "app/shell/ui/theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace ovra {

namespace {

// Sized in points, so it scales with the screen's logical DPI, unlike the panel's other text,
// which is given in pixels.
QFont chipFont() {
  QFont font(QString::fromLatin1(kAppFontFamily));
  font.setPointSizeF(10.5);
  font.setBold(true);
  return font;
}

constexpr int kPadH = 10;
constexpr int kPadV = 4;
// With the padding on both sides, the widest chip is 140 pixels.
constexpr int kMaxTextWidth = 120;

}  // namespace

// These read the theme at the time of the call; a widget built with a colour keeps it until
// rebuilt.
QColor SubtitlePanelColors::accent() { return appTheme().overlay.accent; }
QColor SubtitlePanelColors::error() { return appTheme().overlay.error; }
QColor SubtitlePanelColors::bright() { return appTheme().overlay.ink; }
QColor SubtitlePanelColors::half() { return appTheme().overlay.inkMuted; }
QColor SubtitlePanelColors::dim() { return appTheme().overlay.inkFaint; }
QColor SubtitlePanelColors::divider() { return appTheme().overlay.divider; }

TextStyle subtitlePanelText(int px, int weight) { return appTheme().text.bodyMedium.withSize(px).withWeight(weight); }

SubtitlePanelChip::SubtitlePanelChip(const QString &text, Kind kind, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), kind_(kind) {
  setText(text);
  setObjectName(QStringLiteral("subtitle-panel-chip"));
  setCursor(kind == Kind::disabled || !onTap ? Qt::ArrowCursor : Qt::PointingHandCursor);
  setEnabled(kind != Kind::disabled);
  // A chip without an action stays enabled and keeps its look, but gets no connection, as calling
  // an empty function would throw.
  if (onTap && kind != Kind::disabled) {
    connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SubtitlePanelChip::sizeHint() const {
  const QFontMetrics metrics(chipFont());
  const QRect bounds =
      metrics.boundingRect(QRect(0, 0, kMaxTextWidth, 1000), Qt::TextWordWrap | Qt::AlignCenter, text());
  // The division rounds down, so the result is held between 1 and 2. Text 60 wide and 16 high at a
  // line spacing of 18 gives 0, raised to 1, and a chip of 80 by 26. Empty text also gets one
  // line.
  const int lines = std::min(2, std::max(1, bounds.height() / std::max(1, metrics.lineSpacing())));
  return QSize(std::min(bounds.width(), kMaxTextWidth) + 2 * kPadH, lines * metrics.lineSpacing() + 2 * kPadV);
}

void SubtitlePanelChip::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset centres the one-pixel outline on the pixels and keeps it inside the
  // widget. Half the height as radius rounds the ends fully: a height of 26 gives a radius of
  // 12.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = box.height() / 2;
  QColor textColor = SubtitlePanelColors::bright();
  if (kind_ == Kind::primary) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(SubtitlePanelColors::accent());
    painter.drawRoundedRect(box, radius, radius);
  } else if (kind_ == Kind::plain) {
    painter.setPen(QPen(appTheme().overlay.chipRing, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
  } else {
    textColor = SubtitlePanelColors::dim();
  }
  // Has to follow the shape, because the primary branch leaves no pen set and the text would not
  // be drawn.
  painter.setPen(textColor);
  painter.setFont(chipFont());
  const QFontMetrics metrics(chipFont());
  const QRect textBox = rect().adjusted(kPadH, kPadV, -kPadH, -kPadV);
  QString shown = text();
  if (metrics.boundingRect(textBox, Qt::TextWordWrap, shown).height() > 2 * metrics.lineSpacing()) {
    // Elision works on a single line, so it is given the width of two, less one average character
    // because wrapping can leave the first line short. A text box 120 wide with 7-pixel characters
    // allows 233.
    shown = metrics.elidedText(shown, Qt::ElideRight, textBox.width() * 2 - metrics.averageCharWidth());
  }
  painter.drawText(textBox, Qt::AlignCenter | Qt::TextWordWrap, shown);
}

}  // namespace ovra
