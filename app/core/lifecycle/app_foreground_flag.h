#pragma once

#include "app/core/lifecycle/app_lifecycle_source.h"

#include <QObject>

namespace ovra {

// Whether the app is in the foreground: true only while the lifecycle state is resumed (or before any
// state is known). Display-ad slots and the speech-recognition controller read it.
class AppForegroundFlag : public QObject {
  Q_OBJECT
 public:
  explicit AppForegroundFlag(AppLifecycleSource &source, QObject *parent = nullptr);

  bool foreground() const { return foreground_; }
  void onLifecycle(AppLifecycleState state);

 signals:
  void foregroundChanged(bool foreground);

 private:
  bool foreground_ = true;
};

}  // namespace ovra
