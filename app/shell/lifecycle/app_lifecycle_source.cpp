/*
 * Reduces the application's state and the attached window's to one lifecycle value. Application
 * signals and filtered window events lead to recompute(), which picks a state and hands it to
 * apply(), where repeats are dropped before the signal. Quitting is final for recompute(): once it
 * has begun, later events change nothing.
 */
#include "app/shell/lifecycle/app_lifecycle_source.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace ovra {

QString appLifecycleStateName(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed: return QStringLiteral("resumed");
    case AppLifecycleState::inactive: return QStringLiteral("inactive");
    case AppLifecycleState::hidden: return QStringLiteral("hidden");
    case AppLifecycleState::paused: return QStringLiteral("paused");
    case AppLifecycleState::detached: return QStringLiteral("detached");
    }
    return {};
}

AppLifecycleSource::AppLifecycleSource(QObject* parent) : QObject(parent)
{
    // No state is computed here, so state() stays empty until a window is attached or a change
    // arrives.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, &AppLifecycleSource::recompute);
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // Set before apply() so that windows hiding during shutdown cannot turn detached back
            // into hidden.
            quitting_ = true;
            apply(AppLifecycleState::detached);
        });
    }
}

void AppLifecycleSource::attachWindow(QWidget* window)
{
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
    recompute();
}

bool AppLifecycleSource::eventFilter(QObject* watched, QEvent* event)
{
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
    return QObject::eventFilter(watched, event);
}

void AppLifecycleSource::recompute()
{
    if (quitting_) return;
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const Qt::ApplicationState appState = application ? QGuiApplication::applicationState() : Qt::ApplicationActive;
    const bool windowAway = window_ && (window_->isMinimized() || !window_->isVisible());
    // The order decides: suspended wins over the window, and a minimised window gives hidden even
    // in an active application.
    if (appState == Qt::ApplicationSuspended) apply(AppLifecycleState::paused);
    else if (windowAway || appState == Qt::ApplicationHidden) apply(AppLifecycleState::hidden);
    else if (appState == Qt::ApplicationActive) apply(AppLifecycleState::resumed);
    else apply(AppLifecycleState::inactive);
}

void AppLifecycleSource::apply(AppLifecycleState state)
{
    if (state_ == state) return;
    // Stored before the signal, so a slot that reads state() sees the new value.
    state_ = state;
    emit stateChanged(state);
}

} // namespace ovra
