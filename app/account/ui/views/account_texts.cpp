/*
 * Derives the account screens' texts from a user that may be null, with fixed wording where a
 * trimmed field turns out empty. Cutting and counting rest on Qt's grapheme boundary finder, and
 * both the e-mail mask and the avatar letter are built on those helpers.
 */
#include "app/account/ui/views/account_texts.h"

#include "app/account/domain/auth/user.h"

#include <QTextBoundaryFinder>

namespace ovra {

namespace account_texts_detail {

// The end of the first `count` grapheme clusters (the whole length when there are fewer).
qsizetype graphemeEnd(const QString &text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (int i = 0; i < count; ++i) {
    const qsizetype next = finder.toNextBoundary();
    // The finder gives -1 once no boundary is left: for "ab" and a count of 3 it yields 1, 2 and
    // then -1, so the whole length is returned.
    if (next < 0) return text.size();
    end = next;
  }
  return end;
}

QString trimmedEmail(const User *user) { return user && user->email ? user->email->trimmed() : QString(); }

}  // namespace account_texts_detail

QString firstGrapheme(const QString &text) { return leftGraphemes(text, 1); }

int graphemeCount(const QString &text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

QString leftGraphemes(const QString &text, int count) {
  if (count <= 0 || text.isEmpty()) return QString();
  return text.left(account_texts_detail::graphemeEnd(text, count));
}

QString maskEmail(const QString &text) {
  const QString trimmed = text.trimmed();
  const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
  if (at <= 0 || at == trimmed.size() - 1) return trimmed;
  const QString local = trimmed.left(at);
  const QString domain = trimmed.mid(at + 1);
  const QString kept = leftGraphemes(local, graphemeCount(local) > 2 ? 2 : 1);
  return kept + QStringLiteral("***@") + domain;
}

QString accountDisplayName(const User *user) {
  const QString name = user ? user->nickname.trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("未登录") : name;
}

QString accountLabel(const User *user) {
  if (!user) return QStringLiteral("登录后可查看账号信息");
  const QString email = account_texts_detail::trimmedEmail(user);
  if (!email.isEmpty()) return maskEmail(email);
  return QStringLiteral("账号 ID ") + user->id;
}

QString avatarLetter(const User *user) {
  const QString name = user ? user->nickname.trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("O") : firstGrapheme(name);
}

QString releasedIdentifierLabel(const User *user) {
  return account_texts_detail::trimmedEmail(user).isEmpty() ? QStringLiteral("账号标识释放")
                                                            : QStringLiteral("邮箱释放");
}

}  // namespace ovra
