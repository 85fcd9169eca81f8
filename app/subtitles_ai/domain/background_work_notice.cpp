/*
 * Turns its calls into debug log lines that carry whatever title and percent they were given, and
 * keeps no state between them, so repeated or unpaired calls need no handling.
 */
#include "app/subtitles_ai/domain/background_work_notice.h"

namespace ovra {

void BackgroundWorkNotice::start(const QString &title) const {
  logger_.debug(QStringLiteral("background work started"), {{"title", title}});
}

void BackgroundWorkNotice::update(const QString &title, int percent) const {
  logger_.debug(QStringLiteral("background work progress"), {{"title", title}, {"percent", percent}});
}

void BackgroundWorkNotice::stop() const { logger_.debug(QStringLiteral("background work stopped")); }

}  // namespace ovra
