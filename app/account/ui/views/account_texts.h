#pragma once

// The texts the account screens derive from a user: display name, account line, avatar letter, the
// masked e-mail. Characters are counted as the user sees them (grapheme clusters), so an emoji made of
// several code points or a letter with combining marks is never cut in half.

#include <QString>

#include <optional>

namespace ovra {

struct User;

// The first user-perceived character of the text; empty for an empty text.
QString firstGrapheme(const QString &text);
// How many user-perceived characters the text holds.
int graphemeCount(const QString &text);
// The first `count` user-perceived characters of the text.
QString leftGraphemes(const QString &text, int count);

// "abcde@x.com" -> "ab***@x.com"; a text without "@", or with it first or last, comes back trimmed.
QString maskEmail(const QString &text);

// The trimmed nickname, or "未登录".
QString accountDisplayName(const User *user);
// The masked e-mail, else "账号 ID " + id; "登录后可查看账号信息" without a user.
QString accountLabel(const User *user);
// The first character of the trimmed nickname, or "O".
QString avatarLetter(const User *user);
// "邮箱释放" when the user has an e-mail, else "账号标识释放".
QString releasedIdentifierLabel(const User *user);

}  // namespace ovra
