#pragma once
// One banner place on a page. It decides when it may show an ad, asks the service for a grant, opens a
// per-slot channel to the native banner view, follows the view's events, reports the first impression
// of each grant and rotates to a new ad after the carousel delay. Where no native banner component
// answers (this desktop), the slot stays empty and keeps the app-wide gate until it is torn down.

#include "app/core/app_logger.h"
#include "app/growth/domain/ads/display_ad_records.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class AdvertisementService;
class BinaryMessenger;
class Clock;
class MethodCall;
class MethodChannel;
class MethodResult;
class ServiceContainer;
class Timer;
class TimerSource;

class DisplayAdSlotState : public QObject {
  Q_OBJECT
 public:
  static constexpr const char *kChannelPrefix = "com.tmlq.ovra/display_ad/";

  // screenWidth: the screen's logical width, read when a height is reported.
  DisplayAdSlotState(ServiceContainer &container, QString unitId, std::function<double()> screenWidth,
                     QObject *parent = nullptr);
  ~DisplayAdSlotState() override;

  const QString &unitId() const { return unitId_; }
  const QString &viewId() const { return viewId_; }
  const std::optional<QString> &grantId() const { return grantId_; }
  bool loaded() const { return loaded_; }
  bool failed() const { return failed_; }
  bool routeVisible() const { return routeVisible_; }
  bool foreground() const { return foreground_; }
  bool holdsGate() const { return holdsGate_; }
  double height() const { return height_; }
  int generation() const { return generation_; }
  // The unit to show, when it is usable and a banner and banners are on; else none.
  std::optional<DisplayAdUnit> shownUnit() const;
  // Whether the build shows the native view at all (before or after it loaded).
  bool showsView() const;

  // The page's visibility as the view sees it: shown in a shown branch and the current route.
  void setRouteVisible(bool visible);
  void setForeground(bool foreground);

  bool isEligible() const;
  void evaluate();

 signals:
  // Redraw: a field the build reads changed.
  void changed();

 private:
  void schedule(std::chrono::milliseconds delay);
  QCoro::Task<void> load(int generation);
  void attachChannel(const DisplayAdGrant &grant);
  void onChannelCall(const MethodCall &call, std::unique_ptr<MethodResult> result);
  void releaseGate();
  void teardown();
  void dropChannel();
  DisplayAdTimings timings() const;

  ServiceContainer &container_;
  QString unitId_;
  std::function<double()> screenWidth_;
  const Clock *clock_ = nullptr;
  TimerSource *timers_ = nullptr;
  BinaryMessenger *messenger_ = nullptr;
  std::weak_ptr<const void> messengerAlive_;  // the messenger may go first at shutdown
  std::shared_ptr<DisplayAdGate> gate_;
  std::unique_ptr<MethodChannel> channel_;
  QMetaObject::Connection foregroundConnection_;
  std::unique_ptr<Timer> timer_;
  QString viewId_;
  std::optional<QString> grantId_;
  bool loaded_ = false;
  bool failed_ = false;
  bool routeVisible_ = false;
  bool foreground_ = true;
  bool busy_ = false;
  bool holdsGate_ = false;
  double height_ = 0;
  int generation_ = 0;
  bool impressionReported_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  AppLogger log_{QStringLiteral("display.ad.slot")};
};

}  // namespace ovra
