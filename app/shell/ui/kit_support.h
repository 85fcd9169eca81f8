#pragma once

// Small pieces the views of the kit share: animation curves, text drawing, shadows and the two
// navigation actions that controls hand to their callbacks.

#include <QEasingCurve>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

#include "app/shell/ui/theme.h"

class QPainter;
class QWidget;
class QLabel;
class QScrollArea;

namespace ovra {

// A cubic-bezier timing curve from (0,0) to (1,1) through the two control points.
QEasingCurve cubicCurve(qreal x1, qreal y1, qreal x2, qreal y2);
QEasingCurve easeOutCurve();       // (0, 0, 0.58, 1)
QEasingCurve easeInOutCurve();     // (0.42, 0, 0.58, 1)
QEasingCurve easeOutCubicCurve();  // (0.215, 0.61, 0.355, 1)
QEasingCurve easeInCubicCurve();   // (0.55, 0.055, 0.675, 0.19)

QColor lerpColor(const QColor &a, const QColor &b, qreal t);
QColor withOpacity(const QColor &c, qreal opacity);

// Puts one drop shadow under the widget (or removes it when absent).
void applyShadow(QWidget *widget, const std::optional<BoxShadow> &shadow);

// A label for text that may come from the service: always plain text, never interpreted as markup.
QLabel *makePlainLabel(const QString &text, const TextStyle &style, const QColor &color, QWidget *parent = nullptr);
void styleLabel(QLabel *label, const TextStyle &style, const QColor &color);
// The same label wrapping its text at word boundaries; an empty alignment keeps the label's default.
QLabel *makeWrappedLabel(const QString &text, const TextStyle &style, const QColor &color, Qt::Alignment align = {},
                         QWidget *parent = nullptr);

// A plain-text label whose colour is a role of the theme it ends up in: views are often built without a
// parent and placed later, so the colour is taken again whenever the label moves.
using ThemeColorPick = std::function<QColor(const AppTheme &)>;
QLabel *makeThemedLabel(const QString &text, const TextStyle &style, ThemeColorPick pick, QWidget *parent = nullptr);
QLabel *makeWrappedLabel(const QString &text, const TextStyle &style, ThemeColorPick pick, Qt::Alignment align = {},
                         QWidget *parent = nullptr);

// A frameless vertical scroll area that shows what lies behind it (no background of its own, no style
// sheet, so the labels inside keep the colours they are given).
QScrollArea *makePlainScrollArea(QWidget *content, QWidget *parent = nullptr);

// The width text needs in a style, and drawing it on one line with an ellipsis.
qreal textWidth(const QString &text, const TextStyle &style);
void drawElidedText(QPainter &painter, const QRectF &rect, const QString &text, const TextStyle &style,
                    const QColor &color, Qt::Alignment align = Qt::AlignCenter);

// Pushes the sign-in page on top of the current one, and closes the current top page, dialog or sheet.
// The router registers the real handlers; without them both do nothing.
using NavigationHandler = std::function<void(QWidget *context)>;
void setLoginPageOpener(NavigationHandler handler);
void setRoutePopper(NavigationHandler handler);
void openLoginPage(QWidget *context);
void popCurrentRoute(QWidget *context);

}  // namespace ovra
