/*
 * Gives update progress its text, fraction and busy state, and lets a download be cancelled
 * through a handle holding one callback. The handle stays cancelled for good, so cancel and
 * setOnCancel may come in either order.
 */
#include "app/messages/domain/app_update_progress.h"

#include <algorithm>

namespace ovra {

QString phaseName(AppUpdatePhase phase) {
  switch (phase) {
    case AppUpdatePhase::idle:
      return QStringLiteral("idle");
    case AppUpdatePhase::downloading:
      return QStringLiteral("downloading");
    case AppUpdatePhase::verifying:
      return QStringLiteral("verifying");
    case AppUpdatePhase::installing:
      return QStringLiteral("installing");
    case AppUpdatePhase::needsPermission:
      return QStringLiteral("needsPermission");
    case AppUpdatePhase::launched:
      return QStringLiteral("launched");
    case AppUpdatePhase::canceled:
      return QStringLiteral("canceled");
    case AppUpdatePhase::failed:
      return QStringLiteral("failed");
  }
  // Reached only by a value outside the enum, since the named phases return above.
  return QStringLiteral("idle");
}

QString AppUpdateProgress::toString() const {
  return QStringLiteral("AppUpdateProgress(%1, %2/%3)").arg(phaseName(phase)).arg(receivedBytes).arg(totalBytes);
}

double AppUpdateProgress::fraction() const {
  // Keeps a zero total out of the division. With a total of 200, 50 bytes give 0.25 and 300 bytes
  // clamp to 1.
  if (totalBytes < 1) return 0.0;
  return std::clamp(double(receivedBytes) / double(totalBytes), 0.0, 1.0);
}

bool AppUpdateProgress::isBusy() const {
  // needsPermission is not busy, so retry can start from it.
  return phase == AppUpdatePhase::downloading || phase == AppUpdatePhase::verifying ||
         phase == AppUpdatePhase::installing;
}

void DownloadCancelHandle::cancel() {
  if (canceled_) return;
  canceled_ = true;
  // Runs a copy, so the callback may replace onCancel_ without destroying the function being
  // executed.
  if (auto callback = onCancel_) callback();
}

void DownloadCancelHandle::setOnCancel(std::function<void()> callback) {
  onCancel_ = std::move(callback);
  if (canceled_ && onCancel_) onCancel_();
}

}  // namespace ovra
