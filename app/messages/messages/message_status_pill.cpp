/*
 * Draws a short label on a tinted capsule of fixed height. The size hints and the painting measure
 * with the same font, so at its hinted width the label fits whole and below it the text is cut
 * with an ellipsis.
 */
#include "app/messages/messages/message_status_pill.h"

#include "app/shell/ui/theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace ovra {

MessageStatusPill::MessageStatusPill(const QString &label, const QColor &color, QWidget *parent)
    : QWidget(parent), label_(label), color_(color)
{
  setObjectName(QStringLiteral("message_type_pill"));
  setFixedHeight(22);
  // Maximum makes the hinted width an upper limit: a layout may squeeze the pill down to
  // minimumSizeHint but never stretches it.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont MessageStatusPill::labelFont() const
{
  QFont font(QString::fromLatin1(kAppFontFamily));
  font.setPointSizeF(11);
  font.setWeight(QFont::Bold);
  return font;
}

QSize MessageStatusPill::sizeHint() const
{
  return QSize(QFontMetrics(labelFont()).horizontalAdvance(label_) + 18, 22);
}

QSize MessageStatusPill::minimumSizeHint() const
{
  // The least width still holds the 18 of padding and the ellipsis itself.
  return QSize(18 + QFontMetrics(labelFont()).horizontalAdvance(QStringLiteral("…")), 22);
}

void MessageStatusPill::paintEvent(QPaintEvent *)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = color_;
  background.setAlphaF(themeOf(this).isDark() ? 0.20 : 0.09);
  painter.setPen(Qt::NoPen);
  painter.setBrush(background);
  const QRectF box = rect();
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.setFont(labelFont());
  painter.setPen(color_);
  const QRect textBox = rect().adjusted(9, 0, -9, 0);
  painter.drawText(textBox, Qt::AlignCenter, QFontMetrics(labelFont()).elidedText(label_, Qt::ElideRight, textBox.width()));
}

}  // namespace ovra
