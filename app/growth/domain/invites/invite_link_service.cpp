/*
 * Carries an invite code from a link, the clipboard or the store to the service's bind call. Links
 * and confirmed clipboard finds go through handleLink(), which binds when there is a session and
 * otherwise stores the code; bindPendingIfSignedIn() picks the stored code up later. bind()
 * decides what becomes of the code: cleared after a final answer, stored again after a failure
 * that may pass. The stored code and its time form one record, shared by these paths through
 * readPending(), savePending() and clearPending(). The coroutines hold a shared reference to the
 * service while they run.
 */
#include "app/growth/domain/invites/invite_link_service.h"

#include "app/core/clock.h"
#include "app/core/json.h"
#include "app/core/net/secure_store.h"
#include "app/core/net/session_store.h"
#include "app/core/spawn_guarded.h"
#include "app/growth/domain/core/growth_service.h"
#include "app/growth/domain/invites/app_link_source.h"

#include <array>

namespace ovra {

namespace {

const QString kBoundNotice = QStringLiteral("已通过邀请链接绑定邀请关系");

// Gives null for an error of another kind. The pointer is borrowed from the error and must not be
// used after the result holding it is replaced.
const ApiError *apiErrorOf(const AppErrorPtr &error) { return dynamic_cast<const ApiError *>(error.get()); }

}  // namespace

InviteLinkService::InviteLinkService(Parts parts) : parts_(std::move(parts)) {}

// The comparison is exact, case included. A server code absent from this list makes bind() keep
// the invite code for another try, so adding one here means that the stored code is dropped.
bool InviteLinkService::isFinalRefusal(const QString &serverCode) {
  static const std::array<QString, 8> kFinal{
      QStringLiteral("ALREADY_INVITED"),           QStringLiteral("INVITE_SELF_FORBIDDEN"),
      QStringLiteral("INVITE_CODE_NOT_FOUND"),     QStringLiteral("INVITE_CODE_REQUIRED"),
      QStringLiteral("INVITE_BIND_WINDOW_CLOSED"), QStringLiteral("INVITE_SAME_DEVICE"),
      QStringLiteral("INVITE_DEVICE_REUSED"),      QStringLiteral("INVITE_SAME_IP")};
  return std::find(kFinal.begin(), kFinal.end(), serverCode) != kFinal.end();
}

QCoro::Task<void> InviteLinkService::start() {
  // Keeps the service alive across the suspensions below, even if its owner lets go meanwhile;
  // lock() gives null when no shared_ptr owns the service, and then nothing is held.
  const auto keep = weak_from_this().lock();
  if (started_) co_return;
  // Set before the first suspension, so a second call made while this one waits cannot connect the
  // signals twice.
  started_ = true;
  if (parts_.links) {
    // For the life of the service: every link is handled on its own, nobody waits for it.
    connect(parts_.links, &AppLinkSource::linkReceived, this,
            [this](const QUrl &link) { spawnGuarded(handleLink(link), QStringLiteral("invite link")); });
    connect(parts_.links, &AppLinkSource::linkStreamFailed, this, [this](const QString &error) {
      log_.info(QStringLiteral("invite link stream unavailable"), {{"error", error.toStdString()}});
    });
    auto initialJob = parts_.links->initialLink();
    const std::optional<QUrl> initial = co_await std::move(initialJob);
    if (initial) {
      auto handling = handleLink(*initial);
      co_await std::move(handling);
    }
  }
  // Comes after the initial link because handling that link may clear or replace the stored code.
  // If its binding was just deferred, the code is tried again here. This step also runs when there
  // is no link source.
  auto pendingJob = bindPendingIfSignedIn();
  co_await std::move(pendingJob);
}

QCoro::Task<InviteLinkOutcome> InviteLinkService::handleLink(QUrl link) {
  const auto keep = weak_from_this().lock();
  const std::optional<QString> code = inviteCodeFromUri(link, parts_.webHost);
  if (!code) co_return InviteLinkOutcome::ignored;
  auto sessionJob = parts_.session->hasSession();
  const bool signedIn = co_await std::move(sessionJob);
  if (signedIn) {
    auto binding = bind(*code);
    const InviteLinkOutcome outcome = co_await std::move(binding);
    co_return outcome;
  }
  // A newer code replaces an older stored one and starts its own lifetime.
  auto saving = savePending(*code);
  co_await std::move(saving);
  log_.info(QStringLiteral("invite code saved, waiting for login"));
  co_return InviteLinkOutcome::pending;
}

QCoro::Task<InviteLinkOutcome> InviteLinkService::scanClipboard(ConfirmCode confirm) {
  const auto keep = weak_from_this().lock();
  // Two guards work together: this flag stops a second scan within the same service object, even
  // while the first is suspended, and the stored mark stops it after a restart.
  if (clipboardScanned_) co_return InviteLinkOutcome::ignored;
  clipboardScanned_ = true;
  const QString doneKey = QString::fromLatin1(kClipboardScanDoneKey);
  auto doneJob = parts_.secrets->read(doneKey);
  const std::optional<QString> done = co_await std::move(doneJob);
  if (done == QStringLiteral("1")) co_return InviteLinkOutcome::ignored;

  // An expired code has already been dropped by readPending(), so it does not prevent the scan.
  auto pendingJob = readPending();
  const std::optional<QString> pending = co_await std::move(pendingJob);
  if (pending) {
    // The pending code is bound after login; the clipboard is not needed any more.
    auto marking = parts_.secrets->write(doneKey, QStringLiteral("1"));
    co_await std::move(marking);
    co_return InviteLinkOutcome::ignored;
  }

  std::optional<QString> text;
  try {
    // Without a reader the text stays empty, and the scan is still marked as done below.
    if (parts_.clipboard) text = parts_.clipboard();
  } catch (...) {
    // A later call may try again: the clipboard was not examined.
    clipboardScanned_ = false;
    log_.info(QStringLiteral("invite clipboard unavailable"), {}, std::current_exception());
    // The stored mark has not been written yet, so a restart may scan again as well.
    co_return InviteLinkOutcome::ignored;
  }
  // Before looking at the text: the clipboard is examined once, whatever it holds.
  auto marking = parts_.secrets->write(doneKey, QStringLiteral("1"));
  co_await std::move(marking);

  const std::optional<QUrl> link = findInviteLink(text, parts_.webHost);
  if (!link) co_return InviteLinkOutcome::ignored;
  const std::optional<QString> code = inviteCodeFromUri(*link, parts_.webHost);
  if (!code || !confirm) co_return InviteLinkOutcome::ignored;
  // A code the user did not open themselves is bound only with their consent.
  auto asking = confirm(*code);
  const bool confirmed = co_await std::move(asking);
  if (!confirmed) co_return InviteLinkOutcome::ignored;
  // Goes through handleLink() instead of bind(), so a confirmed code is stored when nobody is
  // signed in.
  auto handling = handleLink(*link);
  const InviteLinkOutcome outcome = co_await std::move(handling);
  co_return outcome;
}

QCoro::Task<InviteLinkOutcome> InviteLinkService::bindPendingIfSignedIn() {
  const auto keep = weak_from_this().lock();
  auto pendingJob = readPending();
  const std::optional<QString> code = co_await std::move(pendingJob);
  if (!code) co_return InviteLinkOutcome::ignored;
  auto sessionJob = parts_.session->hasSession();
  const bool signedIn = co_await std::move(sessionJob);
  // The code stays in the store untouched, and its lifetime is not extended.
  if (!signedIn) co_return InviteLinkOutcome::pending;
  auto binding = bind(*code);
  const InviteLinkOutcome outcome = co_await std::move(binding);
  co_return outcome;
}

// Tries the code at most twice and then settles it in one of three ways: bound, closed for good,
// or stored for later. Callers need a session first, since this method does not check for one.
QCoro::Task<InviteLinkOutcome> InviteLinkService::bind(QString code) {
  const auto keep = weak_from_this().lock();
  auto deviceJob = parts_.session->deviceId();
  const QString deviceId = co_await std::move(deviceJob);
  auto first = parts_.growth->bindInvite(code, deviceId);
  Result<InviteBindResult> result = co_await std::move(first);

  const ApiError *api = result.isFailure() ? apiErrorOf(result.error()) : nullptr;
  // Only a 401 followed by a successful refresh earns the second try. If the refresh fails or
  // reports another status, the first result stands and is judged below like any other failure.
  if (api && api->httpStatus() == 401 && parts_.refreshSession) {
    auto refreshing = parts_.refreshSession();
    const Result<SessionRefreshStatus> refreshed = co_await std::move(refreshing);
    if (refreshed.isSuccess() && refreshed.value() == SessionRefreshStatus::refreshed) {
      auto second = parts_.growth->bindInvite(code, deviceId);
      result = co_await std::move(second);
    }
  }

  if (result.isSuccess()) {
    // Cleared before the answer is examined, because both a binding and a plain refusal end the
    // life of the code.
    auto clearing = clearPending();
    co_await std::move(clearing);
    const InviteBindResult &answer = result.value();
    if (!answer.bound) {
      // The service answered but did not bind: no success is announced, and the code is not retried.
      LogData data{{"status", answer.status.toStdString()}};
      if (answer.reason) data["reason"] = answer.reason->toStdString();
      log_.info(QStringLiteral("invite bind refused"), data);
      co_return InviteLinkOutcome::ignored;
    }
    emit notice(kBoundNotice);
    co_return InviteLinkOutcome::bound;
  }

  // Looked up afresh: the second try may have replaced the result, and the earlier pointer would
  // then refer to an error that is gone.
  api = apiErrorOf(result.error());
  if (api && api->serverCode() && isFinalRefusal(*api->serverCode())) {
    auto clearing = clearPending();
    co_await std::move(clearing);
    log_.info(QStringLiteral("invite link closed"), {{"reason", api->serverCode()->toStdString()}});
    co_return InviteLinkOutcome::ignored;
  }
  // Saved again, so the seven days start over: tried at the next start, login or link.
  auto saving = savePending(code);
  co_await std::move(saving);
  log_.info(QStringLiteral("invite bind deferred"), {}, result.error());
  co_return InviteLinkOutcome::pending;
}

QCoro::Task<std::optional<QString>> InviteLinkService::readPending() {
  const auto keep = weak_from_this().lock();
  auto codeJob = parts_.secrets->read(QString::fromLatin1(kPendingCodeKey));
  const std::optional<QString> code = co_await std::move(codeJob);
  // An empty stored code counts as none.
  if (!code || code->isEmpty()) co_return std::nullopt;
  auto atJob = parts_.secrets->read(QString::fromLatin1(kPendingCodeAtKey));
  const std::optional<QString> atText = co_await std::move(atJob);
  // The limit is 604800 seconds, or 604800000 ms: a code of exactly that age is kept and one a
  // millisecond older is removed. A saved time ahead of the clock gives a negative age and is kept
  // too.
  const std::optional<QDateTime> savedAt = atText ? Json::tryParseDate(*atText) : std::nullopt;
  // Exactly seven days still counts; a code without a readable time never expires.
  if (savedAt && savedAt->msecsTo(parts_.clock->nowUtc()) > kPendingLifetimeSeconds * 1000) {
    auto clearing = clearPending();
    co_await std::move(clearing);
    co_return std::nullopt;
  }
  co_return std::optional<QString>(*code);
}

QCoro::Task<void> InviteLinkService::savePending(QString code) {
  const auto keep = weak_from_this().lock();
  auto writingCode = parts_.secrets->write(QString::fromLatin1(kPendingCodeKey), code);
  co_await std::move(writingCode);
  // Written in UTC, to match the UTC clock that readPending() measures the age against.
  const QString now = Json::isoUtcOrNull(parts_.clock->nowUtc()).value_or(QString());
  auto writingAt = parts_.secrets->write(QString::fromLatin1(kPendingCodeAtKey), now);
  co_await std::move(writingAt);
}

// The code goes first: if only the time is left behind, readPending() stops at the missing code
// and never looks at it.
QCoro::Task<void> InviteLinkService::clearPending() {
  const auto keep = weak_from_this().lock();
  auto removingCode = parts_.secrets->remove(QString::fromLatin1(kPendingCodeKey));
  co_await std::move(removingCode);
  auto removingAt = parts_.secrets->remove(QString::fromLatin1(kPendingCodeAtKey));
  co_await std::move(removingAt);
}

}  // namespace ovra
