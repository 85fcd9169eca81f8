#pragma once

#include "app/shell/container/feature_hooks.h"

#include <QWidget>

namespace ovra {

class BenefitsPageState;
class ListPlaceholder;
class ProviderWatcher;
class ServiceContainer;

// "权益中心" ("/benefits"): the crystal balance, the rights in force and the exchange mall, all from the
// welfare overview; the records sheet from the app bar.
class BenefitsPage : public QWidget {
  Q_OBJECT
 public:
  explicit BenefitsPage(ServiceContainer &container, QWidget *parent = nullptr);
  ~BenefitsPage() override;

  BenefitsPageState *state() const { return state_; }
  void rebuildNow();
  void scrollToMall();
  void openRecords();

 private:
  void onUser(const CurrentUserState &user);
  void scheduleRebuild();
  void buildContent();

  ServiceContainer &container_;
  BenefitsPageState *state_;
  WatchHandle userWatch_;
  UserPresence presence_ = UserPresence::unknown;
  bool hasUser_ = false;
  QWidget *bar_ = nullptr;
  QWidget *records_ = nullptr;
  QWidget *bodyHolder_ = nullptr;
  QWidget *body_ = nullptr;
  ListPlaceholder *list_ = nullptr;
  QWidget *column_ = nullptr;
  QWidget *mallAnchor_ = nullptr;
  ProviderWatcher *watcher_ = nullptr;
  bool rebuildPending_ = false;
};

// The configured maximum of concurrent tasks ("task.scheduler.maxConcurrent", 8 by default, 1..64).
int configuredMaxConcurrentTasks(ServiceContainer &container);

}  // namespace ovra
