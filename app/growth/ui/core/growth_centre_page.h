#pragma once

#include "app/growth/domain/core/growth_records.h"

#include "app/shell/ui/refresh_indicator.h"

#include <QCoroTask>
#include <QWidget>

namespace ovra {

class ProviderWatcher;
class ServiceContainer;
class ListPlaceholder;

// "成长中心" ("/growth"): the signed-in user's level, growth value, progress and perks. It only reads;
// while a refresh runs it keeps showing what it showed.
class GrowthCentrePage : public QWidget {
  Q_OBJECT
 public:
  explicit GrowthCentrePage(ServiceContainer &container, QWidget *parent = nullptr);
  // The pull-to-refresh: reads the profile again and waits for it; a failure shows as the error state.
  QCoro::Task<void> refresh();
  RefreshIndicator *refreshIndicator() const { return indicator_; }

 private:
  void rebuild();

  ServiceContainer &container_;
  ProviderWatcher *watcher_;
  QWidget *column_;
  RefreshIndicator *indicator_ = nullptr;
};

// The level card: badge, title, growth value, progress, the next-level line and the perks line.
QWidget *buildGrowthLevelCard(const GrowthLevel &level);

}  // namespace ovra
