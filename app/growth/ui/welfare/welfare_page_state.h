#pragma once
// The state of the welfare centre, owned by its page: the check-in and task claims with their guards,
// the notice shown over the page, the level-up announcement and the watch-ad card's flow state. Every
// step after a wait checks that the state still exists; its timers and the 5-second claim guard run on
// the injected clock and timer source.

#include "app/core/clock.h"
#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/welfare/watch_ad_figures.h"
#include "app/growth/domain/welfare/watch_ad_flow.h"
#include "app/growth/domain/welfare/welfare_notice.h"

#include <QCoroTask>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace ovra {

class ServiceContainer;

class WelfarePageState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kNoticeDuration{2800};
  static constexpr std::chrono::microseconds kClaimGuard{5'000'000};

  WelfarePageState(ServiceContainer &container, const Clock &clock, TimerSource &timers, QObject *parent = nullptr);
  ~WelfarePageState() override;

  const std::set<QString> &claimingTaskCodes() const { return claimingTaskCodes_; }
  const std::optional<WelfareNotice> &notice() const { return notice_; }
  int noticeSerial() const { return noticeSerial_; }
  std::optional<int> lastSeenLevel() const { return lastSeenLevel_; }
  bool checkingIn() const { return checkingIn_; }
  const WatchAdFlowState &watchAdFlow() const { return adFlow_->state(); }
  WatchAdFlow *adFlow() const { return adFlow_; }
  bool scrolledPastHeader() const { return scrolledPastHeader_; }
  void setScrolledPastHeader(bool scrolled);

  QCoro::Task<void> checkIn();
  QCoro::Task<void> claimTask(GrowthTask task);
  bool isClaimSuppressed(const QString &code) const;
  // Marks the profile and the tasks stale; announces a level-up when the new profile arrives.
  QCoro::Task<void> refreshProfileAndTasks();
  // The pull-to-refresh: the wallet, then the balance, then profile and tasks.
  QCoro::Task<void> refresh();
  // The go button of a "DAILY_LOGIN" task: reports the launch, then reads the task list again.
  QCoro::Task<void> completeDailyLogin();
  // The watch-ad card's button, and the preparation of the next ad when the page opens.
  void watchAd();
  QCoro::Task<void> prefetchAdSession();

  void announceLevelUp(const GrowthLevel &level);
  void showNotice(WelfareNotice notice);
  void showRewardNotice(int amount, const QString &subtitle, const QString &title);
  void showInfoNotice(const QString &title, const QString &subtitle = {});
  void showClaimError(const QString &message);
  // The banner for serial has run its course: the notice goes unless a newer one replaced it.
  void noticeFinished(int serial);

 signals:
  void changed();
  void scrolledPastHeaderChanged(bool scrolled);

 private:
  ServiceContainer &container_;
  const Clock &clock_;
  TimerSource &timers_;
  std::set<QString> claimingTaskCodes_;
  std::map<QString, Instant> lastClaimAt_;
  std::optional<WelfareNotice> notice_;
  int noticeSerial_ = 0;
  std::unique_ptr<Timer> noticeTimer_;
  std::optional<int> lastSeenLevel_;
  bool checkingIn_ = false;
  bool scrolledPastHeader_ = false;
  WatchAdFlow *adFlow_ = nullptr;
};

}  // namespace ovra
