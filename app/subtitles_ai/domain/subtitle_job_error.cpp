/*
 * Builds the error's printable text once, at construction, and checks the shape of error codes.
 */
#include "app/subtitles_ai/domain/subtitle_job_error.h"

#include <QStringList>

namespace ovra {

// what_ is filled from toString(), which reads message_ and code_, so both must stay declared
// before it in the class.
SubtitleJobError::SubtitleJobError(QString message, QString code)
    : message_(std::move(message)), code_(std::move(code)), what_(toString().toStdString()) {}

QString SubtitleJobError::toString() const { return QStringLiteral("SubtitleJobError(%1): %2").arg(code_, message_); }

bool SubtitleJobError::isValidCode(const QString &code) {
  QString rest;
  if (code.startsWith(QStringLiteral("MT_"))) {
    rest = code.mid(3);
  } else if (code.startsWith(QStringLiteral("ASR_"))) {
    rest = code.mid(4);
  } else {
    return false;
  }
  if (rest.isEmpty()) {
    return false;
  }
  // split keeps empty parts, so "FAILED_" yields "FAILED" and an empty word, and the code is
  // refused.
  for (const QString &word : rest.split(u'_')) {
    if (word.isEmpty()) {
      return false;
    }
    for (QChar c : word) {
      if (c < u'A' || c > u'Z') {
        return false;
      }
    }
  }
  return true;
}

}  // namespace ovra
