#pragma once

#include "app/core/app_logger.h"

#include <QString>

namespace ovra {

// The app's indicator of long-running subtitle work. On this platform it shows nothing (the AI row of
// the subtitle panel already shows the progress) and only logs at debug; it accepts its calls in any
// order.
class BackgroundWorkNotice {
 public:
  void start(const QString &title) const;
  void update(const QString &title, int percent) const;
  void stop() const;

 private:
  AppLogger logger_{QStringLiteral("subtitle.notice")};
};

}  // namespace ovra
