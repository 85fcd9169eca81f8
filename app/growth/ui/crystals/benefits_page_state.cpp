/*
 * Keeps the mall's filter and page and runs one crystal exchange from confirmation to the
 * refreshed figures. A confirmed exchange marks its product as busy, calls the API, clears the
 * mark, reports the outcome through the notify callback and, on success only, reloads the
 * overview. After each wait in the exchange a guarded pointer is tested before members are
 * touched, since the object may be gone by then.
 */
#include "app/growth/ui/crystals/benefits_page_state.h"

#include "app/core/container/service_container.h"
#include "app/core/run_guarded.h"
#include "app/growth/domain/crystals/crystal_providers.h"
#include "app/growth/domain/crystals/speed_stone_error_message.h"
#include "app/shell/container/feature_hooks.h"

#include <QPointer>
#include <QUuid>

namespace ovra {

BenefitsPageState::BenefitsPageState(ServiceContainer &container, Confirm confirm, Notify notify, QObject *parent)
    : QObject(parent), container_(container), confirm_(std::move(confirm)), notify_(std::move(notify)) {}

// Choosing the filter already in force keeps the current page. A new one goes back to page 1,
// because the old number counted pages of a different list.
void BenefitsPageState::selectFilter(std::optional<QString> kind) {
  if (kind == filter_) return;
  filter_ = std::move(kind);
  page_ = 1;
  emit changed();
}

void BenefitsPageState::goToPage(int page) {
  page_ = page;
  emit changed();
}

// Nothing after the wait touches this object, so it may be destroyed while the overview loads.
QCoro::Task<void> BenefitsPageState::reload() {
  container_.invalidate(welfareOverviewProvider);
  container_.invalidate(crystalBalanceNumberProvider);
  try {
    auto job = container_.future(welfareOverviewProvider);
    co_await std::move(job);
  } catch (...) {
    // The page shows the overview's failure itself.
  }
}

QCoro::Task<void> BenefitsPageState::exchangeProduct(BenefitProduct product) {
  if (exchanging_) co_return;
  QPointer<BenefitsPageState> self(this);
  auto asking = confirm_(product);
  const bool confirmed = co_await std::move(asking);
  // Tested again because exchanging_ is still empty while the question is open: two calls can both
  // be asking, and the first one confirmed wins.
  if (!confirmed || !self || exchanging_) co_return;
  exchanging_ = product.code;
  emit changed();
  const std::shared_ptr<SpeedStoneApi> api = container_.read(speedStoneApiProvider);
  const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString code = product.code;
  auto job = runGuarded([api, code, requestId]() -> QCoro::Task<SpeedStoneExchangeOrder> {
    co_return co_await api->exchange(code, requestId);
  });
  const Result<SpeedStoneExchangeOrder> result = co_await std::move(job);
  if (!self) co_return;
  // Cleared before the outcome is examined, so a failed exchange also frees the page for the next
  // one.
  exchanging_.reset();
  emit changed();
  if (result.isFailure()) {
    notify_(speedStoneErrorMessage(result.error()), AppNoticeKind::error);
    co_return;
  }
  const SpeedStoneExchangeOrder &order = result.value();
  notify_((order.duplicate ? QStringLiteral("该兑换已到账：") : QStringLiteral("兑换成功：")) + order.productName,
          AppNoticeKind::success);
  co_await reload();
  // container_ is reached through this object, so its existence is checked once more after the
  // reload.
  if (!self) co_return;
  // Everything the exchange changed is read again by whoever shows it.
  container_.invalidate(featureHooks().userScopedAt(UserScopedSlot::entitlements));
  container_.invalidate(featureHooks().userScopedAt(UserScopedSlot::capacitySummary));
  container_.invalidate(featureHooks().userScopedAt(UserScopedSlot::capacityPacks));
  container_.invalidate(crystalBalanceNumberProvider);
  container_.invalidate(crystalBalanceProvider);
}

}  // namespace ovra
