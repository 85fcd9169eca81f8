/*
 * Runs a manual update check from a menu row and reports how it went. A click starts the check
 * coroutine, which marks the row busy, awaits the feature hook, turns the outcome into a kept
 * status label and then shows a dialog or a toast. The trailing label is derived from checking_
 * and status_, so showTrailing has to follow each change to them.
 */
#include "app/shell/pages/legal/check_update_row.h"

#include "app/core/container/service_container.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_toast.h"

namespace ovra {

CheckUpdateRow::CheckUpdateRow(ServiceContainer &container, QWidget *parent)
    : MenuRow(AppIconRef::line("refresh-cw"), QStringLiteral("检查更新"), {}, nullptr, parent), container_(&container) {
  setObjectName(QStringLiteral("check_update_row"));
  connect(this, &QAbstractButton::clicked, this, [this] { spawnGuarded(check(), QStringLiteral("update check")); });
}

QString CheckUpdateRow::statusLabelFor(AppUpdateCheckStatus status) {
  switch (status) {
    case AppUpdateCheckStatus::hasUpdate:
      return QStringLiteral("发现新版本");
    case AppUpdateCheckStatus::upToDate:
      return QStringLiteral("已是最新");
    case AppUpdateCheckStatus::failed:
      return QStringLiteral("检查失败");
    case AppUpdateCheckStatus::unsupported:
      return QStringLiteral("请从官网更新");
  }
  return {};
}

// A running check takes precedence over the status of the previous one, which stays stored
// meanwhile.
void CheckUpdateRow::showTrailing() {
  if (checking_)
    setTrailing(new StatusDotLabel(QStringLiteral("检查中…")));
  else if (status_)
    setTrailing(new StatusDotLabel(*status_));
  else
    setTrailing(nullptr);
}

QCoro::Task<void> CheckUpdateRow::check() {
  if (checking_ || !container_) co_return;
  // Set before the first suspension, so a second click during the check returns at the guard
  // above.
  checking_ = true;
  showTrailing();
  // The row can be destroyed while the check is suspended. No member may be used after the await
  // until self has been tested.
  QPointer<CheckUpdateRow> self(this);
  QPointer<QWidget> messenger(window());
  AppUpdateCheckResult result;
  try {
    result = co_await featureHooks().checkUpdateManually(*container_);
  } catch (...) {
    // An exception ends as an ordinary failure, so the code below still clears checking_ and tells
    // the user.
    result.status = AppUpdateCheckStatus::failed;
  }
  if (!self) co_return;
  checking_ = false;
  status_ = statusLabelFor(result.status);
  showTrailing();
  switch (result.status) {
    case AppUpdateCheckStatus::hasUpdate:
      // The row is already idle here, so it accepts a new check while the dialog is open. Nothing
      // after this await touches a member.
      if (result.showDialog) co_await result.showDialog(messenger);
      break;
    case AppUpdateCheckStatus::upToDate:
      showAppToast(result.message.value_or(QStringLiteral("已是最新版本")), messenger);
      break;
    case AppUpdateCheckStatus::failed:
      showAppToast(result.message.value_or(QStringLiteral("检查更新失败，请稍后重试")), messenger,
                   kDefaultToastDuration, std::nullopt, AppNoticeKind::error);
      break;
    case AppUpdateCheckStatus::unsupported:
      showAppToast(result.message.value_or(QStringLiteral("当前平台暂不支持应用内更新，请从官网下载最新安装包。")),
                   messenger);
      break;
  }
}

}  // namespace ovra
