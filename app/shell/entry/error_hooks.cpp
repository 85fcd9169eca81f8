#include "app/shell/entry/error_hooks.h"

#include "app/shell/entry/uncaught_error_report.h"
#include "embedding/guarded_application.h"

#include <mutex>
#include <unordered_set>

namespace ovra {

namespace {

struct DetachedWork {
    std::mutex mutex;
    std::unordered_set<void*> frames;
};

DetachedWork& detachedWork()
{
    static auto* const work = new DetachedWork;  // never destroyed: see error_hooks.h
    return *work;
}

} // namespace

void error_hooks_detail::trackDetachedWork(void* frame)
{
    DetachedWork& work = detachedWork();
    const std::lock_guard lock(work.mutex);
    work.frames.insert(frame);
}

void error_hooks_detail::untrackDetachedWork(void* frame)
{
    DetachedWork& work = detachedWork();
    const std::lock_guard lock(work.mutex);
    work.frames.erase(frame);
}

int pendingDetachedWork()
{
    DetachedWork& work = detachedWork();
    const std::lock_guard lock(work.mutex);
    return int(work.frames.size());
}

void reportUncaughtError(std::exception_ptr error, const QString& stackTrace, const QString& source)
{
    try {
        entry_detail::reportUncaught(error, stackTrace, source);
    } catch (...) {
        // Reporting must never become a second failure.
    }
}

BuildErrorPlaceholder::BuildErrorPlaceholder(QWidget* parent)
    : QLabel(QStringLiteral("页面加载失败，请返回后重试。"), parent)
{
    setObjectName(QStringLiteral("build_error_placeholder"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    // It can be shown outside any page, so it brings its own direction.
    setLayoutDirection(Qt::LeftToRight);
}

QWidget* buildViewGuarded(const std::function<QWidget*()>& build)
{
    try {
        if (QWidget* view = build()) return view;
        throw std::logic_error("view builder gave no view");
    } catch (...) {
        reportUncaughtError(std::current_exception(), {}, QString::fromLatin1(kFrameworkErrorSource));
    }
    return new BuildErrorPlaceholder;
}

std::function<void()> guardedCallback(std::function<void()> callback)
{
    return [callback = std::move(callback)]() {
        try {
            callback();
        } catch (...) {
            reportUncaughtError(std::current_exception(), {}, QString::fromLatin1(kZoneErrorSource));
        }
    };
}

void installEventLoopErrorHook()
{
    setUncaughtEventErrorHandler([](std::exception_ptr error) {
        reportUncaughtError(error, {}, QString::fromLatin1(kPlatformErrorSource));
    });
}

} // namespace ovra
