#pragma once

#include "app/shell/container/feature_hooks.h"
#include "app/shell/ui/app_icon_ref.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace ovra {

class ServiceContainer;

// One app-wide notice strip: icon, text, an optional compact action and an optional close button.
class NoticeBar : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    AppIconRef icon = AppIconRef::line("info");
    QString text;
    QColor background;
    QColor foreground;
    std::optional<QString> actionLabel;
    std::function<void()> action;
    std::function<void()> dismiss;
  };
  explicit NoticeBar(Options options, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QColor background_;
};

// Stacks the expired-session and no-network notices above the tab content. The expired notice can be
// closed; it stays closed across tab switches until the session stops being expired.
class SessionBanner : public QWidget {
  Q_OBJECT
 public:
  SessionBanner(ServiceContainer &container, QWidget *child, QWidget *parent = nullptr);

  bool dismissed() const { return dismissed_; }
  bool showsExpiredNotice() const;
  bool showsOfflineNotice() const;

 private:
  void rebuild();

  QPointer<ServiceContainer> container_;
  QVBoxLayout *notices_;
  std::optional<SessionRefreshStatus> status_;
  DeviceStateView device_;
  bool deviceKnown_ = false;
  bool dismissed_ = false;
  WatchHandle statusWatch_;
  WatchHandle deviceWatch_;
};

}  // namespace ovra
