/*
 * Builds two fallback views around the shared empty state: one asks the user to sign in and pushes
 * the sign-in route through the container's router, the other only says that there is nothing to
 * set. Both come back without a parent, so the caller takes ownership by placing them in a layout
 * or under another widget.
 */
#include "app/shell/pages/mine/default_views.h"

#include "app/shell/container/app_providers.h"
#include "app/shell/home/home_shell_scope.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/placeholders.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ovra {

QWidget *buildDefaultSignedOutPage(ServiceContainer &container, const QString &title) {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("signed_out_page"));
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new AppBar(title, page);
  bar->setLeading(HomeShellScope::menuButtonOf(page));
  column->addWidget(bar);

  // The tap can come long after this function has returned, so the action holds a guarded pointer:
  // once the container is destroyed the button does nothing.
  QPointer<ServiceContainer> scope(&container);
  EmptyState::Options options;
  options.icon = AppIconRef::line("circle-user");
  options.title = QStringLiteral("登录后使用");
  options.message =
      QStringLiteral("登录后可同步云盘资源、管理传输任务，并使用会员与晶石权益；下载与播放始终在本机完成。");
  options.actionLabel = QStringLiteral("登录 / 注册");
  options.primary = true;
  options.action = [scope] {
    if (scope) scope->read(appRouterProvider)->pushPage(QStringLiteral("/login"));
  };
  auto *empty = new EmptyState(std::move(options), page);
  if (empty->titleLabel()) empty->titleLabel()->setObjectName(QStringLiteral("signed_out_title"));
  if (empty->actionButton()) empty->actionButton()->setObjectName(QStringLiteral("signed_out_login_button"));
  // The stretch of 1 gives the empty state all the height left under the bar.
  column->addWidget(empty, 1);
  return page;
}

QWidget *buildDefaultDownloadSettings(ServiceContainer &) {
  EmptyState::Options options;
  options.icon = AppIconRef::line("settings");
  options.title = QStringLiteral("暂无可调整的设置");
  options.message = QStringLiteral("下载与字幕的设置会在这里显示。");
  auto *empty = new EmptyState(std::move(options));
  empty->setObjectName(QStringLiteral("download_settings_section"));
  return empty;
}

}  // namespace ovra
