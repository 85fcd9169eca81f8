/*
 * Converts window rectangles from logical to device pixels and on to Qt's device-independent
 * units, treating a scale of zero or less as 1.
 */
#include "host/window/window_geometry.h"

#include <cmath>

namespace ovra {

QRect scaledWindowRect(QPoint origin, QSize size, double dpi) {
  const double scale = dpi > 0 ? dpi / 96.0 : 1.0;
  auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
  return QRect(scaled(origin.x()), scaled(origin.y()), scaled(size.width()), scaled(size.height()));
}

QRect toDeviceIndependent(const QRect &deviceRect, double devicePixelRatio) {
  if (devicePixelRatio <= 0) devicePixelRatio = 1.0;
  // Rounding undoes the earlier truncation: at 120 DPI and ratio 1.25, 10 becomes 12, then 9.6,
  // which rounds back to 10.
  auto unscale = [devicePixelRatio](int v) { return static_cast<int>(std::lround(v / devicePixelRatio)); };
  return QRect(unscale(deviceRect.x()), unscale(deviceRect.y()), unscale(deviceRect.width()),
               unscale(deviceRect.height()));
}

}  // namespace ovra
