/*
 * Gives the lifecycle source two callbacks, one telling whether the window is away and one giving
 * the application's state.
 */
#include "app/shell/lifecycle/main_window_lifecycle.h"

#include "app/core/lifecycle/app_lifecycle_source.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace ovra {

void attachMainWindow(AppLifecycleSource &source, QWidget *window) {
  AppLifecycleSource::WindowInputs inputs;
  // The guarded pointer turns null when the window is destroyed, which then counts as not away.
  inputs.away = [watched = QPointer<QWidget>(window)] {
    return watched && (watched->isMinimized() || !watched->isVisible());
  };
  inputs.applicationState = [] {
    const auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return application ? QGuiApplication::applicationState() : Qt::ApplicationActive;
  };
  source.attachWindow(window, std::move(inputs));
}

}  // namespace ovra
