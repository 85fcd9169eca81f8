/*
 * Puts together the invite page from four cards and builds them again when the data behind them
 * changes. The watcher calls rebuild(), which empties the column and makes new cards from the
 * current provider values, so a card keeps no state of its own across a change. A refresh syncs
 * the invites first and then invalidates the providers, while a card's retry invalidates just the
 * one it depends on.
 */
#include "app/growth/ui/invites/invites_page.h"

#include "app/account/domain/rights/rights_providers.h"
#include "app/core/container/provider_watcher.h"
#include "app/growth/domain/core/growth_providers.h"
#include "app/growth/domain/invites/invite_providers.h"
#include "app/growth/ui/invites/invite_cards.h"
#include "app/growth/ui/invites/invite_qr_sheet.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/pages/legal/legal_document_page.h"
#include "app/shell/ui/kit.h"

#include <QPointer>
#include <QVBoxLayout>

namespace ovra {

namespace {

template <class T>
InviteCardValue<T> cardValueOf(const AsyncValue<T> &value) {
  InviteCardValue<T> out;
  // While a refresh runs the card keeps what it showed.
  out.value = value.valueOrNull() ? value.valueOrNull() : value.previousOrNull();
  // An error is passed on only when there is no value at all, so a failed refresh does not hide
  // older data. The previous error stands in while a retry is loading.
  if (!out.value) out.error = value.hasError() ? value.error() : value.previousError();
  return out;
}

}  // namespace

InvitesPage::InvitesPage(ServiceContainer &container, QWidget *parent) : QWidget(parent), container_(container) {
  setObjectName(QStringLiteral("invites_page"));
  try {
    webHost_ = container.read(appEnvironmentProvider).webHost;
  } catch (...) {
    // Reading the environment can throw; the page then still opens, with the development host.
    webHost_ = QString::fromLatin1(AppConfig::kDevWebHost);
  }
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Every way in pushes the page over the shell, whose menu is then hidden: the bar leads back.
  auto *bar = new AppBar(QStringLiteral("邀请好友"));
  bar->setLeading(makeBackButton(this));
  layout->addWidget(bar);
  column_ = new QWidget;
  auto *columnLayout = new QVBoxLayout(column_);
  columnLayout->setContentsMargins(16, 16, 16, 24);
  columnLayout->setSpacing(14);
  QPointer<InvitesPage> self(this);
  auto *list = new ListPlaceholder(column_, [self] {
    if (self) spawnGuarded(self->refresh(), QStringLiteral("invites refresh"));
  });
  list->setObjectName(QStringLiteral("invites_list"));
  layout->addWidget(list, 1);
  watcher_ = new ProviderWatcher(container, this, [this] { rebuild(); });
  // rebuild() uses the column with its layout, the watcher and the web host, so this first call
  // has to come after all of them are set.
  rebuild();
}

QCoro::Task<void> InvitesPage::refresh() {
  QPointer<InvitesPage> self(this);
  try {
    const std::shared_ptr<InviteService> service = container_.read(inviteServiceProvider);
    auto syncing = service->syncInvites();
    co_await std::move(syncing);
  } catch (...) {
    // The records card shows what the table holds.
  }
  // container_ is reached through the page, which may have been destroyed during the wait.
  if (!self) co_return;
  // Runs after a failed sync too. rebuild() does not watch the last two providers; invalidating
  // them lets whatever else depends on them load again.
  container_.invalidate(inviteOverviewProvider);
  container_.invalidate(inviteRecordsProvider);
  container_.invalidate(inviteCodeProvider);
  container_.invalidate(growthProfileProvider);
  container_.invalidate(entitlementsProvider);
}

void InvitesPage::rebuild() {
  auto *layout = static_cast<QVBoxLayout *>(column_->layout());
  // takeAt() hands over ownership, so both the widget and its item are deleted here. The closing
  // stretch has no widget, and deleting null does nothing.
  while (QLayoutItem *item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const AsyncValue<InviteOverview> overviewValue = watcher_->watch(inviteOverviewProvider);
  const AsyncValue<std::vector<Invite>> recordsValue = watcher_->watch(inviteRecordsProvider);
  const AsyncValue<std::optional<InviteCodeInfo>> codeValue = watcher_->watch(inviteCodeProvider);
  const InviteCardValue<InviteOverview> overview = cardValueOf(overviewValue);
  const InviteCardValue<std::vector<Invite>> records = cardValueOf(recordsValue);
  // Two levels collapse into one: not loaded and loaded without a code both become an empty
  // optional.
  const std::optional<InviteCodeInfo> info = codeValue.valueOrNull() ? *codeValue.valueOrNull() : std::nullopt;

  // The callbacks are stored in the cards and run later, so they hold the page weakly.
  QPointer<InvitesPage> self(this);
  const auto retryOverview = [self] {
    if (self) self->container_.invalidate(inviteOverviewProvider);
  };
  const auto retryRecords = [self] {
    if (self) self->container_.invalidate(inviteRecordsProvider);
  };
  const QString webHost = webHost_;
  auto copyLink = [self](QString link) {
    if (self) copyInviteLink(self, link);
  };
  auto openQr = [self, webHost](QString code, QString link) {
    if (!self) return;
    // The sheet sits over the window, not inside the page, so its copy callback tests the page
    // again.
    showInviteQrSheet(self, code, link, webHost, [self, link] {
      if (self) copyInviteLink(self, link);
    });
  };
  layout->addWidget(buildInviteCodeCard(overview, info, retryOverview, openQr, copyLink));
  layout->addWidget(buildInviteStatsCard(overview, retryOverview));
  layout->addWidget(buildInviteRulesCard(overview, retryOverview));
  // Until an overview is available the records card works with default rules, so the records can
  // appear without waiting for it.
  const InviteRules rules = overview.value ? overview.value->rules : InviteRules{};
  layout->addWidget(buildInviteRecordsCard(records, rules, retryRecords));
  // Takes up the spare height so the cards stay together at the top.
  layout->addStretch(1);
}

}  // namespace ovra
