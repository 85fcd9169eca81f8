/*
 * Supplies the kit's shared drawing and label helpers and forwards two navigation requests to
 * whoever registered for them. The label makers build on one another: the wrapped ones start from
 * the plain or themed one, and font and colour end up in styleLabel. A themed label keeps its
 * colour picker and runs it again when it is reparented or shown. The two navigation handlers live
 * in function-local statics shared by the whole process, so registering a handler replaces the
 * previous one.
 */
#include "app/shell/ui/kit_support.h"

#include <QScrollArea>

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>

namespace ovra {

namespace kit_support_detail {

class ThemedLabel : public QLabel {
 public:
  ThemedLabel(const TextStyle &style, ThemeColorPick pick, QWidget *parent)
      : QLabel(parent), style_(style), pick_(std::move(pick)) {
    restyle();
  }

 protected:
  // ParentChange reaches a widget when its own parent changes, not when an ancestor is moved;
  // showEvent covers that second case. Restyling sets font and palette, which send change events
  // of their own, so reacting to other types here could recurse.
  void changeEvent(QEvent *event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ParentChange) restyle();
  }
  void showEvent(QShowEvent *event) override {
    restyle();
    QLabel::showEvent(event);
  }

 private:
  void restyle() { styleLabel(this, style_, pick_(themeOf(this))); }

  TextStyle style_;
  ThemeColorPick pick_;
};

// A local static is built on first use, so a handler can be registered at any point of start-up.
NavigationHandler &loginOpener() {
  static NavigationHandler h;
  return h;
}

NavigationHandler &routePopper() {
  static NavigationHandler h;
  return h;
}

}  // namespace kit_support_detail

// One Bezier segment makes the whole curve; it has to end at (1, 1), where an easing curve
// finishes.
QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

QEasingCurve easeOutCurve() { return cubicCurve(0, 0, 0.58, 1); }
QEasingCurve easeInOutCurve() { return cubicCurve(0.42, 0, 0.58, 1); }
QEasingCurve easeOutCubicCurve() { return cubicCurve(0.215, 0.61, 0.355, 1.0); }
QEasingCurve easeInCubicCurve() { return cubicCurve(0.55, 0.055, 0.675, 0.19); }

// Mixes each channel on its own, alpha included: alpha 0.2 towards 1.0 at t = 0.5 gives 0.6. t is
// not clamped, so callers keep it within 0..1.
QColor lerpColor(const QColor &a, const QColor &b, qreal t) {
  auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
  QColor c;
  c.setRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
            mix(a.alphaF(), b.alphaF()));
  return c;
}

// Scales the alpha already present instead of replacing it: a colour at 0.5 with opacity 0.08 ends
// at 0.04.
QColor withOpacity(const QColor &c, qreal opacity) {
  QColor out = c;
  out.setAlphaF(float(c.alphaF() * opacity));
  return out;
}

// The widget owns its effect, and setting another one or null deletes the old. An existing drop
// shadow is therefore updated in place, while an effect of another kind is replaced.
void applyShadow(QWidget *widget, const std::optional<BoxShadow> &shadow) {
  if (!shadow) {
    widget->setGraphicsEffect(nullptr);
    return;
  }
  auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect());
  if (!effect) {
    effect = new QGraphicsDropShadowEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setColor(shadow->color);
  effect->setOffset(shadow->offset);
  effect->setBlurRadius(shadow->blur);
}

void styleLabel(QLabel *label, const TextStyle &style, const QColor &color) {
  label->setFont(style.font());
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  pal.setColor(QPalette::Text, color);
  // Inside a button a label draws with the button's text role.
  pal.setColor(QPalette::ButtonText, color);
  label->setPalette(pal);
}

QLabel *makePlainLabel(const QString &text, const TextStyle &style, const QColor &color, QWidget *parent) {
  auto *label = new QLabel(parent);
  // Set ahead of the text, so that the text is never examined for markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  styleLabel(label, style, color);
  return label;
}

QLabel *makeWrappedLabel(const QString &text, const TextStyle &style, const QColor &color, Qt::Alignment align,
                         QWidget *parent) {
  QLabel *label = makePlainLabel(text, style, color, parent);
  label->setWordWrap(true);
  if (align) label->setAlignment(align);
  return label;
}

QLabel *makeThemedLabel(const QString &text, const TextStyle &style, ThemeColorPick pick, QWidget *parent) {
  auto *label = new kit_support_detail::ThemedLabel(style, std::move(pick), parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QLabel *makeWrappedLabel(const QString &text, const TextStyle &style, ThemeColorPick pick, Qt::Alignment align,
                         QWidget *parent) {
  QLabel *label = makeThemedLabel(text, style, std::move(pick), parent);
  label->setWordWrap(true);
  if (align) label->setAlignment(align);
  return label;
}

// The scroll area takes ownership of the content and keeps it as wide as the viewport, which is
// what makes wrapped labels inside wrap.
QScrollArea *makePlainScrollArea(QWidget *content, QWidget *parent) {
  auto *scroll = new QScrollArea(parent);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  // Must come after setWidget, which turns the content's background filling on.
  content->setAutoFillBackground(false);
  return scroll;
}

qreal textWidth(const QString &text, const TextStyle &style) {
  return QFontMetricsF(style.font()).horizontalAdvance(text);
}

// Elides with the same font it draws with, so the measured width holds. The painter's font and pen
// are restored for the caller.
void drawElidedText(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style,
                    const QColor &color, Qt::Alignment align) {
  const QFont font = style.font();
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(rect, int(align) | Qt::TextSingleLine, shown);
  painter.restore();
}

void setLoginPageOpener(NavigationHandler handler) { kit_support_detail::loginOpener() = std::move(handler); }
void setRoutePopper(NavigationHandler handler) { kit_support_detail::routePopper() = std::move(handler); }

void openLoginPage(QWidget *context) {
  if (auto &h = kit_support_detail::loginOpener()) h(context);
}

void popCurrentRoute(QWidget *context) {
  if (auto &h = kit_support_detail::routePopper()) h(context);
}

}  // namespace ovra
