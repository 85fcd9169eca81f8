/*
 * Builds and paints the widgets that present capacity figures: cards, a bar, a ring, an overview,
 * and pack tiles with their status pill. The figures are passed to the constructors and fixed from
 * then on, so a change means building a new widget. Values and wording come from the capacity
 * figure helpers, while the painted widgets look up the theme in each paint event. Totals that
 * depend on the service are shown as "--" until the summary is synced, whereas used bytes are
 * always shown.
 */
#include "app/account/ui/views/capacity_views.h"

#include "app/account/ui/views/capacity_figures.h"
#include "app/account/ui/views/clamped_label.h"
#include "app/core/format.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace ovra {

namespace capacity_views_detail {

// These pick a colour from a theme instead of holding one, so a label can ask for it with
// whichever theme applies to it.
QColor onSurface(const AppTheme &t) { return t.colors.onSurface; }
QColor onSurfaceVariant(const AppTheme &t) { return t.colors.onSurfaceVariant; }

// "label ........ value" in the overview.
QWidget *figureRow(const QString &label, const QString &value, const char *id, QWidget *parent) {
  const TextTheme &text = appTheme().text;
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makeThemedLabel(label, text.bodyMedium, onSurfaceVariant, row));
  // The stretch pushes the value to the right edge, so the values of stacked rows line up.
  layout->addStretch(1);
  QLabel *shown = makeThemedLabel(value, text.bodyMedium.withWeight(600), onSurface, row);
  // The id becomes the object name of the value label, not of the row, so a lookup by name leads
  // straight to the shown figure.
  shown->setObjectName(QString::fromLatin1(id));
  layout->addWidget(shown);
  return row;
}

// A dash instead of a number keeps an unsynced 0 from reading as a real capacity of zero.
QString bytesOrDash(qint64 bytes, bool synced) { return synced ? Format::bytes(bytes) : QStringLiteral("--"); }

}  // namespace capacity_views_detail

// The child is optional: a subclass may pass null and fill the empty vertical layout itself, as
// CapacityRingCard does. The layout must therefore be created in either case.
DecoratedCard::DecoratedCard(QWidget *child, int padding, QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(padding, padding, padding, padding);
  if (child) layout->addWidget(child);
  applyShadow(this, appCardDecoration(appTheme()).shadow);
}

void DecoratedCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // The decoration is looked up on every paint with the theme of this widget, so a repaint is
  // enough to take on new colours.
  paintBoxDecoration(painter, QRectF(rect()), appCardDecoration(themeOf(this)));
}

// The value is limited to 0..1 here, and one that is not finite becomes 0, so painting can
// multiply by it without further checks. The height is fixed while the width follows the layout.
CapacityBar::CapacityBar(double value, int height, qreal radius, QWidget *parent)
    : QWidget(parent), value_(std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0), radius_(radius) {
  setObjectName(QStringLiteral("capacity_bar"));
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapacityBar::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const AppTheme &theme = themeOf(this);
  const QColor accent = capacityAccent(theme);
  // The track is the accent itself at low opacity, stronger on a dark theme, where a faint tint
  // would hardly show.
  painter.setBrush(withOpacity(accent, theme.isDark() ? 0.22 : 0.12));
  painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
  if (value_ <= 0) return;
  painter.setBrush(accent);
  // The fill is never narrower than the bar is high, which leaves room for its rounded ends. At
  // width 100, height 8 and value 0.04 the share is 4 pixels, and 8 are drawn.
  painter.drawRoundedRect(QRectF(0, 0, std::max<qreal>(height(), width() * value_), height()), radius_, radius_);
}

// Takes the same value limits as the bar. The side is fixed in both directions, which keeps the
// ring a circle in any layout.
CapacityRing::CapacityRing(double value, const QString &centre, int side, QWidget *parent)
    : QWidget(parent), value_(std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0), centre_(centre) {
  setObjectName(QStringLiteral("capacity_ring"));
  setFixedSize(side, side);
}

