#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace ovra {

class AppLifecycleSource;
class PillButton;
class ServiceContainer;

// "允许后台生成字幕": whether the system lets the app run in the background, read on start and on every
// return to the foreground, and a button to the system's setting.
class BackgroundRunPermissionRow : public QWidget {
  Q_OBJECT
 public:
  explicit BackgroundRunPermissionRow(ServiceContainer &container, QWidget *parent = nullptr);

  std::optional<bool> allowed() const { return allowed_; }
  bool opening() const { return opening_; }
  QCoro::Task<void> readState();
  QCoro::Task<void> openSettings();

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  void redraw();

  QPointer<ServiceContainer> container_;
  std::optional<bool> allowed_;
  bool opening_ = false;
  QLabel *state_;
  PillButton *button_;
};

}  // namespace ovra
