#pragma once

#include "app/shell/container/feature_hooks.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace ovra {

class ServiceContainer;

// "设置": the local download and subtitle settings (their rows belong to the download settings), the
// feature guide, and on devices that report battery and network state the background-run row.
class SettingsPage : public QWidget {
  Q_OBJECT
 public:
  explicit SettingsPage(ServiceContainer &container, QWidget *parent = nullptr);
  void openGuide();

 private:
  void showState(const UserSettingsState &state);

  QPointer<ServiceContainer> container_;
  QStackedLayout *body_;
  QPointer<QWidget> content_;
  bool deviceStateSupported_ = false;
  WatchHandle settingsWatch_;
};

}  // namespace ovra
