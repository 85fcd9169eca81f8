/*
 * Three boundaries catch escaping exceptions and pass them to reportUncaughtError, each with its
 * own source tag: view building, wrapped callbacks and event delivery. Only view building must
 * also return something, so it falls back to the placeholder.
 */
#include "app/shell/entry/error_hooks.h"

#include "embedding/guarded_application.h"

#include <stdexcept>

namespace ovra {

BuildErrorPlaceholder::BuildErrorPlaceholder(QWidget *parent)
    : QLabel(QStringLiteral("页面加载失败，请返回后重试。"), parent) {
  setObjectName(QStringLiteral("build_error_placeholder"));
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  // It can be shown outside any page, so it brings its own direction.
  setLayoutDirection(Qt::LeftToRight);
}

QWidget *buildViewGuarded(const std::function<QWidget *()> &build) {
  try {
    if (QWidget *view = build()) return view;
    // Thrown into the handler below, so a null view and a failing builder share one report and one
    // placeholder.
    throw std::logic_error("view builder gave no view");
  } catch (...) {
    reportUncaughtError(std::current_exception(), {}, QString::fromLatin1(kFrameworkErrorSource));
  }
  // Created without a parent, so the caller has to place or delete it.
  return new BuildErrorPlaceholder;
}

std::function<void()> guardedCallback(std::function<void()> callback) {
  return [callback = std::move(callback)]() {
    try {
      callback();
    } catch (...) {
      reportUncaughtError(std::current_exception(), {}, QString::fromLatin1(kZoneErrorSource));
    }
  };
}

void installEventLoopErrorHook() {
  setUncaughtEventErrorHandler(
      [](std::exception_ptr error) { reportUncaughtError(error, {}, QString::fromLatin1(kPlatformErrorSource)); });
}

}  // namespace ovra
