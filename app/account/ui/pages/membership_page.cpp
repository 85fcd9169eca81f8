/*
 * Shows the membership status card with a capacity ring section below it, in a frame that can be
 * pulled to reload. The status card is made by the caller of the private constructor and looks
 * after its own content, while the ring's slot is refilled by this page for each state of the
 * capacity summary. refresh() and the retry button invalidate feeds instead of updating widgets.
 * preview() builds the same layout from fixed states, without a container.
 */
#include "app/account/ui/pages/membership_page.h"

#include "app/account/ui/pages/rights_page_frame.h"
#include "app/account/ui/views/capacity_figures.h"
#include "app/account/ui/views/capacity_views.h"
#include "app/account/ui/views/membership_status_card.h"
#include "app/account/ui/views/rights_feeds.h"
#include "app/core/container/service_container.h"
#include "app/shell/ui/kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ovra {

namespace membership_page_detail {

// Builds a new card for one state; value() is reached only once loading and error are ruled out.
// The error stays inside this section, so a failed capacity count leaves the status card readable.
QWidget *ringSection(const AsyncValue<CapacitySummary> &state, QPointer<ServiceContainer> scope) {
  if (state.isLoading()) return new RightsSectionCard(new LoadingView(QStringLiteral("正在统计容量…"), true));
  if (state.hasError()) {
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeThemedLabel(
                       QStringLiteral("容量统计暂时读不到"), appTheme().text.bodyMedium,
                       [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, line),
                   1);
    QPushButton *retry = makeThemedButton(QStringLiteral("重试"), ButtonVariant::text, line);
    retry->setObjectName(QStringLiteral("capacity_ring_retry"));
    // The row is the connection's context, so the handler goes away with it when the slot's
    // content is replaced. Without a container the click does nothing.
    QObject::connect(retry, &QPushButton::clicked, line, [scope] {
      if (scope) invalidateCapacitySummary(*scope);
    });
    row->addWidget(retry);
    auto *card = new RightsSectionCard(line);
    card->setObjectName(QStringLiteral("capacity_ring_error"));
    return card;
  }
  const CapacitySummary &summary = state.value();
  // The ring takes used before total, while remainingBytes takes total before used; all are byte
  // counts, so a swap would still compile.
  return new CapacityRingCard(summary.usage.usedBytes, summary.totalBytes,
                              remainingBytes(summary.totalBytes, summary.usage.usedBytes), summary.synced,
                              capacityUsageRatio(summary));
}

}  // namespace membership_page_detail

// The ring's slot exists by the time this body runs, because the delegated constructor has
// finished.
MembershipPage::MembershipPage(ServiceContainer &container, QWidget *parent)
    : MembershipPage(&container, new MembershipStatusCard(container), parent) {
  QPointer<MembershipPage> self(this);
  QPointer<ServiceContainer> scope(&container);
  followCapacitySummary(this, container, [self, scope](const AsyncValue<CapacitySummary> &state) {
    if (self) self->ring_->setContent(membership_page_detail::ringSection(state, scope));
  });
}

MembershipPage *MembershipPage::preview(const AsyncValue<Entitlements> &entitlements, const std::optional<User> &user,
                                        const QDateTime &now, const AsyncValue<CapacitySummary> &summary) {
  MembershipStatusCard *card = MembershipStatusCard::detached();
  // Filled before the page is built, with the time passed in, so a preview does not depend on the
  // clock.
  card->show(entitlements, user, now);
  auto *page = new MembershipPage(nullptr, card, nullptr);
  page->ring_->setContent(membership_page_detail::ringSection(summary, nullptr));
  return page;
}

MembershipPage::MembershipPage(ServiceContainer *container, QWidget *statusCard, QWidget *parent)
    : QWidget(parent), container_(container) {
  setObjectName(QStringLiteral("membership_page"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QPointer<MembershipPage> self(this);
  // The frame gets a task even when the page is gone: then it is an empty one.
  frame_ = new RightsPageFrame(QStringLiteral("会员与容量"), [self]() -> QCoro::Task<void> {
    if (self) return self->refresh();
    return []() -> QCoro::Task<void> { co_return; }();
  });
  outer->addWidget(frame_);
  frame_->column()->addWidget(statusCard);
  frame_->column()->addSpacing(14);
  ring_ = new SwapSlot;
  frame_->column()->addWidget(ring_);
  frame_->column()->addStretch(1);
}

QCoro::Task<void> MembershipPage::refresh() {
  // Copied into the coroutine, which uses no member after its first await and so survives the
  // page. In a preview it is null and the refresh ends here.
  QPointer<ServiceContainer> scope = container_;
  if (!scope) co_return;
  QCoro::Task<void> config = refreshConfigurationQuietly(scope);
  co_await std::move(config);
  // The container may have gone during the reload, so it is tested again before it is
  // dereferenced.
  if (!scope) co_return;
  // The packs are not shown here but are made stale along with the summary, so both capacity feeds
  // are renewed together.
  invalidateEntitlements(*scope);
  invalidateActiveMembership(*scope);
  invalidateCapacitySummary(*scope);
  invalidateCapacityPacks(*scope);
  // The pull lasts until the entitlements are back; the ring may still be loading then.
  QCoro::Task<void> next = awaitEntitlements(*scope);
  co_await std::move(next);
}

}  // namespace ovra
