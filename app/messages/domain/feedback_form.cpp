/*
 * Holds the feedback form's rules as free functions: counting, clipping, hints, the submit
 * condition and error texts. Lengths are counted in graphemes, so callers should pass the result
 * of feedbackContentLength to the functions taking a length.
 */
#include "app/messages/domain/feedback_form.h"

#include "app/core/user_messages.h"

#include <QTextBoundaryFinder>

namespace ovra {

int feedbackContentLength(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return 0;
  // An emoji built from several code units counts as one, where QString::size would count more.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QString clipToGraphemes(const QString &text, int limit) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  qsizetype position = 0;
  while (count < limit) {
    const qsizetype next = finder.toNextBoundary();
    // The text ended before the limit, so it is returned whole.
    if (next == -1) return text;
    position = next;
    ++count;
  }
  // Cuts at a grapheme boundary, never inside a character. A limit of 0 gives an empty text.
  return text.left(position);
}

QString feedbackCounterText(int length) {
  return QString::number(length) + QLatin1Char('/') + QString::number(kFeedbackMaxLength);
}

std::optional<QString> feedbackMissingText(int length) {
  // An empty field gets no hint; one grapheme below the minimum reports 1 missing.
  if (length < 1 || length >= kFeedbackMinLength) return std::nullopt;
  return QStringLiteral("还差 %1 个字").arg(kFeedbackMinLength - length);
}

bool feedbackCanSubmit(int length, bool busy) { return length >= kFeedbackMinLength && !busy; }

QString feedbackErrorMessage(const std::exception_ptr &error) {
  const AppErrorPtr normalised = AppError::from(error);
  // These two server codes get their own texts; everything else takes the app's general message.
  if (const auto *api = dynamic_cast<const ApiError *>(normalised.get())) {
    if (api->serverCode() == QStringLiteral("FEEDBACK_TOO_FREQUENT")) return QStringLiteral("提交太快了，请稍后再试");
    if (api->serverCode() == QStringLiteral("FEEDBACK_DAILY_LIMIT"))
      return QStringLiteral("今天提交的次数用完了，明天再来");
  }
  return userMessageFor(normalised);
}

}  // namespace ovra