void CapacityRing::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  const AppTheme &theme = themeOf(this);
  const QColor accent = capacityAccent(theme);
  constexpr qreal stroke = 5;
  // A pen draws half its width to each side of the path, so the ellipse moves in by 2.5 pixels to
  // keep the stroke inside the widget. A side of 48 leaves an ellipse 43 wide.
  const QRectF arc = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  QPen track(withOpacity(accent, theme.isDark() ? 0.22 : 0.12), stroke);
  painter.setPen(track);
  painter.drawEllipse(arc);
  // At 0 the arc is skipped, since a round cap would still leave a dot. Qt counts angles in
  // sixteenths of a degree, counter-clockwise when positive: 0.25 becomes a span of -1440, a
  // quarter turn to the right.
  if (value_ > 0) {
    QPen pen(accent, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // From twelve o'clock, clockwise.
    painter.drawArc(arc, 90 * 16, -static_cast<int>(std::round(value_ * 360 * 16)));
  }
  // The centre text is scaled down until it fits inside the ring.
  QFont font = appTheme().text.labelSmall.withWeight(700).font();
  // The text has to fit between the inner edges of the stroke with 2 pixels of air on each side:
  // 43 - 5 - 4 gives 34 for a side of 48.
  const qreal room = arc.width() - stroke - 4;
  qreal size = 11;
  font.setPixelSize(static_cast<int>(size));
  // The size falls in steps of 0.5 but is cut to whole pixels, so 10.5 and 10 both measure at 10.
  // The loop ends when the text fits or the size reaches 6.
  while (size > 6 && QFontMetricsF(font).horizontalAdvance(centre_) > room) {
    size -= 0.5;
    font.setPointSizeF(-1);
    font.setPixelSize(static_cast<int>(size));
  }
  painter.setFont(font);
  painter.setPen(theme.colors.onSurface);
  // Text that is still too wide at the smallest size is cut with an ellipsis.
  painter.drawText(QRectF(rect()), Qt::AlignCenter, QFontMetricsF(font).elidedText(centre_, Qt::ElideRight, room));
}

// Shows the remaining capacity as a ring with a matching bar and a state pill. The remaining
// amount is passed in, not worked out from the other two, so the caller has to keep them
// consistent.
CapacityRingCard::CapacityRingCard(qint64 usedBytes, qint64 totalBytes, qint64 remaining, bool synced, double ratio,
                                   QWidget *parent)
    : DecoratedCard(nullptr, 16, parent) {
  namespace d = capacity_views_detail;
  setObjectName(QStringLiteral("CapacityRingCard"));
  const TextTheme &text = appTheme().text;
  // The base class was given no child and has just created this vertical layout, which is what
  // makes the cast valid. Changing the layout type there would break this line.
  auto *column = static_cast<QVBoxLayout *>(layout());
  column->setSpacing(12);
  auto *row = new QHBoxLayout;
  row->setSpacing(12);
  // Ring and bar share one value so they cannot disagree. It is 0 while unsynced, even if
  // something is used.
  const double progress = ringProgress(usedBytes, ratio, synced);
  row->addWidget(new CapacityRing(progress, synced ? Format::bytes(remaining) : QStringLiteral("--"), 48, this));
  auto *middle = new QVBoxLayout;
  middle->setSpacing(2);
  middle->addWidget(makeThemedLabel(QStringLiteral("剩余容量"), text.bodyMedium.withWeight(600), d::onSurface, this));
  auto *detail = new ClampedLabel(QStringLiteral("已用 ") + Format::bytes(usedBytes) + QStringLiteral(" / 共 ") +
                                      d::bytesOrDash(totalBytes, synced),
                                  2, text.bodySmall, d::onSurfaceVariant, this);
  detail->setObjectName(QStringLiteral("capacity_ring_detail"));
  middle->addWidget(detail);
  // The stretch gives the spare width to the texts, so the ring and the pill keep to the edges.
  row->addLayout(middle, 1);
  // The pill gets the raw ratio, not the displayed progress, because the 0.04 minimum is only
  // meant for drawing.
  const CapacityStatePill pill = capacityStatePill(synced, ratio);
  QLabel *state = makePlainLabel(pill.text, text.labelSmall.withWeight(600), pill.textColor, this);
  state->setObjectName(QStringLiteral("capacity_state_pill"));
  state->setContentsMargins(10, 3, 10, 3);
  state->setStyleSheet(
      QStringLiteral("background:%1;border-radius:%2px;").arg(pill.fill.name()).arg(ThemeMetrics::chipRadius));
  row->addWidget(state, 0, Qt::AlignVCenter);
  column->addLayout(row);
  column->addWidget(new CapacityBar(progress, 5, 3, this));
}

