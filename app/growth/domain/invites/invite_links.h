#pragma once
// Invite codes and the two link forms that carry them: the app-scheme link "ovra://invite?code=CODE" and
// the web link "https://<web host>/i/CODE".

#include <QString>
#include <QUrl>

#include <optional>

namespace ovra {

// What one attempt to take an invite code gives.
enum class InviteLinkOutcome {
  pending,  // a code is held and waits for a login or a later retry
  bound,    // the service accepted the binding
  ignored,  // nothing to do, or the service refused the code for good
};
// "InviteLinkOutcome.pending" ...
QString inviteLinkOutcomeText(InviteLinkOutcome outcome);

// Trimmed and upper-cased; a code when it is 4 to 32 ASCII capitals or digits, else none.
std::optional<QString> normalizeInviteCode(const std::optional<QString> &text);

// The code of an app-scheme link (scheme and host compared without case) or of a web link on webHost
// with exactly the two path segments "i" and the code; plain http and other hosts give none.
std::optional<QString> inviteCodeFromUri(const QUrl &uri, const QString &webHost);

// The invite link in a text: the whole text when it is one, else the first link written out in it
// (patterns::inviteLinkRun); none when neither yields a code.
std::optional<QUrl> findInviteLink(const std::optional<QString> &text, const QString &webHost);

// "https://" + host + "/i/" + code: the share link the service hands out, written by the app only in
// tests and the gallery.
QString inviteWebLink(const QString &webHost, const QString &code);

}  // namespace ovra
