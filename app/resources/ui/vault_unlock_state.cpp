/*
 * Decides whether the unlock page sets a new password or checks an existing one, and carries out
 * either. loadMode() runs first and fills the mode and, when no password is set, the resource
 * count that texts() uses for its wording. submit() then sets or verifies the password, unlocks
 * the session and asks the page to clear its fields. Both are coroutines that may outlive the
 * object, so they check a QPointer after waiting, and they report new state through changed.
 */
#include "app/resources/ui/vault_unlock_state.h"

#include "app/core/user_messages.h"
#include "app/resources/domain/vault/vault_password_service.h"
#include "app/resources/domain/vault/vault_session.h"
#include "app/shell/entry/error_hooks.h"

#include <QPointer>
#include <QTimer>
#include "app/core/signal_wait.h"

namespace ovra {

namespace {

// Races the list against the limit; none when the limit came first or the list failed.
class CountRace : public QObject {
  Q_OBJECT
 public:
  std::optional<int> count;
  bool done = false;
  // The first result wins: a list that arrives after the time limit can't replace the empty count.
  void finish(std::optional<int> value) {
    if (done) return;
    done = true;
    count = value;
    emit finished();
  }
 signals:
  void finished();
};

// Both parameters are held by value in the coroutine frame, so a slow list can finish after
// loadMode() has moved on; race is null by then and the result is dropped.
QCoro::Task<void> runCount(QPointer<CountRace> race, std::function<QCoro::Task<std::vector<Resource>>()> list) {
  std::optional<int> count;
  try {
    const std::vector<Resource> resources = co_await list();
    count = int(resources.size());
  } catch (...) {
    count.reset();
  }
  if (race) race->finish(count);
}

}  // namespace

VaultUnlockState::VaultUnlockState(Dependencies dependencies, QObject *parent)
    : QObject(parent), deps_(std::move(dependencies)) {}

QCoro::Task<void> VaultUnlockState::loadMode() {
  QPointer<VaultUnlockState> self(this);
  const bool set = co_await deps_.passwords.hasPassword();
  if (!self) co_return;
  std::optional<int> count;
  bool unknown = false;
  if (!set) {
    auto *race = new CountRace;
    QPointer<CountRace> guard(race);
    // With kCountLimit at 6 seconds this fires after 6000 ms. The race is the timer's context, so
    // deleting it also cancels the timer.
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kCountLimit), race, [guard] {
      if (guard) guard->finish(std::nullopt);
    });
    if (deps_.vaultList) {
      spawnGuarded(runCount(guard, deps_.vaultList), QStringLiteral("vault count"));
    } else {
      race->finish(std::nullopt);
    }
    // The race may already be over, for example when there is no vaultList; waiting then would
    // miss the signal and leave the page loading.
    if (!race->done) co_await nextSignal(race, &CountRace::finished);
    count = race->count;
    unknown = !count.has_value();
    // The race has no parent, so it is released before the check that may return early.
    race->deleteLater();
  }
  if (!self) co_return;
  passwordSet_ = set;
  vaultCount_ = count;
  countUnknown_ = unknown;
  loading_ = false;
  emit changed();
}

QCoro::Task<void> VaultUnlockState::submit(QString password, QString confirm) {
  if (busy_) co_return;
  QPointer<VaultUnlockState> self(this);
  busy_ = true;
  error_.reset();
  emit changed();
  // An exception is held until busy_ is cleared, then rethrown to the caller; otherwise the form
  // would stay disabled.
  std::exception_ptr unexpected;
  try {
    bool unlocked = false;
    if (!passwordSet_) {
      if (password != confirm) {
        error_ = QStringLiteral("两次输入的密码不一致");
      } else {
        const Result<void> set = co_await deps_.passwords.setPassword(password);
        if (!self) co_return;
        if (set.isFailure()) {
          error_ = userMessageFor(set.error());
        } else {
          passwordSet_ = true;
          unlocked = true;
        }
      }
    } else {
      const Result<bool> verified = co_await deps_.passwords.verify(password);
      if (!self) co_return;
      if (verified.isSuccess() && verified.value()) {
        unlocked = true;
      } else {
        // A failed check and a wrong password give the same message.
        error_ = QStringLiteral("密码不正确");
      }
    }
    if (unlocked) {
      deps_.session.unlock();
      if (deps_.track) deps_.track(QStringLiteral("vault_enter"));
      if (self) {
        // Must come before the final changed, because the page copies the typed text into the
        // rebuilt fields.
        emit clearFields();
        // Navigates only from the unlock route itself; behind a gate the location stays and the
        // gate swaps in the page.
        if (deps_.currentLocation && deps_.currentLocation() == QStringLiteral("/vault/unlock") && deps_.go) {
          deps_.go(QStringLiteral("/vault"));
        }
      }
    }
  } catch (...) {
    unexpected = std::current_exception();
  }
  if (self) {
    busy_ = false;
    emit changed();
  }
  if (unexpected) std::rethrow_exception(unexpected);
}

VaultUnlockTexts VaultUnlockState::texts() const {
  const QString setupNote =
      QStringLiteral("密码只保存在当前手机，旧手机上的密码不受影响；你可以设置与旧手机相同的密码。");
  if (passwordSet_) {
    return {QStringLiteral("进入保险箱"),
            QStringLiteral("输入这台手机的保险箱密码。保险箱资源清单跟随账号保存，换手机不会丢失。"),
            QStringLiteral("本机保险箱密码"),
            std::nullopt,
            QStringLiteral("进入保险箱"),
            QStringLiteral("资源清单跟随账号保存；这个密码只保存在当前手机，不上传服务器。")};
  }
  // Handles the empty count before it is dereferenced below. A count of 0 gets the first-use text,
  // and 3 puts "3" into the recovery headline.
  if (!vaultCount_) {
    return {QStringLiteral("设置本机保险箱密码"),
            QStringLiteral(
                "为这台手机设置保险箱访问密码。若你曾在其他手机使用保险箱，账号里的资源不会丢失，设置后会自动恢复。"),
            QStringLiteral("新密码"),
            QStringLiteral("确认密码"),
            QStringLiteral("设置并进入"),
            setupNote};
  }
  if (*vaultCount_ == 0) {
    return {QStringLiteral("设置本机保险箱密码"),
            QStringLiteral("第一次在本机使用保险箱：请设置一个访问密码。设置后，账号里的保险箱资源会随登录自动恢复。"),
            QStringLiteral("新密码"),
            QStringLiteral("确认密码"),
            QStringLiteral("设置并进入"),
            setupNote};
  }
  return {QStringLiteral("恢复保险箱"),
          QStringLiteral("已找到你账号下的 %1 "
                         "个保险箱资源，资源记录没有丢失。为这台手机设置访问密码后即可恢复清单；文件本体仍在原设备，需"
                         "要时可重新下载。")
              .arg(*vaultCount_),
          QStringLiteral("新密码"),
          QStringLiteral("确认密码"),
          QStringLiteral("设置密码并恢复"),
          setupNote};
}

}  // namespace ovra

#include "vault_unlock_state.moc"
