#pragma once

// The values features hand the shell through its hook table (app/shell/container/feature_hooks.h), and
// the handle that ends a watch. Plain values over Qt Core, so a feature's services can produce them
// without the widgets.

#include "app/core/net/session_refresh_status.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QWidget;

namespace ovra {

class ServiceContainer;

// Ends a watch when it goes out of scope. Hooks that follow a feature's value hand one out, so a page that
// goes away never receives a late value.
class WatchHandle {
 public:
  WatchHandle() = default;
  explicit WatchHandle(std::function<void()> stop) : stop_(std::move(stop)) {}
  // Keeps any subscription object alive for as long as the handle (a ProviderSubscription, a connection
  // guard ...).
  template <class Held>
  static WatchHandle holding(Held held) {
    auto kept = std::make_shared<Held>(std::move(held));
    return WatchHandle([kept]() mutable { kept.reset(); });
  }
  WatchHandle(WatchHandle &&other) noexcept : stop_(std::exchange(other.stop_, {})) {}
  WatchHandle &operator=(WatchHandle &&other) noexcept {
    if (this != &other) {
      reset();
      stop_ = std::exchange(other.stop_, {});
    }
    return *this;
  }
  WatchHandle(const WatchHandle &) = delete;
  WatchHandle &operator=(const WatchHandle &) = delete;
  ~WatchHandle() { reset(); }
  void reset() {
    if (auto stop = std::exchange(stop_, {})) stop();
  }

 private:
  std::function<void()> stop_;
};

// A value of a feature that the shell follows: the hook calls back with the current value at once when it
// has one, then after every change, until the handle goes. Callbacks run on the UI thread.
template <class T>
using WatchHook = std::function<WatchHandle(ServiceContainer &, std::function<void(const T &)>)>;

// ---- Values the shell reads from the features -------------------------------------------------------

// Whether somebody is signed in: unknown while the account is still being read.
enum class UserPresence { unknown, signedOut, signedIn };
struct ShellUser {
  QString userId;
  QString nickname;  // as the service sent it; shown as plain text
  QString avatar;    // the account's avatar value (preset key or image address); empty: the default
};
struct CurrentUserState {
  UserPresence presence = UserPresence::unknown;
  std::optional<ShellUser> user;  // set exactly when signed in
};

// The device's battery and network reporting; desktops report nothing (not supported).
struct DeviceStateView {
  bool supported = false;
  bool connected = true;
};

// The parts of a server sync's outcome that the shell acts on.
struct ServerSyncSummary {
  bool entitlementSucceeded = false;
};

struct AppVersionInfo {
  QString versionName;
  int buildNumber = 0;
};

enum class AppUpdateCheckStatus { hasUpdate, upToDate, failed, unsupported };
struct AppUpdateCheckResult {
  AppUpdateCheckStatus status = AppUpdateCheckStatus::unsupported;
  std::optional<QString> message;
  // Set when the check found an update: opens the update dialog over the given page and completes when
  // it closes.
  std::function<QCoro::Task<void>(QWidget *page)> showDialog;
};

// The state of the user's local download settings as the settings page shows it.
struct UserSettingsState {
  enum class Phase { loading, failed, ready };
  Phase phase = Phase::loading;
  std::exception_ptr error;  // set when failed
};

}  // namespace ovra
