#pragma once

#include "app/shell/container/feature_hooks.h"
#include "app/shell/pages/mine/menu_card.h"

#include <QPointer>

#include <optional>

namespace ovra {

class ServiceContainer;

// "检查更新" in the mine page: runs one manual check at a time and shows its outcome as a status label
// beside the title (kept until the next check) and as a toast or the update dialog.
class CheckUpdateRow : public MenuRow {
  Q_OBJECT
 public:
  explicit CheckUpdateRow(ServiceContainer &container, QWidget *parent = nullptr);

  bool checking() const { return checking_; }
  const std::optional<QString> &statusLabel() const { return status_; }
  // The label of each outcome.
  static QString statusLabelFor(AppUpdateCheckStatus status);

  QCoro::Task<void> check();

 private:
  void showTrailing();

  QPointer<ServiceContainer> container_;
  bool checking_ = false;
  std::optional<QString> status_;
};

}  // namespace ovra
