/*
 * Merges application state changes and window events into one lifecycle state. Both routes lead to
 * recompute, which reads the inputs afresh and passes its result to apply, where repeats are
 * dropped and changes announced. Quitting goes straight to apply and stops later recomputing.
 */
#include "app/core/lifecycle/app_lifecycle_source.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

namespace ovra {

QString appLifecycleStateName(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      return QStringLiteral("resumed");
    case AppLifecycleState::inactive:
      return QStringLiteral("inactive");
    case AppLifecycleState::hidden:
      return QStringLiteral("hidden");
    case AppLifecycleState::paused:
      return QStringLiteral("paused");
    case AppLifecycleState::detached:
      return QStringLiteral("detached");
  }
  return {};
}

AppLifecycleSource::AppLifecycleSource(QObject *parent) : QObject(parent) {
  // Only a GUI application has a state to follow (QGuiApplication::applicationStateChanged); it is
  // found by name, so this stays below the GUI libraries.
  QCoreApplication *application = QCoreApplication::instance();
  if (application && application->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0) {
    connect(application, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
            SLOT(onApplicationState(Qt::ApplicationState)));
    connect(application, &QCoreApplication::aboutToQuit, this, [this] {
      // Set before detached is announced, so a window event during shutdown cannot bring back
      // another state through recompute.
      quitting_ = true;
      apply(AppLifecycleState::detached);
    });
  }
}

void AppLifecycleSource::attachWindow(QObject *window, WindowInputs inputs) {
  // Attaching the same window again keeps the earlier inputs; the new ones are ignored.
  if (window == window_) return;
  // window_ is a QPointer and turns null when the window is destroyed, so the filter is removed
  // only from a live object.
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  inputs_ = std::move(inputs);
  if (window_) window_->installEventFilter(this);
  recompute();
}

bool AppLifecycleSource::eventFilter(QObject *watched, QEvent *event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::WindowStateChange:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::WindowActivate:
      case QEvent::WindowDeactivate:
        recompute();
        break;
      default:
        break;
    }
  }
  // Events are only observed here, and the window still receives them.
  return QObject::eventFilter(watched, event);
}

void AppLifecycleSource::onApplicationState(Qt::ApplicationState state) { recompute(state); }

void AppLifecycleSource::recompute(std::optional<Qt::ApplicationState> announced) {
  if (quitting_) return;
  // The inputs read the application's state now; before a window is attached the announced state is
  // the current one, and an application without states counts as active.
  Qt::ApplicationState appState = Qt::ApplicationActive;
  if (inputs_.applicationState)
    appState = inputs_.applicationState();
  else if (announced)
    appState = *announced;
  // Without a live window nothing counts as away, so the application's state alone decides.
  const bool windowAway = window_ && inputs_.away && inputs_.away();
  // The order sets the priority: suspended wins over a minimised window, and a minimised window
  // wins over an active application, giving hidden rather than resumed.
  if (appState == Qt::ApplicationSuspended)
    apply(AppLifecycleState::paused);
  else if (windowAway || appState == Qt::ApplicationHidden)
    apply(AppLifecycleState::hidden);
  else if (appState == Qt::ApplicationActive)
    apply(AppLifecycleState::resumed);
  else
    apply(AppLifecycleState::inactive);
}

void AppLifecycleSource::apply(AppLifecycleState state) {
  // An empty state_ equals no state, so the first one is announced too. It is stored before the
  // signal, so slots that call state() see the new value.
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state);
}

}  // namespace ovra
