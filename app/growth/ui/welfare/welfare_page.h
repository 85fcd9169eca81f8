#pragma once

#include "app/shell/container/feature_hooks.h"
#include "app/shell/ui/refresh_indicator.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace ovra {

class AppRouter;
template <class T>
class AsyncValue;
class Clock;
class ListPlaceholder;
class ProviderWatcher;
class RewardBurst;
class ServiceContainer;
class TimerSource;
class WelfarePageState;
struct GrowthProfile;
struct GrowthTask;
struct SpeedStoneBalance;
struct SpeedStoneRules;

// The welfare centre ("/welfare", a home tab). Signed out or while the account is read it shows a frame
// only, and no section exists, so nothing is requested; signed in, the header and the sections follow
// the container's values and the page state.
class WelfarePage : public QWidget {
  Q_OBJECT
 public:
  // The sections start this far up over the header's foot.
  static constexpr int kSectionsOverlap = 14;
  // Scrolled further than this, the page counts as scrolled past its header.
  static constexpr int kScrolledPastHeaderOffset = 250;

  WelfarePage(ServiceContainer &container, AppRouter *router, const Clock &clock, TimerSource &timers,
              QWidget *parent = nullptr);
  ~WelfarePage() override;

  WelfarePageState *state() const { return state_; }
  // Builds the content at once (a change otherwise rebuilds on the next turn of the event loop).
  void rebuildNow();
  int buildCount() const { return builds_; }
  // The pull-to-refresh with its indicator.
  QCoro::Task<void> pullRefresh();
  RefreshIndicator *refreshIndicator() const { return indicator_; }
  ListPlaceholder *list() const { return list_; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void onUser(const CurrentUserState &user);
  void scheduleRebuild();
  void showFrame(QWidget *body);
  void buildContent();
  QWidget *buildHeaderPanel(const AsyncValue<SpeedStoneBalance> &balance, const AsyncValue<GrowthProfile> &profile,
                            const SpeedStoneRules *rulesAtHand);
  QWidget *buildSections(const AsyncValue<GrowthProfile> &profile, const AsyncValue<std::vector<GrowthTask>> &tasks,
                         const SpeedStoneRules *rulesAtHand);
  void syncNotice();
  void placeNotice();
  void openRoute(const QString &location, bool push);

  ServiceContainer &container_;
  QPointer<AppRouter> router_;
  WelfarePageState *state_;
  WatchHandle userWatch_;
  UserPresence presence_ = UserPresence::unknown;
  ProviderWatcher *watcher_ = nullptr;
  QWidget *body_ = nullptr;
  ListPlaceholder *list_ = nullptr;
  QPointer<RefreshIndicator> indicator_;
  QWidget *column_ = nullptr;
  QPointer<RewardBurst> burst_;
  bool rebuildPending_ = false;
  bool opened_ = false;
  int builds_ = 0;
};

}  // namespace ovra
