/*
 * Shows the storage figures and the bought capacity packs as two cards in a frame that can be
 * pulled to reload. The private constructor builds the fixed layout with two empty slots; the
 * public one then follows the two feeds, and each state that arrives replaces a slot's content
 * with a body from usageBody or packsBody. Retry buttons and refresh() change no widget
 * themselves: they invalidate feeds and leave the new states to the callbacks.
 */
#include "app/account/ui/pages/capacity_page.h"

#include "app/account/ui/pages/rights_page_frame.h"
#include "app/account/ui/views/capacity_views.h"
#include "app/account/ui/views/rights_feeds.h"
#include "app/core/container/service_container.h"
#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ovra {

namespace capacity_page_detail {

// An elevated card with inner padding 20 around a column.
AppCard *sectionCard(QWidget *content, const char *id) {
  AppCard::Options options;
  options.padding = QMargins(20, 20, 20, 20);
  options.elevated = true;
  auto *card = new AppCard(content, options);
  card->setObjectName(QString::fromLatin1(id));
  return card;
}

// Turns one feed state into a new widget without a parent, which the caller hands to a slot.
// Loading and error are ruled out first, as value() is read only after them. With a null scope, as
// in previews, the retry button does nothing.
QWidget *usageBody(const AsyncValue<CapacitySummary> &state, QPointer<ServiceContainer> scope) {
  if (state.isLoading()) return new LoadingView(QStringLiteral("正在统计容量…"), true);
  if (state.hasError()) {
    return new RetryErrorView(
        viewErrorFrom(state.error()),
        [scope] {
          if (scope) invalidateCapacitySummary(*scope);
        },
        QStringLiteral("重试"), true);
  }
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ToneTitleRow(AppIconRef::line("chart-pie"), IconTone::teal, QStringLiteral("使用情况")));
  column->addSpacing(12);
  column->addWidget(new CapacityOverviewBlock(state.value()));
  return body;
}

QWidget *packsBody(const AsyncValue<CapacityPacks> &state, QPointer<ServiceContainer> scope) {
  if (state.isLoading()) return new LoadingView(QStringLiteral("正在读取扩容记录…"), true);
  if (state.hasError()) {
    return new RetryErrorView(
        viewErrorFrom(state.error()),
        [scope] {
          if (scope) invalidateCapacityPacks(*scope);
        },
        QStringLiteral("重试"), true);
  }
  const CapacityPacks &packs = state.value();
  // No packs is a normal result, not an error: one line stands in for the list, below the
  // section's title and note.
  if (packs.empty()) {
    QLabel *none = makeThemedLabel(QStringLiteral("还没有购买过扩容。"), appTheme().text.bodyMedium,
                                   [](const AppTheme &t) { return t.colors.onSurfaceVariant; });
    none->setObjectName(QStringLiteral("capacity_packs_empty"));
    return none;
  }
  auto *list = new QWidget;
  auto *column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  for (const CapacityPack &pack : packs) column->addWidget(new CapacityPackTile(pack));
  return list;
}

}  // namespace capacity_page_detail

// The delegated constructor finishes before this body runs, so both slots exist even if a feed
// calls back at once.
CapacityPage::CapacityPage(ServiceContainer &container, QWidget *parent) : CapacityPage(&container, parent) {
  QPointer<CapacityPage> self(this);
  QPointer<ServiceContainer> scope(&container);
  followCapacitySummary(this, container, [self, scope](const AsyncValue<CapacitySummary> &state) {
    if (self) self->usage_->setContent(capacity_page_detail::usageBody(state, scope));
  });
  followCapacityPacks(this, container, [self, scope](const AsyncValue<CapacityPacks> &state) {
    if (self) self->packs_->setContent(capacity_page_detail::packsBody(state, scope));
  });
}

CapacityPage *CapacityPage::preview(const AsyncValue<CapacitySummary> &summary,
                                    const AsyncValue<CapacityPacks> &packs) {
  // The null container selects the pointer constructor: nothing is followed, and refresh() returns
  // at once.
  auto *page = new CapacityPage(nullptr, nullptr);
  page->usage_->setContent(capacity_page_detail::usageBody(summary, nullptr));
  page->packs_->setContent(capacity_page_detail::packsBody(packs, nullptr));
  return page;
}

CapacityPage::CapacityPage(ServiceContainer *container, QWidget *parent) : QWidget(parent), container_(container) {
  namespace d = capacity_page_detail;
  setObjectName(QStringLiteral("capacity_page"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  QPointer<CapacityPage> self(this);
  // Hands on the task of refresh(). With the page gone it returns a task that does nothing, so the
  // frame has something to await either way.
  frame_ = new RightsPageFrame(QStringLiteral("容量管理"), [self]() -> QCoro::Task<void> {
    if (self) return self->refresh();
    return []() -> QCoro::Task<void> { co_return; }();
  });
  outer->addWidget(frame_);

  usage_ = new SwapSlot;
  frame_->column()->addWidget(d::sectionCard(usage_, "CapacityUsageSection"));
  frame_->column()->addSpacing(12);

  const TextTheme &text = appTheme().text;
  auto *packsColumn = new QWidget;
  auto *column = new QVBoxLayout(packsColumn);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ToneTitleRow(AppIconRef::line("package"), IconTone::slate, QStringLiteral("已购买的扩容")));
  column->addSpacing(4);
  QLabel *note = makeThemedLabel(
      QStringLiteral("扩容可用极速晶石兑换获得。到期先进入缓冲期，缓冲结束扩容容量归零，基础容量不受影响。"),
      text.bodySmall, [](const AppTheme &t) { return t.colors.onSurfaceVariant; });
  note->setWordWrap(true);
  column->addWidget(note);
  column->addSpacing(12);
  packs_ = new SwapSlot;
  column->addWidget(packs_);
  frame_->column()->addWidget(d::sectionCard(packsColumn, "CapacityPacksSection"));
  frame_->column()->addStretch(1);
}

QCoro::Task<void> CapacityPage::refresh() {
  // A local copy, because the page may be destroyed during an await; nothing after the first
  // suspension touches a member.
  QPointer<ServiceContainer> scope = container_;
  if (!scope) co_return;
  QCoro::Task<void> reload = refreshConfigurationQuietly(scope);
  co_await std::move(reload);
  if (!scope) co_return;
  // Invalidated after the configuration reload, not beside it. The entitlements are included
  // although this page does not follow them.
  invalidateCapacitySummary(*scope);
  invalidateEntitlements(*scope);
  invalidateCapacityPacks(*scope);
  // Just the summary is awaited, so the refresh can end while the packs are still loading.
  QCoro::Task<void> next = awaitCapacitySummary(*scope);
  co_await std::move(next);
}

}  // namespace ovra
