#pragma once

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace ovra {

// Where the app stands on the desktop. On a desktop "hidden" is the main window minimised or hidden.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
QString appLifecycleStateName(AppLifecycleState state);

// The one lifecycle input of the app: the application's state combined with the main window's, as one
// value that changes only when it really changes. Tests drive it directly.
class AppLifecycleSource : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycleSource(QObject* parent = nullptr);

    // None until the first state is known.
    std::optional<AppLifecycleState> state() const { return state_; }

    // Follows the application and the given window from now on (the window whose minimising counts).
    void attachWindow(QWidget* window);
    // Reports a state; only a change is announced.
    void apply(AppLifecycleState state);

signals:
    void stateChanged(ovra::AppLifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recompute();

    QPointer<QWidget> window_;
    std::optional<AppLifecycleState> state_;
    bool quitting_ = false;
};

} // namespace ovra
