/*
 * Reduces the lifecycle states to one flag, seeded from the source's current state and then
 * updated by its signal; a move from inactive to hidden announces nothing.
 */
#include "app/core/lifecycle/app_foreground_flag.h"

namespace ovra {

AppForegroundFlag::AppForegroundFlag(AppLifecycleSource &source, QObject *parent) : QObject(parent) {
  foreground_ = !source.state() || *source.state() == AppLifecycleState::resumed;
  connect(&source, &AppLifecycleSource::stateChanged, this, &AppForegroundFlag::onLifecycle);
}

void AppForegroundFlag::onLifecycle(AppLifecycleState state) {
  const bool now = state == AppLifecycleState::resumed;
  if (now == foreground_) return;
  foreground_ = now;
  emit foregroundChanged(now);
}

}  // namespace ovra