// Lists every figure of one summary under a usage line and a bar. Used bytes, the resource count
// and the local downloads do not wait for the sync; total, remaining, base and pack capacity do.
CapacityOverviewBlock::CapacityOverviewBlock(const CapacitySummary &summary, QWidget *parent) : QWidget(parent) {
  namespace d = capacity_views_detail;
  setObjectName(QStringLiteral("CapacityOverviewBlock"));
  const TextTheme &text = appTheme().text;
  const bool synced = summary.synced;
  const qint64 used = summary.usage.usedBytes;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto *first = new QHBoxLayout;
  QLabel *usedLine = makeThemedLabel(QStringLiteral("已使用 ") + Format::bytes(used) + QStringLiteral(" / ") +
                                         d::bytesOrDash(summary.totalBytes, synced),
                                     text.bodyMedium.withWeight(600), d::onSurface, this);
  usedLine->setObjectName(QStringLiteral("capacity_overview_used"));
  usedLine->setWordWrap(true);
  // The usage line takes the spare width and may wrap. The percent beside it is aligned to the
  // top, so it stays level with the first line.
  first->addWidget(usedLine, 1);
  QLabel *percent = makeThemedLabel(
      overviewPercent(summary), text.bodyMedium.withWeight(700), [](const AppTheme &t) { return capacityAccent(t); },
      this);
  percent->setObjectName(QStringLiteral("capacity_overview_percent"));
  first->addWidget(percent, 0, Qt::AlignTop);
  column->addLayout(first);
  // The bar keeps its visible minimum even when the percent reads 0.00% because the summary is
  // unsynced.
  column->addWidget(new CapacityBar(overviewProgress(summary), 8, 3, this));
  column->addSpacing(2);
  column->addWidget(
      d::figureRow(QStringLiteral("当前容量"), d::bytesOrDash(summary.totalBytes, synced), "capacity_total", this));
  column->addWidget(d::figureRow(QStringLiteral("已使用"), Format::bytes(used), "capacity_used", this));
  column->addWidget(d::figureRow(QStringLiteral("剩余容量"),
                                 d::bytesOrDash(remainingBytes(summary.totalBytes, used), synced), "capacity_remaining",
                                 this));
  column->addWidget(
      d::figureRow(QStringLiteral("基础容量"), d::bytesOrDash(summary.baseBytes, synced), "capacity_base", this));
  column->addWidget(
      d::figureRow(QStringLiteral("扩容容量"), d::bytesOrDash(summary.packBytes, synced), "capacity_pack", this));
  column->addWidget(d::figureRow(QStringLiteral("资源数量"),
                                 QString::number(summary.usage.resourceCount) + QStringLiteral(" 个（含保险箱）"),
                                 "capacity_resource_count", this));
  column->addWidget(
      d::figureRow(QStringLiteral("本机已下载"), Format::bytes(summary.localDownloadedBytes), "capacity_local", this));
  QLabel *note = makeThemedLabel(QStringLiteral("容量 = 基础 + 扩容；超限后无法新增资源。"), text.bodySmall,
                                 d::onSurfaceVariant, this);
  note->setWordWrap(true);
  column->addWidget(note);
}

CapacityPackStatusPill::CapacityPackStatusPill(CapacityPackStatus status, QWidget *parent)
    : QWidget(parent), status_(status) {
  setObjectName(QStringLiteral("CapacityPackStatusPill"));
  setFixedHeight(22);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The text is painted and not held by a child label, so screen readers get it through the
  // accessible name.
  setAccessibleName(text());
}

QString CapacityPackStatusPill::text() const { return packStatusLook(status_).text; }

// The fixed size policy makes this the actual size. It adds 10 pixels on each side of the
// rounded-up text: 39.2 becomes 40, then 60.
QSize CapacityPackStatusPill::sizeHint() const {
  const qreal width = textWidth(text(), appTheme().text.labelSmall.withWeight(600));
  return QSize(static_cast<int>(std::ceil(width)) + 20, 22);
}

void CapacityPackStatusPill::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  const AppTheme &theme = themeOf(this);
  // One tone drives both the text and, at 12% opacity, the fill, so a status needs no second
  // colour.
  const QColor color = StatusTone::color(theme, packStatusLook(status_).tone);
  painter.setPen(Qt::NoPen);
  painter.setBrush(withOpacity(color, 0.12));
  // The radius is half of the fixed height of 22, which gives fully round ends; the two have to
  // change together.
  painter.drawRoundedRect(QRectF(rect()), 11, 11);
  drawElidedText(painter, QRectF(rect()), text(), theme.text.labelSmall.withWeight(600), color);
}

CapacityPackTile::CapacityPackTile(const CapacityPack &pack, QWidget *parent) : QWidget(parent) {
  namespace d = capacity_views_detail;
  setObjectName(QStringLiteral("CapacityPackTile"));
  const TextTheme &text = appTheme().text;
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);
  auto *row = new QHBoxLayout;
  auto *size =
      new ClampedLabel(Format::bytes(pack.capacityBytes), 2, text.titleMedium.withWeight(700), d::onSurface, this);
  size->setObjectName(QStringLiteral("capacity_pack_size"));
  // The size text takes the spare width and may use two lines, while the status pill stays in the
  // top corner.
  row->addWidget(size, 1);
  row->addWidget(new CapacityPackStatusPill(pack.status, this), 0, Qt::AlignTop);
  column->addLayout(row);
  QLabel *expiry = makeThemedLabel(QStringLiteral("有效期至 ") + Format::date(pack.expireAt), text.bodySmall,
                                   d::onSurfaceVariant, this);
  expiry->setObjectName(QStringLiteral("capacity_pack_expiry"));
  column->addWidget(expiry);
}

void CapacityPackTile::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const AppTheme &theme = themeOf(this);
  painter.setPen(QPen(theme.colors.outlineVariant, 1));
  painter.setBrush(theme.colors.surfaceContainerLow);
  // Moving in by half a pixel puts the 1-pixel outline fully inside the widget; on the bare edge
  // half of it would be cut off.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

}  // namespace ovra
