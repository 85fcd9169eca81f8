#pragma once
// The watch-ad flow behind the welfare centre's watch-ad button: the stage machine, the preparation of
// the next ad in advance, the start of a session on the service, the display by the session's provider
// (a native ad or a simulated countdown), the confirmation polling with its schedule and deadline, the
// reward and failure notices, and the pause between two ads. Only the service's confirmation pays.
// Everything runs on the injected clock and timer source; every step after a wait checks that the flow
// (and so its page) still exists.

#include "app/core/clock.h"
#include "app/core/result.h"
#include "app/growth/domain/ads/reward_ad_placement.h"
#include "app/growth/domain/ads/reward_ad_provider.h"
#include "app/growth/domain/welfare/watch_ad_figures.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class ServiceContainer;

// A started session with the provider that prepared it.
struct PreparedAdSession {
  AdSession session;
  std::shared_ptr<RewardAdProvider> provider;
};

class WatchAdFlow : public QObject {
  Q_OBJECT
 public:
  // The page's notices and its profile-and-tasks reload.
  struct PageActions {
    std::function<void(const QString &title, const QString &subtitle)> showInfoNotice;
    std::function<void(int amount, const QString &subtitle, const QString &title)> showRewardNotice;
    std::function<QCoro::Task<void>()> refreshProfileAndTasks;
  };

  WatchAdFlow(ServiceContainer &container, const Clock &clock, TimerSource &timers, PageActions actions,
              QObject *parent = nullptr);
  // Cancels the timers and gives up an ad prepared in advance.
  ~WatchAdFlow() override;

  const WatchAdFlowState &state() const { return state_; }
  std::optional<Instant> cooldownEndsAt() const { return cooldownEndsAt_; }
  int pollCount() const { return pollCount_; }
  bool hasPreparedAd() const { return preparedAd_ != nullptr; }

  void onWatchAdTap();
  QCoro::Task<void> prefetchAdSession(bool force = false, bool showPreparing = false);
  QCoro::Task<void> watchAd(RewardAdPlacement placement);
  void startCooldown(qint64 seconds);

 signals:
  void changed();

 private:
  using PreparedPtr = std::shared_ptr<PreparedAdSession>;
  struct Preparation {
    QFuture<PreparedPtr> future;
  };

  std::vector<RewardAdPlacement> enabledPlacements() const;
  bool isUsable(const AdSession &session) const;
  bool busy() const { return state_.busy(); }
  void setStage(WelfareStage stage, std::optional<QString> message);
  void cancelAdTimer() { adTimer_.reset(); }
  void showWaitNotice(qint64 seconds);

  std::shared_ptr<Preparation> startPreparation(RewardAdPlacement placement);
  QCoro::Task<PreparedPtr> takePreparedSession(RewardAdPlacement placement);
  QCoro::Task<PreparedPtr> prepareSession(RewardAdPlacement placement);
  QCoro::Task<PreparedPtr> prepareSessionSteps(RewardAdPlacement placement);
  QCoro::Task<void> onSessionReady(AdSession session, std::shared_ptr<RewardAdProvider> provider, bool prepared);
  QCoro::Task<void> showNative(AdSession session, std::shared_ptr<RewardAdProvider> provider);
  void startCountdown(const AdSession &session, const RewardAdProvider &provider);
  QCoro::Task<void> startVerifying(AdSession session);
  QCoro::Task<void> pollOnce(QString sessionId);
  QCoro::Task<void> onRewardStatus(AdSession session);
  void pollReward(const AdSession &session);
  void onRewardPollFailed(const QString &sessionId, const AppErrorPtr &error);
  void onRewarded(const AdSession &session);
  QCoro::Task<void> refreshAdRewardStatus();
  void onRewardFailed(const AdSession &session);
  void failFlow(const QString &message);
  qint64 applyRetryAfter(const AppErrorPtr &error);
  void onCooldownTick();

  ServiceContainer &container_;
  const Clock &clock_;
  TimerSource &timers_;
  PageActions actions_;
  WatchAdFlowState state_;
  std::unique_ptr<Timer> adTimer_;
  std::optional<Instant> cooldownEndsAt_;
  std::unique_ptr<Timer> cooldownTicker_;
  std::optional<Instant> pollDeadline_;
  int pollCount_ = 0;
  PreparedPtr preparedAd_;
  std::shared_ptr<Preparation> pendingPreparation_;
};

}  // namespace ovra
