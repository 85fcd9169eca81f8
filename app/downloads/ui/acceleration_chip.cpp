/*
 * Drives a chip that shows one of four states and acts on a tap. state() works the state out
 * afresh from the service, the clock and the entitlements; the label, the rebuilt inner chip and
 * the action of a tap all follow from it. A one-second ticker runs only during acceleration, and
 * the service's untilChanged signal leads to the same refresh(). spendCard() and
 * stopAcceleration() copy the environment and take a guarded pointer before their first wait,
 * since the widget may be gone when they resume.
 */
#include "app/downloads/ui/acceleration_chip.h"

#include "app/core/run_guarded.h"
#include "app/core/user_messages.h"
#include "app/shell/ui/chips.h"
#include "app/shell/ui/theme.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QUuid>

namespace ovra {

namespace {

// After a failed spend the count shown may be stale: the statement is fetched again and, while the chip
// is still on screen, the entitlements are read anew.
QCoro::Task<void> reconcileAccelerationCards(std::function<QCoro::Task<void>()> refreshEntitlement,
                                             std::function<void()> reload, QPointer<AccelerationChip> chip) {
  if (refreshEntitlement) {
    try {
      QCoro::Task<void> refreshing = refreshEntitlement();
      co_await std::move(refreshing);
    } catch (...) {
      AppLogger(QStringLiteral("acceleration.cards"))
          .info(QStringLiteral("reconcile acceleration cards failed"),
                {{"reason", AppError::fromCurrent()->message()}});
    }
  }
  // Reached after a failed fetch too, since the catch block only logs.
  if (chip && reload) reload();
}

}  // namespace

AccelerationChip::AccelerationChip(AccelerationChipEnv env, QWidget *parent) : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("acceleration_chip"));
  // With this fallback, state() and label() can use the clock without a null test.
  if (!env_.clock) env_.clock = &Clock::system();
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  ticker_.setInterval(1000);
  connect(&ticker_, &QTimer::timeout, this, &AccelerationChip::refresh);
  if (env_.service) connect(env_.service.get(), &AccelerationService::untilChanged, this, &AccelerationChip::refresh);
  refresh();
}

AccelerationChip::State AccelerationChip::state() const {
  // Tested before the entitlements, so a running acceleration can be seen and stopped even while
  // they are unavailable.
  if (env_.service && env_.service->isActiveAt(env_.clock->now())) return State::running;
  const std::optional<Entitlements> e = env_.entitlements ? env_.entitlements() : std::nullopt;
  if (!e || !e->synced) return State::notReady;
  return e->accelerationCards < 1 ? State::noCards : State::cards;
}

QString AccelerationChip::label() const {
  switch (state()) {
    case State::running: {
      // The running state is relied on for an end time being set. An end 90 seconds ahead gives
      // 90000 here.
      const qint64 left = env_.clock->nowUtc().msecsTo(*env_.service->until());
      return formatAccelerationRemaining(std::chrono::milliseconds(left));
    }
    case State::notReady:
      return QStringLiteral("加速");
    case State::noCards:
      return QStringLiteral("全局加速 ×0");
    case State::cards:
      return QStringLiteral("全局加速 ×") + QString::number(env_.entitlements()->accelerationCards);
  }
  return {};
}

void AccelerationChip::refresh() {
  const State now = state();
  if (now == State::running) {
    // Starting an active QTimer again would restart its interval, so refreshes from elsewhere
    // leave the tick alone.
    if (!ticker_.isActive()) ticker_.start();
  } else {
    ticker_.stop();
  }
  if (chip_) {
    layout()->removeWidget(chip_);
    // Deleted later, not at once: refresh() can run inside the old chip's own tap callback, by way
    // of tap() and spendCard().
    chip_->deleteLater();
  }
  QPointer<AccelerationChip> self(this);
  chip_ = new IconTextChip(
      label(), AppIconRef::line("zap"),
      [self] {
        if (self) self->tap();
      },
      now == State::running,
      // The accent of the brand, readable on both themes' chip surfaces.
      now == State::running ? std::nullopt : std::optional<QColor>(appTheme().kit.brand), this);
  chip_->setEnabled(now != State::notReady && !busy_);
  layout()->addWidget(chip_);
}

QCoro::Task<void> AccelerationChip::tap() {
  switch (state()) {
    case State::running:
      co_await stopAcceleration();
      break;
    case State::noCards:
      if (env_.openRoute) env_.openRoute(QStringLiteral("/welfare"));
      break;
    case State::cards:
      co_await spendCard();
      break;
    case State::notReady:
      break;
  }
}

QCoro::Task<void> AccelerationChip::spendCard() {
  // busy_ stays set until the spend has ended, so a second call returns here and cannot spend
  // another card.
  if (busy_ || !env_.cards || !env_.service) co_return;
  busy_ = true;
  refresh();
  QPointer<AccelerationChip> self(this);
  // The chip may leave the screen while the card is spent: what the service did is applied regardless,
  // only the toasts and the chip itself need it on screen.
  AccelerationChipEnv env = env_;
  // Made outside the lambda, so each call of spend sends the same id.
  const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  std::shared_ptr<AccelerationCards> cards = env.cards;
  // The count the service answers belongs to whoever was signed in when the card was spent.
  const std::optional<QString> owner = co_await env.service->cardOwner();
  // A coroutine lambda reads its captures from the closure object, so the closure is a named local
  // that outlives the wait below.
  auto spend = [cards, requestId]() -> QCoro::Task<AccelerationConsumeResult> {
    AccelerationConsumeResult r = co_await cards->consume(requestId);
    co_return r;
  };
  const Result<AccelerationConsumeResult> result = co_await runGuarded(spend);
  if (result.isFailure()) {
    if (self && env.toast) {
      env.toast(env.errorText ? env.errorText(result.error()) : userMessageFor(result.error()), AppNoticeKind::error);
    }
    // Not awaited: the chip leaves its busy state without waiting for the statement.
    reconcileAccelerationCards(env.refreshEntitlement, env.reloadEntitlements, self);
  } else {
    const AccelerationConsumeResult r = result.value();
    co_await env.service->setCardCount(r.cards, owner);
    if (env.reloadEntitlements) env.reloadEntitlements();
    // Without a duration callback, 30 minutes are used whatever the result says.
    const std::chrono::minutes duration = env.duration ? env.duration(r.durationMinutes) : std::chrono::minutes(30);
    co_await env.service->start(duration);
    if (env.wakeScheduler) env.wakeScheduler();
    if (self && env.toast) {
      env.toast(QStringLiteral("全局加速已开启，剩余 %1 张 · 提速生效约需十几秒").arg(r.cards), AppNoticeKind::success);
    }
  }
  // The lines below touch members, so a destroyed chip has to end here.
  if (!self) co_return;
  busy_ = false;
  refresh();
}

// Entered only from the running state, which requires a service. There is no refresh() here: the
// ticker or untilChanged brings the chip up to date.
QCoro::Task<void> AccelerationChip::stopAcceleration() {
  QPointer<AccelerationChip> self(this);
  AccelerationChipEnv env = env_;
  co_await env.service->stop();
  if (env.wakeScheduler) env.wakeScheduler();
  if (self && env.toast) env.toast(QStringLiteral("已停止加速；速度恢复到限速值约需 1 分钟"), AppNoticeKind::info);
}

}  // namespace ovra
