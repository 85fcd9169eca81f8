#pragma once

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QString>

#include <exception>
#include <functional>

namespace ovra {

// Where an uncaught error surfaced; each becomes "uncaught error(<source>)" in the diagnostics log.
inline constexpr char kZoneErrorSource[] = "zone";         // detached work and guarded callbacks
inline constexpr char kPlatformErrorSource[] = "platform"; // the event-loop boundary
inline constexpr char kFrameworkErrorSource[] = "qt";      // building a view

// The one reporting path for errors nobody caught: never raises.
void reportUncaughtError(std::exception_ptr error, const QString& stackTrace, const QString& source);

// The text shown in place of a view that could not be built.
class BuildErrorPlaceholder : public QLabel {
    Q_OBJECT
public:
    explicit BuildErrorPlaceholder(QWidget* parent = nullptr);
};

// Builds a view; a builder that throws (or gives nothing) is reported and replaced by the placeholder.
QWidget* buildViewGuarded(const std::function<QWidget*()>& build);

// Wraps a callback for timers and signal handlers: an escaping exception is reported, never thrown into
// the event loop.
std::function<void()> guardedCallback(std::function<void()> callback);

namespace error_hooks_detail {
template <class T>
QCoro::Task<void> runGuarded(QCoro::Task<T> task, QString source)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(std::current_exception(), {}, source);
    }
}
} // namespace error_hooks_detail

// Starts detached work: nothing awaits it, so whatever it throws is reported here instead of being lost.
template <class T>
void spawnGuarded(QCoro::Task<T> task, const QString& source = QString::fromLatin1(kZoneErrorSource))
{
    error_hooks_detail::runGuarded(std::move(task), source);
}

// Routes exceptions that escape an event handler or slot (caught by the host's application object) to
// the reporter above.
void installEventLoopErrorHook();


} // namespace ovra
