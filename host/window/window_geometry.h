#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ovra {

// The window's rectangle in device pixels for an origin and size given in logical pixels (96 DPI): each
// coordinate is multiplied by DPI / 96 and truncated toward zero, so 144 DPI turns (10, 10) 1360 x 820
// into (15, 15) 2040 x 1230.
QRect scaledWindowRect(QPoint origin, QSize size, double dpi);

// The same rectangle in Qt's device-independent coordinates for a screen with `devicePixelRatio`.
QRect toDeviceIndependent(const QRect &deviceRect, double devicePixelRatio);

}  // namespace ovra
