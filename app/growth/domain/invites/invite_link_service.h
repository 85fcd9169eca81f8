#pragma once
// Takes invite codes out of links (handed to the app, or found on the clipboard once) and binds them to
// the signed-in user; without a session the code waits in the protected store for at most seven days.

#include "app/core/app_logger.h"
#include "app/core/net/session_refresh_status.h"
#include "app/core/result.h"
#include "app/growth/domain/core/growth_records.h"
#include "app/growth/domain/invites/invite_links.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace ovra {

class AppLinkSource;
class Clock;
class GrowthService;
class SecureStore;
class SessionStore;

class InviteLinkService : public QObject, public std::enable_shared_from_this<InviteLinkService> {
  Q_OBJECT
 public:
  static constexpr const char *kPendingCodeKey = "pending_invite_code";
  static constexpr const char *kPendingCodeAtKey = "pending_invite_code_at";
  static constexpr const char *kClipboardScanDoneKey = "pending_invite_clipboard_scan_done";
  static constexpr qint64 kPendingLifetimeSeconds = 7 * 24 * 3600;

  // The session refresh of the account service.
  using RefreshSession = std::function<QCoro::Task<Result<SessionRefreshStatus>>()>;
  // The clipboard's plain text, or none when it holds no text; throws when it cannot be read.
  using ClipboardReader = std::function<std::optional<QString>()>;
  // Asks the user whether to bind a code found on the clipboard.
  using ConfirmCode = std::function<QCoro::Task<bool>(QString code)>;

  struct Parts {
    AppLinkSource *links = nullptr;
    GrowthService *growth = nullptr;
    RefreshSession refreshSession;
    SessionStore *session = nullptr;
    SecureStore *secrets = nullptr;
    ClipboardReader clipboard;
    const Clock *clock = nullptr;
    QString webHost;
  };

  // Build it owned by a shared_ptr: running operations hold the service until they end.
  explicit InviteLinkService(Parts parts);

  // Once per service: follows the link source, handles its initial link, then binds a pending code.
  QCoro::Task<void> start();
  QCoro::Task<InviteLinkOutcome> handleLink(QUrl link);
  // The one-time clipboard scan. A code found there is bound only when confirm answers true; otherwise
  // the scan is still done and the answer is ignored.
  QCoro::Task<InviteLinkOutcome> scanClipboard(ConfirmCode confirm);
  QCoro::Task<InviteLinkOutcome> bindPendingIfSignedIn();
  QCoro::Task<InviteLinkOutcome> bind(QString code);

  QCoro::Task<std::optional<QString>> readPending();
  QCoro::Task<void> savePending(QString code);
  QCoro::Task<void> clearPending();

  const QString &webHost() const { return parts_.webHost; }

  // The server codes after which the code can never be bound for this user.
  static bool isFinalRefusal(const QString &serverCode);

 signals:
  // "已通过邀请链接绑定邀请关系" after every successful binding.
  void notice(const QString &text);

 private:
  Parts parts_;
  AppLogger log_{QStringLiteral("invite.link")};
  bool started_ = false;
  bool clipboardScanned_ = false;
};

}  // namespace ovra
