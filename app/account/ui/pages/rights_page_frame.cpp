/*
 * Provides the frame of a page that can be pulled to refresh, a slot whose content can be
 * replaced, and a configuration reload. A pull calls startRefresh(), which shows the spinner and
 * passes the page's refresh task to runRefresh(); that waits for the end and hides the spinner.
 */
#include "app/account/ui/pages/rights_page_frame.h"

#include "app/account/ui/views/account_page_parts.h"
#include "app/data/core_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/kit.h"

#include <QVBoxLayout>

namespace ovra {

QCoro::Task<void> refreshConfigurationQuietly(QPointer<ServiceContainer> scope) {
  // A read that throws is treated like a missing service, and nothing is reloaded. The shared
  // pointer keeps the service alive during the await, and the returned result is ignored.
  std::shared_ptr<ConfigService> config;
  try {
    if (scope) config = scope->read(configServiceProvider);
  } catch (...) {
    config = nullptr;
  }
  if (!config) co_return;
  QCoro::Task<Result<RemoteConfig>> running = config->refresh();
  co_await std::move(running);
}

RightsPageFrame::RightsPageFrame(const QString &title, std::function<QCoro::Task<void>()> refresh, QWidget *parent)
    : QWidget(parent), refresh_(std::move(refresh)) {
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  QPointer<RightsPageFrame> self(this);
  AppBar *bar = makeAccountPageBar(
      title,
      [self] {
        if (self) popCurrentRoute(self);
      },
      this);
  indicator_ = new CircularSpinner(18, 2, bar);
  indicator_->setObjectName(QStringLiteral("refresh_indicator"));
  indicator_->hide();
  bar->addAction(new AppBarActionSlot(indicator_));
  outer->addWidget(bar);

  auto *content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 8, 16, 28);
  column_->setSpacing(0);
  auto *list = new ListPlaceholder(content, [self] {
    if (self) self->startRefresh();
  });
  list->setObjectName(QStringLiteral("rights_page_list"));
  outer->addWidget(list, 1);
}

void RightsPageFrame::startRefresh() {
  // A pull during a running refresh is dropped, so refreshes never overlap.
  if (refreshing_ || !refresh_) return;
  refreshing_ = true;
  indicator_->show();
  spawnGuarded(runRefresh(QPointer<RightsPageFrame>(this), refresh_()), QStringLiteral("rights page refresh"));
}

QCoro::Task<void> RightsPageFrame::runRefresh(QPointer<RightsPageFrame> self, QCoro::Task<void> refresh) {
  try {
    co_await std::move(refresh);
  } catch (...) {
    // A refresh ends quietly; the sections show their providers' states.
  }
  // Reached after success and failure alike, so the spinner cannot stay on; the frame may have
  // been destroyed meanwhile.
  if (!self) co_return;
  self->refreshing_ = false;
  self->indicator_->hide();
}

SwapSlot::SwapSlot(QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

// Null empties the slot. The new content must not be the widget already shown, since that one is
// scheduled for deletion.
void SwapSlot::setContent(QWidget *content) {
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  content_ = content;
  if (content) layout()->addWidget(content);
}

}  // namespace ovra
