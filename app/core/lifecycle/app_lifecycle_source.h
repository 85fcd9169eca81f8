#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace ovra {

// Where the app stands on the desktop. On a desktop "hidden" is the main window minimised or hidden.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
QString appLifecycleStateName(AppLifecycleState state);

// The one lifecycle input of the app: the application's state combined with the main window's, as one
// value that changes only when it really changes. Tests drive it directly. Qt Core only: a GUI
// application's state changes are followed by name, and the window is read through the inputs the shell
// gives with it (app/shell/lifecycle/main_window_lifecycle.h).
class AppLifecycleSource : public QObject {
  Q_OBJECT
 public:
  // What the source reads of the attached window and the application whenever it recomputes.
  struct WindowInputs {
    std::function<bool()> away;                              // the window is minimised or hidden
    std::function<Qt::ApplicationState()> applicationState;  // the application's state now
  };

  explicit AppLifecycleSource(QObject *parent = nullptr);

  // None until the first state is known.
  std::optional<AppLifecycleState> state() const { return state_; }

  // Follows the application and the given window from now on (the window whose minimising counts): its
  // state, show, hide and activation events recompute the state from the inputs.
  void attachWindow(QObject *window, WindowInputs inputs);
  // Reports a state; only a change is announced.
  void apply(AppLifecycleState state);

 signals:
  void stateChanged(ovra::AppLifecycleState state);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private slots:
  void onApplicationState(Qt::ApplicationState state);

 private:
  void recompute(std::optional<Qt::ApplicationState> announced = std::nullopt);

  QPointer<QObject> window_;
  WindowInputs inputs_;
  std::optional<AppLifecycleState> state_;
  bool quitting_ = false;
};

}  // namespace ovra
